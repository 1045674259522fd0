#include "support/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "support/held_file.hpp"
#include "support/utf8.hpp"

namespace velmora::files {

namespace fs = std::filesystem;

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& code) {
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

std::error_code remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return std::error_code(errno, std::generic_category());
  return {};
}

namespace {

FileError system_error(int code) { return {code, std::generic_category().message(code)}; }

// Only regular files are read or written: a FIFO would wait for a writer (or a reader) for
// ever, a device like /dev/zero never ends. A folder keeps the system's own "Is a directory".
std::optional<FileError> refusal_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
  return FileError{0, "not a regular file"};
}

FileError too_large(std::size_t limit) {
  return {0, "file is larger than " + std::to_string(limit >> 20) + " MiB"};
}

// Closes the descriptor when the reader or writer is done with it.
struct Descriptor {
  int fd;
  explicit Descriptor(int opened) : fd(opened) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // The close that reports its error: some file systems tell of a failed write only here.
  int close() {
    const int rc = ::close(fd);
    fd = -1;
    return rc == 0 ? 0 : errno;
  }
};

FileError failed_while_open(int code) {
  FileError error = system_error(code);
  error.opened = true;
  return error;
}

}  // namespace

std::string file_error_text(const FileError& error) {
  return error.code != 0 ? os_error_text(error.code) : error.reason;
}

std::expected<std::string, FileError> read_file_bytes(const std::filesystem::path& path,
                                                      std::size_t limit) {
  // Looked at before opening, so that no device is ever opened; the descriptor is checked again
  // in case the entry changed in between. Non-blocking, so that opening a FIFO cannot wait.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(system_error(errno));
  if (auto refused = refusal_of(st)) return std::unexpected(*refused);
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(system_error(errno));
  if (::fstat(file.fd, &st) != 0) return std::unexpected(system_error(errno));
  if (auto refused = refusal_of(st)) return std::unexpected(*refused);
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > limit) return std::unexpected(too_large(limit));

  std::string content;
  content.reserve(size);
  char buffer[65536];
  for (;;) {
    const auto n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(failed_while_open(errno));
    }
    if (n == 0) break;
    // A file may grow while it is read, or report no size at all.
    if (content.size() + static_cast<std::size_t>(n) > limit) return std::unexpected(too_large(limit));
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path,
                                                       std::size_t limit) {
  auto content = read_file_bytes(path, limit);
  if (!content) return std::unexpected(file_error_text(content.error()));
  if (!utf8::is_valid(*content)) return std::unexpected("stream did not contain valid UTF-8");
  return std::move(*content);
}

namespace {

// The file a write lands in: the end of the chain of links at `path` (a dangling link names the
// file it would create), so that replacing it keeps the link.
fs::path final_target(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) return path;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

std::optional<FileError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed_while_open(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

constexpr std::string_view kTemporaryInfix = ".tmp-";

// Temporary files of earlier writes to `target` that nobody holds: left by a write that was
// killed or cut off.
void remove_stale_temporaries(const fs::path& target) {
  const std::string prefix = target.filename().string() + std::string(kTemporaryInfix);
  std::error_code ec;
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with(prefix)) (void)remove_if_free(it->path());
}

// The old way, into the file itself: where no new file can be made beside it, and for a file
// with more than one name, which a replace would split in two.
std::expected<void, FileError> write_in_place(const fs::path& target, std::string_view bytes) {
  Descriptor file{::open(target.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666)};
  if (file.fd < 0) return std::unexpected(system_error(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return std::unexpected(system_error(errno));
  if (auto refused = refusal_of(st)) return std::unexpected(*refused);
  if (auto failed = write_all(file.fd, bytes)) return std::unexpected(*failed);
  if (const int code = file.close(); code != 0) return std::unexpected(failed_while_open(code));
  return {};
}

// The new file takes the old one's owner and group where this process may set them (the group
// alone where only that is allowed), then its mode, which a change of owner may have cut.
std::optional<FileError> keep_owner_and_mode(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
      (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  if (::fchmod(fd, old.st_mode & 07777) != 0) return system_error(errno);
  return std::nullopt;
}

}  // namespace

std::expected<void, FileError> write_file_bytes(const std::filesystem::path& path,
                                                std::string_view bytes) {
  const fs::path target = final_target(path);
  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed) {
    if (auto refused = refusal_of(st)) return std::unexpected(*refused);
    // A file its owner made read-only stays refused, as opening it for writing would be.
    if (::access(target.c_str(), W_OK) != 0) return std::unexpected(system_error(errno));
  } else if (errno != ENOENT) {
    // A loop of links, a path through a file: refused as opening it would be.
    return std::unexpected(system_error(errno));
  }
  remove_stale_temporaries(target);
  if (existed && st.st_nlink > 1) return write_in_place(target, bytes);
  // The new text goes to a file of its own beside the old one, reaches the disk, and only then
  // takes the old one's name: a full disk or a crash leaves the old file whole. The temporary
  // file is held until it has that name, so that no other writer clears it as stale.
  auto temporary = HeldFile::create(target, kTemporaryInfix, "", 0666);
  if (!temporary) {
    const int code = temporary.error().value();
    if (code == EACCES || code == EPERM || code == EROFS) return write_in_place(target, bytes);
    return std::unexpected(system_error(code));
  }
  const int fd = temporary->fd();
  if (existed) {
    if (auto failed = keep_owner_and_mode(fd, st)) return std::unexpected(*failed);
  }
  if (auto failed = write_all(fd, bytes)) return std::unexpected(*failed);
  if (::fsync(fd) != 0) return std::unexpected(failed_while_open(errno));
  if (auto ec = temporary->rename_to(target)) return std::unexpected(failed_while_open(ec.value()));
  // The rename itself is made durable with the folder.
  const Descriptor folder{::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) (void)::fsync(folder.fd);
  return {};
}

}  // namespace velmora::files
