#include "database/byte_copy.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "support/file_io.hpp"

namespace velmora::database {

namespace {

std::expected<void, std::string> read_and_write(int from, off_t offset, int to,
                                                std::uint64_t length) {
  std::vector<char> buffer(std::size_t{1} << 20);
  while (static_cast<std::uint64_t>(offset) < length) {
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size(), length - static_cast<std::uint64_t>(offset)));
    const ssize_t got = ::pread(from, buffer.data(), want, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(files::os_error_text(errno));
    if (got == 0) return {};
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::write(to, buffer.data() + put, static_cast<std::size_t>(got - put));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(files::os_error_text(errno));
      put += n;
    }
    offset += got;
  }
  return {};
}

}  // namespace

std::expected<void, std::string> copy_bytes(int from, int to, std::uint64_t length) {
  off_t offset = 0;
  while (static_cast<std::uint64_t>(offset) < length) {
    const ssize_t n = ::copy_file_range(
        from, &offset, to, nullptr,
        static_cast<std::size_t>(length - static_cast<std::uint64_t>(offset)), 0);
    if (n > 0) continue;
    // Some file systems copy nothing and say so with 0 though bytes remain; the loop below
    // tells a file that really ended from them.
    if (n == 0) return read_and_write(from, offset, to, length);
    if (errno == EINTR) continue;
    // Not offered for these two files (another file system on older kernels, a file system
    // without it, a target that is not a regular file): the bytes go through memory instead.
    if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
      return read_and_write(from, offset, to, length);
    return std::unexpected(files::os_error_text(errno));
  }
  return {};
}

}  // namespace velmora::database
