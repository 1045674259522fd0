#include "database/place.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>
#include <thread>
#include <utility>

#include "database/database_copy.hpp"
#include "support/console.hpp"
#include "support/file_io.hpp"
#include "support/utf8.hpp"

namespace velmora::database {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCountOwnTables =
    "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'";
constexpr std::string_view kCheckpointFull = "PRAGMA wal_checkpoint(FULL)";
// Reading the schema starts a read transaction, which rolls a hot journal back.
constexpr std::string_view kReadSchema = "SELECT COUNT(*) FROM sqlite_master";

// Creates the folder with its parents unless it is already there.
std::expected<void, std::error_code> make_folder(const fs::path& folder) {
  if (entry_exists(folder)) return {};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

// A size that cannot be read counts as non-empty.
bool has_content(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec || size > 0;
}

// What the in-use test found at the local path.
enum class LocalState {
  Replaceable,  // missing, empty, or a database without tables of its own
  Damaged,      // not a database, or a damaged one: kept aside, never deleted
  InUse,
};

struct LocalLook {
  LocalState state;
  std::string error;  // the engine's text when damaged
};

// Counts the tables of the file's own. A file SQLite reports as not a database or as malformed
// (a copy cut off part-way, for one) is damaged, and the roaming copy may replace it once its
// bytes are kept aside; any other failure (a lock, an I/O or permission error, a journal that
// could not be rolled back) counts as in use and leaves the file as it is.
LocalLook count_own_tables(sql::Connection& conn) {
  const auto failed = [&](const std::string& error) {
    return reports_damage(conn) ? LocalLook{LocalState::Damaged, error}
                                : LocalLook{LocalState::InUse, {}};
  };
  auto stmt = conn.prepare(kCountOwnTables);
  if (!stmt) return failed(stmt.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (*row && stmt->get_i32(0).value_or(0) != 0) return {LocalState::InUse, {}};
  return {LocalState::Replaceable, {}};
}

// The local file is in use when it exists, is not empty and holds at least one table of its own
// (or cannot even be opened, which we must not take as "empty"). The connection reads and
// writes, so that its first read rolls back what a writer that died inside a transaction left
// in a hot journal; a read-only one would fail there or see the half-written file. It does not
// wait: a file another process holds locked is in use, and waiting for it here would only add
// to the wait of whatever the caller does with it next.
LocalLook look_at_local_db(const fs::path& local) {
  if (!entry_exists(local) || !has_content(local)) return {LocalState::Replaceable, {}};
  auto conn = open_existing_database(local);
  if (!conn) return {LocalState::InUse, {}};
  sqlite3_busy_timeout(conn->handle(), 0);
  return count_own_tables(*conn);
}

// A roaming database that reads and holds no tables of its own brings nothing: copying it would
// only put an empty database over a local file that another process may have opened meanwhile.
// One that does not read is left to the copy, which reports why.
bool brings_nothing(const fs::path& roaming) {
  auto conn = open_existing_database(roaming);
  if (!conn) return false;
  auto stmt = conn->prepare(kCountOwnTables);
  if (!stmt) return false;
  auto row = stmt->step();
  return row && *row && stmt->get_i32(0).value_or(-1) == 0;
}

// Local and roaming folder resolving to one place would make the copy delete its own source.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  const auto ca = fs::weakly_canonical(a, ec);
  if (ec) return a.lexically_normal() == b.lexically_normal();
  const auto cb = fs::weakly_canonical(b, ec);
  if (ec) return a.lexically_normal() == b.lexically_normal();
  return ca == cb;
}

constexpr std::string_view kSideFileExtensions[] = {kWalExtension, kShmExtension,
                                                   kJournalExtension};

// "velmora-defekt-<time>.db" beside the database, numbered when that name is taken. Its side
// files keep SQLite's naming, so that the recovery tools find them with it.
fs::path kept_aside_path(const fs::path& local) {
  const std::string stem = "velmora-defekt-" + local_time_stamp(std::chrono::system_clock::now());
  fs::path kept = local.parent_path() / (stem + ".db");
  for (int n = 2; entry_exists(kept); ++n)
    kept = local.parent_path() / (stem + "-" + std::to_string(n) + ".db");
  return kept;
}

// Moves a damaged local file with its side files out of the way of the roaming copy: its rows
// may still be recoverable, so it is never deleted.
VoidResult keep_damaged_aside(const fs::path& local, const std::string& why) {
  const fs::path kept = kept_aside_path(local);
  std::error_code ec;
  fs::rename(local, kept, ec);
  if (ec)
    return std::unexpected("Konnte beschädigte lokale DB nicht beiseitelegen: " +
                           files::os_error_text(ec));
  for (auto extension : kSideFileExtensions) {
    const fs::path side = side_file_path(local, extension);
    if (!entry_exists(side)) continue;
    fs::rename(side, side_file_path(kept, extension), ec);
    // A side file left behind would be replayed onto the copy.
    if (ec) files::remove_quietly(side);
  }
  console::err("⚠️ Lokale DB nicht lesbar (" + why + ") → beiseitegelegt: " +
               utf8::lossy(kept.string()));
  return {};
}

void checkpoint_quietly(const fs::path& db) {
  auto conn = open_existing_database(db);
  if (!conn) return;
  if (auto stmt = conn->prepare(kCheckpointFull)) (void)stmt->step();
}

constexpr std::string_view kCopyFailed = "Roaming→Local Copy (DB) fehlgeschlagen: ";
constexpr std::string_view kWaitingForCopy =
    "⏳ Warte auf die Roaming-Kopie einer anderen Instanz...";
constexpr std::string_view kOtherCopyGoesOn =
    "eine andere Instanz kopiert die Datenbank noch (Wartezeit abgelaufen)";

// An exclusive lock on the local folder, held while one process decides on and makes the roaming
// copy: a second program starting at the same time waits, then finds the copy in place instead
// of renaming its own over a database the first is already writing to. The wait is bounded (the
// holder may be stopped or stuck) and said on standard error. A folder that cannot be locked at
// all is copied into without the lock, as before.
class FolderLock {
 public:
  FolderLock(const fs::path& folder, std::chrono::milliseconds wait)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (bool said = false; ::flock(fd_, LOCK_EX | LOCK_NB) != 0;) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        release();
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        release();
        timed_out_ = true;
        return;
      }
      if (!std::exchange(said, true)) console::err(kWaitingForCopy);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~FolderLock() { release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool timed_out() const { return timed_out_; }

 private:
  void release() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    fd_ = -1;
  }
  int fd_;
  bool timed_out_ = false;
};

}  // namespace

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

