#pragma once
// Small file-system helpers whose failures read like the operating system's own messages.
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>


namespace velmora::files {

// "No such file or directory (os error 2)": the one text of a system error number.
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& code);

// An open descriptor, closed when the object goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Takes a descriptor, closing the one held before.
  void reset(int fd);
  // The close that reports its error (0 or the errno): some file systems tell of a failed write
  // only here.
  int close();

 private:
  int fd_ = -1;
};

// Gives the file open at `fd` the permission bits of the file at `source` (links followed), with
// `added` bits besides. The error is the system's.
std::error_code take_mode(int fd, const std::filesystem::path& source, mode_t added = 0);

// Makes the entries of `folder` durable (a rename into it, for one). Failures are not reported:
// the rename itself has happened, and there is nothing left to undo.
void sync_folder(const std::filesystem::path& folder);

// The entries of `folder` whose file names `wanted` accepts; a folder that cannot be listed, or
// an entry that cannot be read, ends the list.
std::vector<std::filesystem::path> entries_named(
    const std::filesystem::path& folder, const std::function<bool(std::string_view)>& wanted);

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
// in the same folder ("NAME.tmp-<16 hex digits>", held by its writer) is written, flushed to the
// disk and renamed over the target, whose mode, owner and group it takes where it may; on failure
// the temporary file goes and the old file is left whole. A file with a second (hard) name is
// replaced all the same: the other name keeps the old text. Temporary files of this writer's
// exact name forms that nobody holds are cleared; no other file is touched. Where the folder
// takes no new file, the file is written in place: room for the new length is made first, so that
// a full disk or a size limit fails before a byte is overwritten (a crash part-way through can
// still tear it). What exists there and is not a regular file (a FIFO, a device, a folder) is
// refused without waiting and left untouched; so is a loop of links.
std::expected<void, FileError> write_file_bytes(const std::filesystem::path& path,
                                                std::string_view bytes);

}  // namespace velmora::files
