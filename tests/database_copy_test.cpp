// The copy of a whole database file: the source's last committed state, page for page what
// SQLite's online backup gives, whatever the file holds, and never a mix of two commits while a
// second process writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "database/database_copy.hpp"
#include "support/faults.hpp"
#include "support/file_io.hpp"
#include "support/sqlite.hpp"
#include "support/stepped_writer.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using velmora::sql::Connection;
using velmora::sql::OpenMode;
using velmora::testing::read_file;
using velmora::testing::write_file;
namespace db = velmora::database;
namespace faults = velmora::testing;

namespace {

// 2,000 rows of 400 random bytes, each with v = 0: about 1 MB.
constexpr const char* kCounted =
    "CREATE TABLE counted(v INTEGER, pad BLOB);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
    " INSERT INTO counted SELECT 0, randomblob(400) FROM n;"
    "CREATE INDEX counted_v ON counted(v)";

void exec(const fs::path& path, const std::string& sql) {
  auto conn = Connection::open(path, OpenMode::ReadWriteCreate);
  ASSERT_TRUE(conn) << conn.error();
  auto done = conn->execute_batch(sql);
  ASSERT_TRUE(done) << done.error();
}

// The copy as the callers make it: into a new part file they hold open. Its bytes, or the error.
std::expected<std::string, std::string> copy_of(const fs::path& source, const fs::path& part) {
  const int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(velmora::files::os_error_text(errno));
  auto copied = db::copy_database(source, part, fd);
  ::close(fd);
  if (!copied) return std::unexpected(copied.error().error);
  return read_file(part);
}

// What SQLite's online backup makes of `source`, with no writer about.
std::string online_backup_of(const fs::path& source, const fs::path& to) {
  auto from = Connection::open(source, OpenMode::ReadWriteExisting);
  auto into = Connection::open(to, OpenMode::ReadWriteCreate);
  if (!from || !into) return "cannot open";
  sqlite3_backup* backup = sqlite3_backup_init(into->handle(), "main", from->handle(), "main");
  if (!backup) return into->last_error();
  const int stepped = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE) return sqlite3_errstr(stepped);
  return read_file(to);
}

// The header's change counter (bytes 24-27), schema cookie (40-43), valid-for number and writer's
// SQLite version (92-99) tell how the file was last written, not what it holds: the online backup
// writes its own.
std::string content_of(std::string bytes) {
  if (bytes.size() >= 100) {
    bytes.replace(24, 4, 4, '\0');
    bytes.replace(40, 4, 4, '\0');
    bytes.replace(92, 8, 8, '\0');
  }
  return bytes;
}

// The rows of `counted` in one committed state: all of them, all with the same v. That v.
std::int64_t one_state_of(const fs::path& copy) {
  EXPECT_EQ(faults::integrity_of(copy), "ok");
  auto conn = Connection::open(copy, OpenMode::ReadOnly);
  if (!conn) return -1;
  auto stmt = conn->prepare("SELECT COUNT(*), COUNT(DISTINCT v), MIN(v) FROM counted");
  if (!stmt || !stmt->step().value_or(false)) return -1;
  EXPECT_EQ(stmt->get_i64(0).value_or(0), 2000);
  EXPECT_EQ(stmt->get_i64(1).value_or(0), 1) << "the copy mixes commits";
  return stmt->get_i64(2).value_or(-1);
}

// Sixty tables, so that the schema fills several pages beyond the first.
std::string many_tables() {
  std::string sql;
  for (int i = 0; i < 60; ++i)
    sql += "CREATE TABLE filler_table_with_a_rather_long_name_" + std::to_string(i) +
           "(column_one TEXT, column_two INTEGER, column_three BLOB, column_four REAL);";
  return sql;
}

}  // namespace

