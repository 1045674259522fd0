#pragma once
// Copies of a whole database file, always the source's last committed state (a hot journal
// rolled back, a "-wal" read), written under a name of its own and renamed over the target only
// when complete. A copy that fails or is cut off never lies under the target's name.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velmora::database {

// "<target>.<pid>-<n>.part" beside the target: the process id and a counter keep every writer,
// in this process or another, on a file of its own.
std::filesystem::path part_path(const std::filesystem::path& target);

// Removes a part file with the side files SQLite may have made for it.
void remove_part(const std::filesystem::path& part);

// Removes, from `folder`, every part file of a database or of its side files (and the side files
// SQLite made for the part) whose name starts with `prefix` and whose writer is gone: its process
// no longer runs, or its name carries no process id (parts of earlier versions). Parts of running
// processes stay, so that a live copy is never taken from under its writer.
void remove_stale_parts(const std::filesystem::path& folder, std::string_view prefix);

// Writes the last committed state of the database at `source` (an existing file) into `part`,
// the new, empty file open as `part_fd`, and syncs it once. A hot journal is rolled back first.
// In rollback-journal mode the file's pages are copied as they lie, under a read transaction
// that keeps every writer from committing meanwhile; in write-ahead-log mode SQLite's online
// backup writes the part. The error is the storage engine's or the system's text; the part is
// left for the caller to remove.
std::expected<void, std::string> copy_database(const std::filesystem::path& source,
                                               const std::filesystem::path& part, int part_fd);

// The same for a caller that holds no part file yet: creates `part`, and removes it on failure.
std::expected<void, std::string> copy_database(const std::filesystem::path& source,
                                               const std::filesystem::path& part);

// Removes the target's "-wal", "-shm" and "-journal" (they would be replayed onto the copy) and
// the part's own, then renames the complete part over the target. On failure the part is
// removed. No connection may be open on the part.
std::error_code move_into_place(const std::filesystem::path& part,
                                const std::filesystem::path& target);

}  // namespace velmora::database