void recover_hot_journal(const fs::path& db_path) {
  if (!entry_exists(db_path)) return;
  auto conn = open_existing_database(db_path);
  if (!conn) return;
  // No waiting: while another connection holds a lock there is no hot journal to roll back.
  sqlite3_busy_timeout(conn->handle(), 0);
  (void)conn->execute_batch(kReadSchema);
}

std::string local_time_stamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &local);
  return std::string(stamp, n);
}

bool is_local_time_stamp(std::string_view text) {
  constexpr std::string_view kForm = "0000-00-00_000000";
  if (text.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kForm[i] == '0' ? !digit : text[i] != kForm[i]) return false;
  }
  return true;
}

fs::path side_file_path(const fs::path& db_path, std::string_view extension) {
  fs::path side = db_path;
  side.replace_extension(fs::path(std::string(extension)));
  return side;
}

PathResult get_app_local_dir(const AppHandle& app) {
  auto dir = app.local_data_dir ? app.local_data_dir()
                                : PathResult(std::unexpected(std::string("no resolver")));
  if (!dir) return std::unexpected("Konnte LocalAppData Verzeichnis nicht finden: " + dir.error());
  if (auto made = make_folder(*dir); !made)
    return std::unexpected("Konnte AppData Verzeichnis nicht erstellen: " +
                           files::os_error_text(made.error()));
  return *dir;
}

PathResult get_db_path(const AppHandle& app) {
  auto dir = get_app_local_dir(app);
  if (!dir) return dir;
  return *dir / kDbFileName;
}

