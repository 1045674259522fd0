#include "support/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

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

// A new file beside `target`, created exclusively, with a name no one else uses.
int create_temporary(const fs::path& target, fs::path& temporary) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = target;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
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
  }
  // The new text goes to a file of its own beside the old one, reaches the disk, and only then
  // takes the old one's name: a full disk or a crash leaves the old file whole.
  fs::path temporary;
  Descriptor file{create_temporary(target, temporary)};
  if (file.fd < 0) return std::unexpected(system_error(errno));
  const auto fail = [&](FileError error) -> std::expected<void, FileError> {
    (void)remove_file(temporary);
    return std::unexpected(std::move(error));
  };
  if (existed && ::fchmod(file.fd, st.st_mode & 07777) != 0) return fail(system_error(errno));
  if (auto failed = write_all(file.fd, bytes)) return fail(*failed);
  if (::fsync(file.fd) != 0) return fail(failed_while_open(errno));
  if (const int code = file.close(); code != 0) return fail(failed_while_open(code));
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(failed_while_open(errno));
  // The rename itself is made durable with the folder.
  const Descriptor folder{::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) (void)::fsync(folder.fd);
  return {};
}

}  // namespace velmora::files
