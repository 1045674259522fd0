#pragma once
// Copies of a whole database file, made through SQLite's online backup so that a copy is always
// the source's last committed state (a hot journal rolled back, a "-wal" read), written under a
// name of its own and renamed over the target only when complete. A copy that fails or is cut
// off never lies under the target's name.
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

// Copies the database at `source` (an existing file) into the new file `part`. The error is the
// storage engine's text; the part is removed on failure.
std::expected<void, std::string> copy_database(const std::filesystem::path& source,
                                               const std::filesystem::path& part);

// Removes the target's "-wal", "-shm" and "-journal" (they would be replayed onto the copy) and
// the part's own, then renames the complete part over the target. On failure the part is
// removed. No connection may be open on the part.
std::error_code move_into_place(const std::filesystem::path& part,
                                const std::filesystem::path& target);

}  // namespace velmora::database
