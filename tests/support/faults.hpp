#pragma once
// Real faults for the data store's tests: a writer killed inside a transaction, a damaged file
// header, a small file system that fills up, and the check that every file named like a backup
// is a sound database.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::testing {

// Forks a writer that opens `db`, starts a transaction, creates a table and writes some hundred
// kilobytes into it with a page cache of a few pages, so that changed pages reach the file
// before the commit, and then dies (`_exit`) without rolling back. Yields whether a hot
// "-journal" was left beside the file.
bool kill_writer_mid_transaction(const std::filesystem::path& db);

// Runs `body` in a forked child and yields how it ended, as a shell tells it: the exit status, or
// 128 + the signal that killed it (-1 when no child could be made). The child ends with `_exit`
// (status 0 after `body`, kChildThrew when `body` throws), so nothing of the parent (test runner,
// sanitizer leak checks) runs again in it.
inline constexpr int kChildThrew = 125;
int run_in_child(const std::function<void()>& body);

// Runs `body` in a forked child in the background: the child ends with `_exit` (status 0 after
// `body`, 1 when it throws). Unless it was waited for, the child is killed (SIGKILL) and reaped
// when the object goes.
class BackgroundChild {
 public:
  explicit BackgroundChild(const std::function<void()>& body);
  ~BackgroundChild();
  BackgroundChild(const BackgroundChild&) = delete;
  BackgroundChild& operator=(const BackgroundChild&) = delete;

  int pid() const { return pid_; }
  // How the child ended, as `run_in_child` tells it.
  int wait();
  // Kills the child and reaps it.
  void kill();

 private:
  int pid_ = -1;
};

// A second process that commits to `db` over and over until the object goes: each transaction
// runs `sql` (with a busy timeout of 20 s, so that it waits for readers instead of failing),
// with a pause of up to 40 ms between two transactions.
// Construction returns once the first transaction has committed.
class CommittingWriter {
 public:
  CommittingWriter(const std::filesystem::path& db, const std::string& sql);
  int pid() const { return child_->pid(); }

 private:
  std::unique_ptr<BackgroundChild> child_;
};

// Overwrites a leaf page of the b-tree `name` (a table, an index, or "sqlite_schema") other than
// the first page with garbage, leaving the header readable. Yields the page's number.
int damage_btree_page(const std::filesystem::path& db, const std::string& name);

// Overwrites the header string "SQLite format 3" at the start of the file, so SQLite no longer
// takes it for a database; `repair_header` writes it back, and the rows read again.
void damage_header(const std::filesystem::path& db);
void repair_header(const std::filesystem::path& db);

// A tmpfs of a given size mounted on a folder of its own; unmounted when the object goes.
class SmallFileSystem {
 public:
  // The folder `where` is created; the error says why mounting is not possible here.
  static std::expected<std::unique_ptr<SmallFileSystem>, std::string> mount(
      const std::filesystem::path& where, std::size_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `file` until the file system is full.
  void fill(const std::filesystem::path& file) const;

 private:
  explicit SmallFileSystem(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// A read-only view of a folder: a read-only bind mount of it on a folder of its own, which
// refuses every write even to root; unmounted when the object goes.
class ReadOnlyView {
 public:
  // The folder `where` is created; the error says why mounting is not possible here.
  static std::expected<std::unique_ptr<ReadOnlyView>, std::string> mount(
      const std::filesystem::path& folder, const std::filesystem::path& where);
  ~ReadOnlyView();
  ReadOnlyView(const ReadOnlyView&) = delete;
  ReadOnlyView& operator=(const ReadOnlyView&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ReadOnlyView(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// "ok", or what "PRAGMA integrity_check" (or opening the file read-only) reported first.
std::string integrity_of(const std::filesystem::path& db);

// Every entry of `folder` named like a backup ("velmora_" ... ".db") that is not a sound
// database, as "name: problem".
std::vector<std::string> unsound_backups(const std::filesystem::path& folder);

}  // namespace velmora::testing
