#include "support/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

std::string os_error_text(const std::error_code& code) { return os_error_text(code.value()); }

std::error_code remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return std::error_code(errno, std::generic_category());
  return {};
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

void Descriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int Descriptor::close() {
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : errno;
}

std::error_code take_mode(int fd, const fs::path& source, mode_t added) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0 || ::fchmod(fd, (st.st_mode & 07777) | added) != 0)
    return {errno, std::generic_category()};
  return {};
}

void sync_folder(const fs::path& folder) {
  const Descriptor opened{
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (opened) (void)::fsync(opened.fd());
}

std::vector<fs::path> entries_named(const fs::path& folder,
                                    const std::function<bool(std::string_view)>& wanted) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
       !ec && it != end; it.increment(ec))
    if (wanted(it->path().filename().native())) entries.push_back(it->path());
  return entries;
}

namespace {

FileError system_error(int code) { return {code, std::strerror(code)}; }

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
  if (!file) return std::unexpected(system_error(errno));
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(system_error(errno));
  if (auto refused = refusal_of(st)) return std::unexpected(*refused);
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > limit) return std::unexpected(too_large(limit));

  std::string content;
  content.reserve(size);
  char buffer[65536];
  for (;;) {
    const auto n = ::read(file.fd(), buffer, sizeof buffer);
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

// Writes all of `bytes` at `offset`.
std::optional<FileError> write_all_at(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const auto n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed_while_open(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return std::nullopt;
}

constexpr std::string_view kTemporaryInfix = ".tmp-";

// Temporary files of earlier writes to `target` that nobody holds: left by a write that was
// killed or cut off.
void remove_stale_temporaries(const fs::path& target) {
  const std::string prefix = target.filename().string() + std::string(kTemporaryInfix);
  const auto ours = [&](std::string_view name) {
    return name.starts_with(prefix) && HeldFile::is_tag(name.substr(prefix.size()));
  };
  for (const auto& stale : entries_named(target.parent_path(), ours)) (void)remove_if_free(stale);
}

// Into the file itself, where no new file can be made beside it. The file first grows to the
// new length (the disk's room for it taken at once where the file system can), so that a full
// disk or a size limit fails while the old text is still whole; then the text is written over
// it, the file cut to its length and synced.
std::expected<void, FileError> write_in_place(const fs::path& target, std::string_view bytes) {
  Descriptor file{::open(target.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                         0666)};
  if (!file) return std::unexpected(system_error(errno));
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(system_error(errno));
  if (auto refused = refusal_of(st)) return std::unexpected(*refused);
  const auto old_size = static_cast<std::size_t>(st.st_size);
  std::size_t overwritten = bytes.size();  // the bytes still to write from the start
  if (bytes.size() > old_size) {
    std::optional<FileError> failed;
    if (::fallocate(file.fd(), 0, 0, static_cast<off_t>(bytes.size())) != 0) {
      // Without fallocate, the bytes beyond the old end are written first: they overwrite
      // nothing.
      failed = errno == EOPNOTSUPP || errno == ENOSYS
                   ? write_all_at(file.fd(), bytes.substr(old_size), static_cast<off_t>(old_size))
                   : failed_while_open(errno);
      overwritten = old_size;
    }
    if (failed) {
      (void)::ftruncate(file.fd(), static_cast<off_t>(old_size));
      return std::unexpected(*failed);
    }
  }
  if (auto failed = write_all_at(file.fd(), bytes.substr(0, overwritten), 0))
    return std::unexpected(*failed);
  if (bytes.size() < old_size && ::ftruncate(file.fd(), static_cast<off_t>(bytes.size())) != 0)
    return std::unexpected(failed_while_open(errno));
  if (::fsync(file.fd()) != 0) return std::unexpected(failed_while_open(errno));
  if (const int code = file.close(); code != 0) return std::unexpected(failed_while_open(code));
  return {};
}

// The new file takes the old one's owner and group where this process may set them (the group
// alone where only that is allowed), then its mode, which a change of owner may have cut.
std::optional<FileError> keep_owner_and_mode(int fd, const fs::path& old_file,
                                             const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
      (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  if (auto ec = take_mode(fd, old_file)) return system_error(ec.value());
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
    if (auto failed = keep_owner_and_mode(fd, target, st)) return std::unexpected(*failed);
  }
  if (auto failed = write_all_at(fd, bytes, 0)) return std::unexpected(*failed);
  if (::fsync(fd) != 0) return std::unexpected(failed_while_open(errno));
  if (auto ec = temporary->rename_to(target)) return std::unexpected(failed_while_open(ec.value()));
  sync_folder(target.parent_path());
  return {};
}

}  // namespace velmora::files
