#pragma once
// Copies of a whole database file, always the source's last committed state (a hot journal
// rolled back, a "-wal" read), written under a name of its own and renamed over the target only
// when complete. A copy that fails or is cut off never lies under the target's name.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "support/held_file.hpp"

namespace velmora::database {

// The new, empty file a copy is written into: "<target>.<random tag>.part" beside the target,
// held by this process (an flock on its descriptor) from its creation until it is renamed or
// removed, so that no other writer, in this process or another, in this pid namespace or
// another, takes it for stale. A part that is not moved into place goes when the object goes,
// with the side files SQLite made for it.
class Part {
 public:
  // The error is the system's text.
  static std::expected<Part, std::string> create(const std::filesystem::path& target);

  Part(Part&&) noexcept = default;
  ~Part();

  const std::filesystem::path& path() const { return file_.path(); }
  int fd() const { return file_.fd(); }

  // Gives the part the permission bits of `source` with `added` besides, removes the target's
  // "-wal", "-shm" and "-journal" (they would be replayed onto the copy) and the part's own, then
  // renames the complete part over the target and makes the new name durable. No connection may
  // be open on the part.
  std::error_code move_into_place(const std::filesystem::path& target,
                                  const std::filesystem::path& source, mode_t added = 0);

 private:
  explicit Part(files::HeldFile file) : file_(std::move(file)) {}
  files::HeldFile file_;
};

// Removes, from `folder`, every part file that nobody holds (its writer died or was cut off;
// parts of earlier versions are never held), with the side files SQLite made for it, and the
// side files left of parts already gone. A part is named "<target>.<tag>.part" (earlier versions:
// "<target>.part", "<target>.<pid>-<n>.part", also with a target's "-wal" or "-shm" as the
// target), where `is_target` accepts the target's file name; no other file is touched. Parts
// being written stay.
void remove_stale_parts(const std::filesystem::path& folder,
                        const std::function<bool(std::string_view)>& is_target);

// Why a copy failed: the storage engine's or the system's text, and whether SQLite found the
// source damaged (not a database, or malformed) rather than out of reach.
struct CopyFailure {
  std::string error;
  bool damaged = false;
};

// Writes the last committed state of the database at `source` (an existing file) into `part`,
// the new, empty file open as `part_fd`, and syncs it once. A hot journal is rolled back first.
// In rollback-journal mode the file's pages are copied as they lie, under a read transaction
// that keeps every writer from committing meanwhile; in write-ahead-log mode SQLite's online
// backup writes the part. The part is left for the caller to remove.
std::expected<void, CopyFailure> copy_database(const std::filesystem::path& source,
                                               const std::filesystem::path& part, int part_fd);

// Writes the file at `source` byte for byte, as it lies, into the empty part open as `part_fd`
// and syncs it: the copy of a file SQLite cannot read as a database. The error is the system's.
std::expected<void, std::string> copy_file_as_it_lies(const std::filesystem::path& source,
                                                      int part_fd);

}  // namespace velmora::database
