/*
 * Runs SQL in a forked child on its own SQLite connection, one request at a time, on the test's
 * signal. Each request goes down one pipe as a 4-byte length followed by the text, and each reply
 * comes up another pipe as a 4-byte result code. send and result are separate calls, so the test
 * can do its own work while the child runs a statement, or while the child waits on a lock. The
 * destructor closes the request pipe, which ends the child's loop, and then reaps the child.
 */
#include "support/stepped_writer.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace velmora::testing {

namespace {

// Loops over short reads. End of file or any error returns false, so a half-received frame is
// treated as a closed peer.
bool read_all(int fd, void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, at, size);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

SteppedWriter::SteppedWriter(const std::filesystem::path& db, int busy_timeout_ms) {
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) throw std::runtime_error("cannot make a pipe");
  // The body closes the pipe ends that belong to the test, then serves requests until its input
  // ends.
  child_ = std::make_unique<BackgroundChild>([&] {
    close(down[1]);
    close(up[0]);
    sqlite3* conn = nullptr;
    // If the open fails, the child exits without replying, and the test's next result call throws
    // once the reply pipe closes.
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) _exit(1);
    sqlite3_busy_timeout(conn, busy_timeout_ms);
    // The loop ends when no full length prefix can be read, which happens when the test has closed
    // its write end.
    for (std::uint32_t size = 0; read_all(down[0], &size, sizeof size);) {
      std::string sql(size, '\0');
      if (!read_all(down[0], sql.data(), size)) break;
      // Masking keeps only the primary code. An extended code such as 517 becomes 5.
      const std::int32_t rc = sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr) & 0xff;
      if (!write_all(up[1], &rc, sizeof rc)) break;
    }
    _exit(0);  // the connection goes with the process, as a killed writer's would
  });
  // The test drops the child's pipe ends so that each side sees end of file when the other goes.
  close(down[0]);
  close(up[1]);
  to_child_ = down[1];
  from_child_ = up[0];
}

SteppedWriter::~SteppedWriter() {
  // This order matters. If the test waited before closing, the child would block forever on its
  // read and the wait would never return.
  close(to_child_);  // the writer ends at the end of its input
  child_->wait();
  close(from_child_);
}

void SteppedWriter::send(const std::string& sql) {
  const auto size = static_cast<std::uint32_t>(sql.size());
  if (!write_all(to_child_, &size, sizeof size) || !write_all(to_child_, sql.data(), size))
    throw std::runtime_error("the writer is gone");
}

int SteppedWriter::result() {
  std::int32_t rc = -1;
  if (!read_all(from_child_, &rc, sizeof rc)) throw std::runtime_error("the writer is gone");
  return rc;
}

}  // namespace velmora::testing
