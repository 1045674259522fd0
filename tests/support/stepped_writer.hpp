#pragma once
// A second process on a database that runs SQL only when the test says so, so that a race
// between it and the test's own work is played out turn by turn instead of left to timing.
#include <filesystem>
#include <memory>
#include <string>

#include "support/faults.hpp"

namespace velmora::testing {

class SteppedWriter {
 public:
  // Forks the writer, which opens `db` read-write with the given busy timeout and then waits.
  // Make it before the test starts any thread of its own.
  SteppedWriter(const std::filesystem::path& db, int busy_timeout_ms);
  ~SteppedWriter();
  SteppedWriter(const SteppedWriter&) = delete;
  SteppedWriter& operator=(const SteppedWriter&) = delete;

  // Hands the writer `sql` (one or more statements, run with sqlite3_exec) and returns at once.
  void send(const std::string& sql);
  // Waits for the writer to finish what it was sent: SQLite's primary result code.
  int result();
  int run(const std::string& sql) {
    send(sql);
    return result();
  }

 private:
  int to_child_ = -1;
  int from_child_ = -1;
  std::unique_ptr<BackgroundChild> child_;
};

}  // namespace velmora::testing