// Whatever the file holds, the copy is what the online backup would make of it, page for page:
// a hot journal rolled back first, a log's frames read, damaged pages copied as they lie, and
// nothing of the file beyond the pages the header counts.
TEST(DatabaseCopy, IsWhatTheOnlineBackupMakesOfTheFile) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"rows and an index", [](const fs::path& p) { exec(p, kCounted); }},
      {"free pages",
       [](const fs::path& p) { exec(p, std::string(kCounted) + "; DELETE FROM counted WHERE rowid % 3 = 0"); }},
      {"pages of 512 bytes", [](const fs::path& p) { exec(p, "PRAGMA page_size = 512;" + std::string(kCounted)); }},
      {"pages of 64 KiB", [](const fs::path& p) { exec(p, "PRAGMA page_size = 65536;" + std::string(kCounted)); }},
      {"file longer than its pages",
       [](const fs::path& p) {
         exec(p, kCounted);
         write_file(p, read_file(p) + std::string(3 * 4096, '\xA5'));
       }},
      {"damaged leaf page",
       [](const fs::path& p) {
         exec(p, kCounted);
         (void)faults::damage_btree_page(p, "counted");
       }},
      {"damaged schema page",
       [](const fs::path& p) {
         exec(p, many_tables());
         (void)faults::damage_btree_page(p, "sqlite_schema");
       }},
      {"hot journal",
       [](const fs::path& p) {
         exec(p, kCounted);
         ASSERT_TRUE(faults::kill_writer_mid_transaction(p));
       }},
      {"write-ahead log with frames",
       [](const fs::path& p) {
         exec(p, "PRAGMA journal_mode = WAL");
         // The writer dies with its connection open: its commits stay in the "-wal".
         ASSERT_EQ(faults::run_in_child([&] {
                     auto conn = Connection::open(p, OpenMode::ReadWriteExisting);
                     if (!conn || !conn->execute_batch("PRAGMA wal_autocheckpoint = 0;" +
                                                       std::string(kCounted)))
                       _exit(3);
                     _exit(0);
                   }),
                   0);
         ASSERT_GT(fs::file_size(p.string() + "-wal"), fs::file_size(p));
       }},
      {"empty file", [](const fs::path& p) { write_file(p, ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velmora::testing::TempDir dir;
    const fs::path source = dir / "source.db";
    c.make(source);
    if (::testing::Test::HasFatalFailure()) return;

    auto copied = copy_of(source, dir / "source.db.1-1.part");
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_FALSE(fs::exists(source.string() + "-journal"));
    const std::string reference = online_backup_of(source, dir / "reference.db");
    EXPECT_EQ(copied->size(), reference.size());
    EXPECT_TRUE(content_of(*copied) == content_of(reference));
  }
}

// The copy is held up half-way (its bytes go into a pipe that the test empties) while a second
// process tries to commit: it cannot until the copy has ended, and the copy holds nothing of its
// transaction. A descriptor of the file opened and closed by the copy before its end would drop
// the read lock, and the commit would go through.
TEST(DatabaseCopy, NoWriterCommitsWhileTheBytesAreCopied) {
  velmora::testing::TempDir dir;
  const fs::path source = dir / "source.db";
  exec(source, kCounted);
  const auto size = fs::file_size(source);
  faults::SteppedWriter writer(source, 0);  // no busy wait: a lock held by another fails at once

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  std::expected<void, db::CopyFailure> copied;
  std::thread copy([&] {
    copied = db::copy_database(source, dir / "source.db.1-1.part", pipe_ends[1]);
    ::close(pipe_ends[1]);
  });
  std::string bytes;
  const auto take = [&](std::size_t most) {
    char buffer[4096];
    while (most > 0) {
      const ssize_t n = ::read(pipe_ends[0], buffer, std::min(sizeof buffer, most));
      if (n <= 0) return;
      bytes.append(buffer, static_cast<std::size_t>(n));
      most -= static_cast<std::size_t>(n);
    }
  };
  take(64 * 1024);  // the copy is under way; the rest waits until the pipe is emptied
  EXPECT_EQ(bytes.size(), 64u * 1024);  // no ASSERT before the join: the copy's thread must end

  EXPECT_EQ(writer.run("BEGIN IMMEDIATE; UPDATE counted SET v = 1"), SQLITE_OK);
  EXPECT_EQ(writer.run("COMMIT"), SQLITE_BUSY);
  take(SIZE_MAX);
  copy.join();
  EXPECT_EQ(writer.run("COMMIT"), SQLITE_OK);

  // A pipe cannot be synced: the copy reports it, after its last byte.
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().error, velmora::files::os_error_text(EINVAL));
  EXPECT_EQ(bytes.size(), size);
  write_file(dir / "copy.db", bytes);
  EXPECT_EQ(one_state_of(dir / "copy.db"), 0);
}

// A copy that fails says why, in the storage engine's or the system's words, and leaves the part
// to its caller.
TEST(DatabaseCopy, FailureSaysWhyAndLeavesThePartToTheCaller) {
  velmora::testing::TempDir dir;
  write_file(dir / "not.db", std::string(4096, 'x'));
  exec(dir / "big.db", kCounted);
  auto small = faults::SmallFileSystem::mount(dir / "small", 256 * 1024);
  const struct {
    const char* name;
    fs::path source, part;
    std::string error;
  } cases[] = {
      {"no such source", dir / "missing.db", dir / "missing.db.1-1.part",
       "unable to open database file"},
      {"not a database", dir / "not.db", dir / "not.db.1-1.part", "file is not a database"},
      {"full file system", dir / "big.db", dir / "small" / "big.db.1-1.part",
       velmora::files::os_error_text(ENOSPC)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!small && c.part.parent_path() == dir / "small") continue;
    const bool source_there = fs::exists(c.source);
    const auto copied = copy_of(c.source, c.part);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), c.error);
    EXPECT_TRUE(fs::exists(c.part));
    EXPECT_EQ(fs::exists(c.source), source_there);
  }
  if (!small) GTEST_SKIP() << "no small file system here, so no full disk: " << small.error();
}
