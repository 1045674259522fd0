#include "database/backup.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "database/database_copy.hpp"
#include "database/place.hpp"
#include "support/console.hpp"
#include "support/file_io.hpp"
#include "support/sqlite.hpp"
#include "support/utf8.hpp"

namespace velmora::database {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackupPrefix = "velmora_";

// Only "velmora_*.db" counts, compared case-sensitively; whether it is a file is not asked.
bool is_backup(const fs::path& path) {
  if (path.extension() != ".db") return false;
  const std::string name = path.filename().string();
  return utf8::is_valid(name) && name.starts_with(kBackupPrefix);
}

constexpr std::string_view kQuickCheck = "PRAGMA quick_check";

// A copy that SQLite does not find sound must never count as a backup: it would push a sound one
// out of the five kept. The error is the engine's text.
std::expected<void, std::string> check_copy(const fs::path& copy) {
  auto conn = sql::Connection::open(copy, sql::OpenMode::ReadOnly);
  if (!conn) return std::unexpected(conn.error());
  auto check = conn->prepare(kQuickCheck);
  if (!check) return std::unexpected(check.error());
  auto row = check->step();
  if (!row) return std::unexpected(row.error());
  if (!*row || check->get_text(0).value_or("") != "ok")
    return std::unexpected(std::string(sqlite3_errstr(SQLITE_CORRUPT)));
  return {};
}

// Puts a complete side file under its final name; a failure removes it.
std::error_code put_in_place(const fs::path& part, const fs::path& target) {
  std::error_code ec;
  fs::rename(part, target, ec);
  if (ec) files::remove_quietly(part);
  return ec;
}

// Copies a side file of the database beside the backup when the database has one.
void copy_side_file(const fs::path& db_path, const fs::path& target, std::string_view extension,
                    std::string_view copied_line, std::string_view failed_prefix) {
  const fs::path source = side_file_path(db_path, extension);
  if (!entry_exists(source)) return;
  const fs::path side = side_file_path(target, extension);
  const fs::path part = part_path(side);
  std::error_code ec;
  fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
  if (ec)
    files::remove_quietly(part);
  else
    ec = put_in_place(part, side);
  if (ec)
    console::err(std::string(failed_prefix) + files::os_error_text(ec));
  else
    console::out(copied_line);
}

}  // namespace

std::string backup_file_name(std::chrono::system_clock::time_point when) {
  return std::string(kBackupPrefix) + local_time_stamp(when) + ".db";
}

void clean_up_backups(const fs::path& folder, const fs::path& spared) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    console::err("⚠️ Backup-Cleanup fehlgeschlagen (nicht kritisch): Konnte Backup-Verzeichnis "
                 "nicht lesen: " +
                 files::os_error_text(ec));
    return;
  }
  std::vector<fs::path> backups;
  // An entry that cannot be read ends the listing; what was read so far counts.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (is_backup(it->path())) backups.push_back(it->path());
  }
  if (backups.size() <= kBackupsKept) return;
  std::stable_sort(backups.begin(), backups.end());
  const std::size_t surplus = backups.size() - kBackupsKept;
  // The backup just made is never among the oldest, whatever its name says (older backups may be
  // named by a clock that ran ahead): the surplus is taken from the others.
  if (!spared.empty())
    std::erase_if(backups, [&](const fs::path& p) { return p.filename() == spared.filename(); });
  for (std::size_t i = 0; i < surplus; ++i) {
    const fs::path& old = backups[i];
    // Only a file is deleted: an entry of that name that is a folder stays, with a warning.
    const std::error_code removed = files::remove_file(old);
    if (removed)
      console::err("⚠️ Konnte altes Backup nicht löschen: " + utf8::lossy(old.string()) + " (" +
                   files::os_error_text(removed) + ")");
    else
      console::out("🗑️ Altes Backup gelöscht: " + old.filename().string());
    files::remove_quietly(side_file_path(old, kWalExtension));
    files::remove_quietly(side_file_path(old, kShmExtension));
  }
}

std::expected<std::string, std::string> create_backup(const AppHandle& app,
                                                      std::string_view reason) {
  return create_backup(app, reason, std::chrono::system_clock::now());
}

std::expected<std::string, std::string> create_backup(const AppHandle& app, std::string_view reason,
                                                      std::chrono::system_clock::time_point now) {
  console::out("💾 Erstelle Backup (Grund: " + std::string(reason) + ")...");

  auto db_path = get_db_path(app);
  if (!db_path) return std::unexpected(db_path.error());
  if (!entry_exists(*db_path)) return std::unexpected("Datenbank existiert nicht, kein Backup möglich");

  auto folder = get_backup_dir(app);
  if (!folder) return std::unexpected(folder.error());

  // Left by backups that were killed or cut off; those of backups still running stay.
  remove_stale_parts(*folder, kBackupPrefix);

  const std::string name = backup_file_name(now);
  const fs::path target = *folder / name;
  // Each backup writes a file of its own; two of the same second both succeed, the later one
  // replacing the earlier, complete copy under the shared name.
  const fs::path part = part_path(target);
  if (auto copied = copy_database(*db_path, part); !copied)
    return std::unexpected("Backup fehlgeschlagen: " + copied.error());
  if (auto sound = check_copy(part); !sound) {
    remove_part(part);
    return std::unexpected("Backup fehlgeschlagen: " + sound.error());
  }
  // A backup of the same second is replaced: its side files go, lest SQLite replay them onto
  // the new copy.
  if (auto ec = move_into_place(part, target))
    return std::unexpected("Backup fehlgeschlagen: " + files::os_error_text(ec));
  console::out("✅ Backup erstellt: " + name);

  copy_side_file(*db_path, target, kWalExtension, "  ↳ WAL-Datei mitkopiert",
                 "⚠️ Konnte WAL-Datei nicht kopieren: ");
  copy_side_file(*db_path, target, kShmExtension, "  ↳ SHM-Datei mitkopiert",
                 "⚠️ Konnte SHM-Datei nicht kopieren: ");

  clean_up_backups(*folder, target);
  return name;
}

}  // namespace velmora::database
