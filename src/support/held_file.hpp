#pragma once
// Temporary files that belong to whoever holds an flock on them. The writer takes the lock when it
// creates the file and keeps it until the file has its final name or is gone; a file nobody holds
// was left by a writer that died or was cut off, and may go. A process id cannot tell writers
// apart (a second pid namespace shares the folder, not the ids); a lock on the file can. It is an
// flock, not a POSIX byte lock: those belong to the process and would meet SQLite's own locks on
// a database file.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace velmora::files {

class HeldFile {
 public:
  // Creates "<target><infix><random tag><suffix>" beside `target`, exclusively, for reading and
  // writing, with `mode` less the umask, and holds it. The error is the system's.
  static std::expected<HeldFile, std::error_code> create(const std::filesystem::path& target,
                                                         std::string_view infix,
                                                         std::string_view suffix, mode_t mode);

  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&&) = delete;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  // Removes the file unless it was renamed, then closes it, which lets the lock go.
  ~HeldFile();

  // Whether `text` is a writer's tag in a name: sixteen lowercase hex digits as `create` puts
  // there, or "<pid>-<n>" as earlier versions did.
  static bool is_tag(std::string_view text);

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  bool renamed() const { return renamed_; }

  // Renames the file over `target`. The lock stays until the object goes, so that nobody takes
  // the file for stale before it has its name.
  std::error_code rename_to(const std::filesystem::path& target);

 private:
  HeldFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
  bool renamed_ = false;
};

// Whether someone holds the file at `path`.
enum class Hold {
  Held,
  Free,     // nobody holds it: stale
  Unknown,  // not a regular file, not ours to open, or a file system without flock: left alone
};
Hold hold_of(const std::filesystem::path& path);

// Removes the file at `path` when nobody holds it, together with `companions` (files that live and
// die with it), all while holding it, so that no writer can take it up in between. Yields whether
// it was removed.
bool remove_if_free(const std::filesystem::path& path,
                    std::span<const std::filesystem::path> companions = {});

}  // namespace velmora::files
