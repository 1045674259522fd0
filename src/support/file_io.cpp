#include "support/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace velmora::files {

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& code) {
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0 when there is none; then `bad` is the
// length of the maximal ill-formed part there (at least one byte).
std::size_t sequence_at(std::string_view text, std::size_t i, std::size_t& bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const bool fits = i + k < text.size() && byte(i + k) >= (k == 1 ? low : 0x80) &&
                      byte(i + k) <= (k == 1 ? high : 0xBF);
    if (!fits) {
      bad = k;
      return 0;
    }
  }
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0, bad = 0; i < text.size();) {
    const std::size_t length = sequence_at(text, i, bad);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0, bad = 0; i < text.size();) {
    const std::size_t length = sequence_at(text, i, bad);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::error_code remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return std::error_code(errno, std::generic_category());
  return {};
}

std::string_view valid_utf8_prefix(std::string_view text) {
  std::size_t i = 0;
  for (std::size_t bad = 0; i < text.size();) {
    const std::size_t length = sequence_at(text, i, bad);
    if (length == 0) break;
    i += length;
  }
  return text.substr(0, i);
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
  if (!is_valid_utf8(*content)) return std::unexpected("stream did not contain valid UTF-8");
  return std::move(*content);
}

std::expected<void, FileError> write_file_bytes(const std::filesystem::path& path,
                                                std::string_view bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (auto refused = refusal_of(st)) return std::unexpected(*refused);
  }
  Descriptor file{
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666)};
  if (file.fd < 0) return std::unexpected(system_error(errno));
  if (::fstat(file.fd, &st) != 0) return std::unexpected(system_error(errno));
  if (auto refused = refusal_of(st)) return std::unexpected(*refused);
  while (!bytes.empty()) {
    const auto n = ::write(file.fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(failed_while_open(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (const int code = file.close(); code != 0) return std::unexpected(failed_while_open(code));
  return {};
}

}  // namespace velmora::files
