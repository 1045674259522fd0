#pragma once
// Small file-system helpers whose failures read like the operating system's own messages.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>


namespace velmora::files {

// "No such file or directory (os error 2)".
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& code);

// Removes one file (never a folder, not even an empty one); the error is empty on success.
std::error_code remove_file(const std::filesystem::path& path);

// Removes a file whose absence is all that matters: a missing file, or one that cannot be
// removed, is no error.
inline void remove_quietly(const std::filesystem::path& file) { (void)remove_file(file); }

// Far above any settings or seed file: what one outside file may make the program hold.
inline constexpr std::size_t kMaxReadBytes = std::size_t{64} << 20;

// Why a file was not read or written: the system's error number with its message, or 0 with a
// text of our own when the file was refused for its kind or its size.
struct FileError {
  int code = 0;
  std::string reason;
  bool opened = false;  // the file was open: reading or writing it failed, not opening it
};

// "Is a directory (os error 21)" for a system error, else the reason alone.
std::string file_error_text(const FileError& error);

// The whole content of a regular file (links resolved), at most `limit` bytes. Anything else
// fails at once and unread: a folder ("Is a directory"), a FIFO or a device (never waited for,
// never read endlessly), or a file larger than the limit.
std::expected<std::string, FileError> read_file_bytes(const std::filesystem::path& path,
                                                      std::size_t limit = kMaxReadBytes);

// The same as UTF-8 text; bytes that are not UTF-8 fail. Errors as `file_error_text`.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path,
                                                       std::size_t limit = kMaxReadBytes);

// Creates or replaces a regular file (links resolved) with `bytes`, atomically: a temporary file
// in the same folder ("NAME.tmp-<tag>", held by its writer) is written, flushed to the disk and
// renamed over the target, whose mode, owner and group it takes where it may; on failure the
// temporary file goes and the old file is left whole. Temporary files nobody holds are cleared.
// Where the folder takes no new file, and for a file with more than one name (which a replace
// would split), the file is written in place. What exists there and is not a regular file (a
// FIFO, a device, a folder) is refused without waiting and left untouched; so is a loop of links.
std::expected<void, FileError> write_file_bytes(const std::filesystem::path& path,
                                                std::string_view bytes);

}  // namespace velmora::files