PathResult get_backup_dir(const AppHandle& app) {
  auto dir = get_app_local_dir(app);
  if (!dir) return dir;
  fs::path backups = *dir / kBackupDirName;
  if (auto made = make_folder(backups); !made)
    return std::unexpected("Konnte Backup-Verzeichnis nicht erstellen: " +
                           files::os_error_text(made.error()));
  return backups;
}

bool reports_damage(const sql::Connection& conn) {
  const int primary = sqlite3_extended_errcode(conn.handle()) & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

VoidResult ensure_local_db(const AppHandle& app) { return ensure_local_db(app, kRoamingCopyWait); }

VoidResult ensure_local_db(const AppHandle& app, std::chrono::milliseconds copy_wait) {
  auto local = get_db_path(app);
  if (!local) return std::unexpected(local.error());

  auto roaming_dir = app.roaming_data_dir
                         ? app.roaming_data_dir()
                         : PathResult(std::unexpected(std::string("no resolver")));
  if (!roaming_dir)
    return std::unexpected("Konnte RoamingAppData Verzeichnis nicht finden: " + roaming_dir.error());
  (void)make_folder(*roaming_dir);  // a failure here is not ours to report
  const fs::path roaming = *roaming_dir / kDbFileName;

  if (look_at_local_db(*local).state == LocalState::InUse) return {};
  if (!entry_exists(roaming)) return {};
  if (same_file(*local, roaming)) return {};
  if (brings_nothing(roaming)) return {};

  // Looked at again under the lock: another process may have made the copy meanwhile.
  const FolderLock lock(local->parent_path(), copy_wait);
  if (lock.timed_out())
    return std::unexpected(std::string(kCopyFailed) + std::string(kOtherCopyGoesOn));
  const LocalLook look = look_at_local_db(*local);
  if (look.state == LocalState::InUse) return {};

  console::out("🔄 Roaming → Local DB Migration: " + utf8::lossy(roaming.string()) + " → " +
               utf8::lossy(local->string()));

  checkpoint_quietly(roaming);

  if (local->has_parent_path()) {
    if (auto made = make_folder(local->parent_path()); !made)
      return std::unexpected("Konnte Local DB-Verzeichnis nicht erstellen: " +
                             files::os_error_text(made.error()));
  }

  // The copy is read through SQLite, so it is the roaming database's last committed state and
  // holds what its side files held; those are not copied. Until the rename the local folder is
  // as it was: a copy that fails or is cut off leaves no database behind, and the next call
  // copies again. A roaming file SQLite cannot read is not copied at all.
  remove_stale_parts(local->parent_path(),
                     [](std::string_view name) { return name == kDbFileName; });
  auto part = Part::create(*local);
  if (!part) return std::unexpected(std::string(kCopyFailed) + part.error());
  if (auto copied = copy_database(roaming, part->path(), part->fd()); !copied)
    return std::unexpected(std::string(kCopyFailed) + copied.error().error);

  if (look.state == LocalState::Damaged && entry_exists(*local)) {
    if (auto kept = keep_damaged_aside(*local, look.error); !kept) return kept;
  }
  // The working copy is written to, whatever the roaming file allowed: its owner may read and
  // write it, and the source's other bits stay.
  if (auto ec = part->move_into_place(*local, roaming, S_IRUSR | S_IWUSR))
    return std::unexpected(std::string(kCopyFailed) + files::os_error_text(ec));

  console::out("✅ Roaming DB nach Local kopiert.");
  return {};
}

sql::Result<sql::Connection> open_database(const fs::path& path) {
  return sql::Connection::open(path, sql::OpenMode::ReadWriteCreate);
}

sql::Result<sql::Connection> open_existing_database(const fs::path& path) {
  return sql::Connection::open(path, sql::OpenMode::ReadWriteExisting);
}

sql::Result<sql::Connection> open_command_connection(const AppHandle& app) {
  if (auto ensured = ensure_local_db(app); !ensured) return std::unexpected(ensured.error());
  auto path = get_db_path(app);
  if (!path) return std::unexpected(path.error());
  return open_database(*path);
}

}  // namespace velmora::database
