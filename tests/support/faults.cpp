#include "support/faults.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "support/sqlite.hpp"

namespace velmora::testing {

namespace fs = std::filesystem;

namespace {

// A page cache of a few pages makes SQLite write changed pages into the database file long
// before the commit; the journal then holds the only good copy of them.
constexpr const char* kUnfinishedTransaction =
    "PRAGMA cache_size = 4;"
    "BEGIN;"
    "CREATE TABLE unfinished_write(b BLOB);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
    " INSERT INTO unfinished_write SELECT randomblob(1000) FROM n;";

constexpr char kHeader[16] = "SQLite format 3";  // with its closing zero byte

void overwrite_start(const fs::path& file, const char (&bytes)[16]) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  // Writes the 16 bytes in place at offset 0; opening with in|out keeps the rest of the file,
  // where out alone would truncate it.
  f.write(bytes, sizeof bytes);
  if (!f) throw std::runtime_error("cannot write the header of " + file.string());
}

// A child of a test dies with the test runner: killed or crashed, the runner must not leave
// writers, readers or lock holders behind on the machine.
void die_with_parent(pid_t parent) {
  (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);  // the parent went before the signal was asked for
}

}  // namespace

int run_in_child(const std::function<void()>& body) {
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    die_with_parent(parent);
    // Whatever happens in the body, the child ends here: an exception must not carry it back
    // into the test runner, which would go on running the rest of the suite a second time.
    try {
      body();
    } catch (...) {
      _exit(kChildThrew);
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

bool kill_writer_mid_transaction(const fs::path& db) {
  const int ended = run_in_child([&] {
    sqlite3* conn = nullptr;
    // A failed open exits with 1 and a failed script with 2, so only status 0 means the
    // transaction got as far as its writes.
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) _exit(1);
    if (sqlite3_exec(conn, kUnfinishedTransaction, nullptr, nullptr, nullptr) != SQLITE_OK)
      _exit(2);
    _exit(0);  // dies inside the transaction: no COMMIT, no ROLLBACK, no close
  });
  std::error_code ec;
  fs::path journal = db;
  journal += "-journal";
  // When there is no journal, file_size sets ec and returns a nonzero error value, so the !ec test
  // is what makes the result false.
  return ended == 0 && fs::file_size(journal, ec) > 0 && !ec;
}

BackgroundChild::BackgroundChild(const std::function<void()>& body) {
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork");
  if (pid_ == 0) {
    die_with_parent(parent);
    try {
      body();
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
}

// Kills and reaps a child that is still running; after wait, pid_ is -1 and this does nothing.
BackgroundChild::~BackgroundChild() { kill(); }

int BackgroundChild::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // Marks the child as reaped, so a later kill or the destructor cannot signal a pid that may have
  // been reused.
  pid_ = -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

void BackgroundChild::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  (void)wait();
}

CommittingWriter::CommittingWriter(const fs::path& db, const std::string& sql) {
  int ready[2];
  // The child writes one byte after its first commit, and the parent blocks reading it.
  if (pipe(ready) != 0) throw std::runtime_error("cannot make a pipe");
  child_ = std::make_unique<BackgroundChild>([&] {
    close(ready[0]);
    sqlite3* conn = nullptr;
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) _exit(1);
    sqlite3_busy_timeout(conn, 20000);
    const std::string transaction = "BEGIN IMMEDIATE;" + sql + ";COMMIT;";
    // Loops until killed. A failed transaction is rolled back and tried again after the pause, and
    // only the first success writes to the pipe.
    for (bool first = true;; first = false) {
      if (sqlite3_exec(conn, transaction.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        (void)sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
      else if (first)
        (void)!::write(ready[1], "x", 1);
      // Room for readers, which a writer committing back to back starves; the pause varies, so
      // that readers retrying at their own pace are not kept out by a rhythm.
      usleep(static_cast<useconds_t>(std::rand() % 40) * 1000);
    }
  });
  // The parent closes its write end, so if the child dies before committing, read sees end of file
  // and returns 0 instead of blocking forever.
  close(ready[1]);
  char byte = 0;
  const bool started = ::read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  // The constructor throws here, and the already-built child_ is destroyed, which kills and reaps
  // the writer.
  if (!started) throw std::runtime_error("the writer did not commit");
}

int damage_btree_page(const fs::path& db, const std::string& name) {
  int page = 0, page_size = 0;
  {
    auto conn = sql::Connection::open(db, sql::OpenMode::ReadOnly);
    if (!conn) throw std::runtime_error(conn.error());
    auto size = conn->prepare("PRAGMA page_size");
    if (!size || !size->step().value_or(false)) throw std::runtime_error("no page size");
    page_size = size->get_i32(0).value_or(0);
    // dbstat lists the pages of each b-tree. The query picks the highest-numbered leaf other than
    // page 1, which holds the file header.
    auto leaf = conn->prepare(
        "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf' AND pageno > 1 "
        "ORDER BY pageno DESC LIMIT 1");
    if (!leaf) throw std::runtime_error(leaf.error());
    if (!leaf->bind(1, name) || !leaf->step().value_or(false))
      throw std::runtime_error("no leaf page of " + name + " beyond the first page");
    page = leaf->get_i32(0).value_or(0);
  }
  std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
  // Pages count from 1: with 4096-byte pages, page 3 starts at byte 8192.
  f.seekp(std::streamoff(page - 1) * page_size);
  const std::string garbage(page_size, '\xA5');
  f.write(garbage.data(), garbage.size());
  if (!f) throw std::runtime_error("cannot damage page " + std::to_string(page));
  return page;
}

// Both strings are 15 characters plus a zero byte, so the whole 16-byte header string is replaced.
void damage_header(const fs::path& db) { overwrite_start(db, "not a database!"); }

void repair_header(const fs::path& db) { overwrite_start(db, kHeader); }

std::expected<std::unique_ptr<SmallFileSystem>, std::string> SmallFileSystem::mount(
    const fs::path& where, std::size_t bytes) {
  fs::create_directories(where);
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0)
    return std::unexpected("mount -t tmpfs -o " + options + " " + where.string() + ": " +
                           std::strerror(errno));
  return std::unique_ptr<SmallFileSystem>(new SmallFileSystem(where));
}

// MNT_DETACH unmounts lazily, so files still open below the folder do not make the unmount fail.
SmallFileSystem::~SmallFileSystem() { (void)umount2(path_.c_str(), MNT_DETACH); }

void SmallFileSystem::fill(const fs::path& file) const {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + file.string());
  const std::string chunk(4096, 'x');
  // Writes 4 KiB chunks until a write returns 0 or fails, as it does once the tmpfs is full.
  while (::write(fd, chunk.data(), chunk.size()) > 0) {
  }
  ::close(fd);
}

std::expected<std::unique_ptr<ReadOnlyView>, std::string> ReadOnlyView::mount(
    const fs::path& folder, const fs::path& where) {
  fs::create_directories(where);
  // A bind mount cannot be made read-only in one call, so it is first bound and then remounted
  // with MS_RDONLY.
  if (::mount(folder.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return std::unexpected("mount --bind " + folder.string() + " " + where.string() + ": " +
                           std::strerror(errno));
  // The view owns the mount before the remount, so if the remount fails, its destructor unmounts
  // the writable bind.
  auto view = std::unique_ptr<ReadOnlyView>(new ReadOnlyView(where));
  if (::mount(nullptr, where.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    return std::unexpected("mount -o remount,bind,ro " + where.string() + ": " +
                           std::strerror(errno));
  return view;
}

ReadOnlyView::~ReadOnlyView() { (void)umount2(path_.c_str(), MNT_DETACH); }

std::string integrity_of(const fs::path& db) {
  auto conn = sql::Connection::open(db, sql::OpenMode::ReadOnly);
  if (!conn) return conn.error();
  auto check = conn->prepare("PRAGMA integrity_check");
  if (!check) return check.error();
  auto row = check->step();
  if (!row) return row.error();
  if (!*row) return "no result";
  // Only the first row is read: a sound file gives the single row "ok", and a damaged one gives
  // its first problem.
  return check->get_text(0).value_or("not a text");
}

std::vector<std::string> unsound_backups(const fs::path& folder) {
  std::vector<std::string> unsound;
  std::error_code ec;
  // An unreadable folder or an iteration error ends the scan early and returns what was found so
  // far, without throwing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("velmora_") || it->path().extension() != ".db") continue;
    if (auto result = integrity_of(it->path()); result != "ok")
      unsound.push_back(name + ": " + result);
  }
  return unsound;
}

}  // namespace velmora::testing
