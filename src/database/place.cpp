#include "database/place.hpp"

#include <system_error>

#include "support/console.hpp"
#include "support/file_io.hpp"

namespace velmora::database {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCountOwnTables =
    "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'";
constexpr std::string_view kCheckpointFull = "PRAGMA wal_checkpoint(FULL)";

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

// Whether the file holds tables of its own. A failing count means none, except when another
// connection holds the file locked: that is a database in use, and replacing it would lose data.
bool holds_own_tables(sql::Connection& conn) {
  auto stmt = conn.prepare(kCountOwnTables);
  if (!stmt) return conn.last_error_is_lock();
  auto row = stmt->step();
  if (!row) return conn.last_error_is_lock();
  return *row && stmt->get_i32(0).value_or(0) != 0;
}

// The local file is in use when it exists, is not empty and holds at least one table of its own
// (or cannot even be opened for reading, which we must not take as "empty").
bool local_db_in_use(const fs::path& local) {
  if (!entry_exists(local) || !has_content(local)) return false;
  auto conn = sql::Connection::open(local, sql::OpenMode::ReadOnly);
  if (!conn) return true;
  return holds_own_tables(*conn);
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

void remove_quietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

void checkpoint_quietly(const fs::path& db) {
  auto conn = open_database(db);
  if (!conn) return;
  if (auto stmt = conn->prepare(kCheckpointFull)) (void)stmt->step();
}

void copy_side_file_quietly(const fs::path& from_db, const fs::path& to_db,
                            std::string_view extension) {
  const auto from = side_file_path(from_db, extension);
  if (!entry_exists(from)) return;
  std::error_code ec;
  fs::copy_file(from, side_file_path(to_db, extension), fs::copy_options::overwrite_existing, ec);
}

}  // namespace

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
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

VoidResult ensure_local_db(const AppHandle& app) {
  auto local = get_db_path(app);
  if (!local) return std::unexpected(local.error());

  auto roaming_dir = app.roaming_data_dir
                         ? app.roaming_data_dir()
                         : PathResult(std::unexpected(std::string("no resolver")));
  if (!roaming_dir)
    return std::unexpected("Konnte RoamingAppData Verzeichnis nicht finden: " + roaming_dir.error());
  (void)make_folder(*roaming_dir);  // a failure here is not ours to report
  const fs::path roaming = *roaming_dir / kDbFileName;

  if (local_db_in_use(*local)) return {};
  if (!entry_exists(roaming)) return {};
  if (same_file(*local, roaming)) return {};

  console::out("🔄 Roaming → Local DB Migration: " + files::lossy_utf8(roaming.string()) + " → " +
               files::lossy_utf8(local->string()));

  if (entry_exists(*local)) {
    remove_quietly(*local);
    remove_quietly(side_file_path(*local, kWalExtension));
    remove_quietly(side_file_path(*local, kShmExtension));
  }

  checkpoint_quietly(roaming);

  if (local->has_parent_path()) {
    if (auto made = make_folder(local->parent_path()); !made)
      return std::unexpected("Konnte Local DB-Verzeichnis nicht erstellen: " +
                             files::os_error_text(made.error()));
  }
  std::error_code ec;
  fs::copy_file(roaming, *local, fs::copy_options::overwrite_existing, ec);
  if (ec)
    return std::unexpected("Roaming→Local Copy (DB) fehlgeschlagen: " + files::os_error_text(ec));

  copy_side_file_quietly(roaming, *local, kWalExtension);
  copy_side_file_quietly(roaming, *local, kShmExtension);

  console::out("✅ Roaming DB nach Local kopiert.");
  return {};
}

sql::Result<sql::Connection> open_database(const fs::path& path) {
  return sql::Connection::open(path, sql::OpenMode::ReadWriteCreate);
}

sql::Result<sql::Connection> open_command_connection(const AppHandle& app) {
  if (auto ensured = ensure_local_db(app); !ensured) return std::unexpected(ensured.error());
  auto path = get_db_path(app);
  if (!path) return std::unexpected(path.error());
  return open_database(*path);
}

}  // namespace velmora::database
