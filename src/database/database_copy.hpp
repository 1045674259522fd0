#pragma once
// Copies of a whole database file, always the source's last committed state (a hot journal
// rolled back, a "-wal" read), written under a name of its own and renamed over the target only
// when complete. A copy that fails or is cut off never lies under the target's name.
#include <expected>
#include <filesystem>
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

  // Gives the part the permission bits of `source`, removes the target's "-wal", "-shm" and
  // "-journal" (they would be replayed onto the copy) and the part's own, then renames the
  // complete part over the target. No connection may be open on the part.
  std::error_code move_into_place(const std::filesystem::path& target,
                                  const std::filesystem::path& source);

 private:
  explicit Part(files::HeldFile file) : file_(std::move(file)) {}
  files::HeldFile file_;
};

// Removes, from `folder`, every part file of a database or of its side files whose name starts
// with `prefix` and that nobody holds (its writer died or was cut off; parts of earlier versions
// are never held), with the side files SQLite made for it. Parts being written stay.
void remove_stale_parts(const std::filesystem::path& folder, std::string_view prefix);

// Writes the last committed state of the database at `source` (an existing file) into `part`,
// the new, empty file open as `part_fd`, and syncs it once. A hot journal is rolled back first.
// In rollback-journal mode the file's pages are copied as they lie, under a read transaction
// that keeps every writer from committing meanwhile; in write-ahead-log mode SQLite's online
// backup writes the part. The error is the storage engine's or the system's text; the part is
// left for the caller to remove.
std::expected<void, std::string> copy_database(const std::filesystem::path& source,
                                               const std::filesystem::path& part, int part_fd);

}  // namespace velmora::database
