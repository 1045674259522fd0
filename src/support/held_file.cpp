#include "support/held_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

namespace velmora::files {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Sixteen hex digits. Random, so that two writers never meet on a name whatever their process
// ids; the counter and the clock stand in should the system have no randomness to give.
std::string random_tag() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value) {
    static std::atomic<std::uint64_t> counter{0};
    value = static_cast<std::uint64_t>(
                std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<std::uint64_t>(::getpid()) << 40) ^ ++counter;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string tag(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) tag[i] = kDigits[value & 0xf];
  return tag;
}

// Whether `path` still names the file open at `fd`.
bool names_the_file(int fd, const fs::path& path) {
  struct stat open_file {}, named {};
  return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

int take_lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// The file at `path` opened to look at its lock, or -1. Never waits (a FIFO), never follows a
// link, never makes a terminal ours.
int open_to_look(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::expected<HeldFile, std::error_code> HeldFile::create(const fs::path& target,
                                                          std::string_view infix,
                                                          std::string_view suffix, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path path = target;
    path += std::string(infix) + random_tag() + std::string(suffix);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(last_error());
    }
    const int locked = take_lock(fd);
    // Between creating and locking, a clean-up may have found the file free and removed it, or
    // holds it right now (to remove it, or only to look at it): either way it is not ours any
    // more. Whoever holds it may leave it, so it goes unless the name has gone already; then
    // another name is tried.
    if (locked == EWOULDBLOCK || (locked == 0 && !names_the_file(fd, path))) {
      if (names_the_file(fd, path)) (void)::unlink(path.c_str());
      ::close(fd);
      continue;
    }
    // Any other failure: the file system has no flock. Nobody can hold the file then, and no
    // clean-up can take it for stale either.
    return HeldFile(fd, std::move(path));
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

bool HeldFile::is_tag(std::string_view text) {
  if (text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos)
    return true;
  const auto digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const auto dash = text.find('-');
  return dash != std::string_view::npos && digits(text.substr(0, dash)) &&
         digits(text.substr(dash + 1));
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), renamed_(other.renamed_) {
  other.fd_ = -1;
}

HeldFile::~HeldFile() {
  if (fd_ < 0) return;
  if (!renamed_) (void)::unlink(path_.c_str());
  ::close(fd_);
}

std::error_code HeldFile::rename_to(const fs::path& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) return last_error();
  renamed_ = true;
  return {};
}

Hold hold_of(const fs::path& path) {
  const int fd = open_to_look(path);
  if (fd < 0) return Hold::Unknown;
  const int locked = take_lock(fd);
  ::close(fd);  // lets the lock go again
  if (locked == 0) return Hold::Free;
  return locked == EWOULDBLOCK ? Hold::Held : Hold::Unknown;
}

bool remove_if_free(const fs::path& path, std::span<const fs::path> companions) {
  const int fd = open_to_look(path);
  if (fd < 0) return false;
  bool removed = false;
  if (take_lock(fd) == 0 && names_the_file(fd, path)) {
    for (const auto& companion : companions) (void)::unlink(companion.c_str());
    removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

}  // namespace velmora::files
