#include "database/backup.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "database/place.hpp"
#include "support/console.hpp"
#include "support/file_io.hpp"
#include "support/sqlite.hpp"

namespace velmora::database {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackupPrefix = "velmora_";

// Only "velmora_*.db" counts, compared case-sensitively; whether it is a file is not asked.
bool is_backup(const fs::path& path) {
  if (path.extension() != ".db") return false;
  const std::string name = path.filename().string();
  return files::is_valid_utf8(name) && name.starts_with(kBackupPrefix);
}

// Files are written under this suffix and get their name only when complete, so that a failed
// or interrupted copy never leaves a file that counts as a backup.
constexpr std::string_view kPartSuffix = ".part";

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path longer = path;
  longer += std::string(suffix);
  return longer;
}

fs::path part_path(const fs::path& target) { return with_suffix(target, kPartSuffix); }

void remove_quietly(const fs::path& file) {
  if (entry_exists(file)) (void)files::remove_file(file);
}

// The unfinished copy and the journal SQLite kept for it.
void remove_part(const fs::path& part) {
  remove_quietly(part);
  remove_quietly(with_suffix(part, "-journal"));
}

// Copies the database through SQLite's online backup, so the copy is the last committed state
// whatever a writer left behind (the read-write source rolls a hot journal back first, and as
// the last connection folds a log into the file), and a file SQLite cannot read gives no copy.
std::expected<void, std::string> copy_database(const fs::path& db_path, const fs::path& to) {
  auto source = open_existing_database(db_path);
  if (!source) return std::unexpected(source.error());
  auto target = sql::Connection::open(to, sql::OpenMode::ReadWriteCreate);
  if (!target) return std::unexpected(target.error());
  std::unique_ptr<sqlite3_backup, decltype(&sqlite3_backup_finish)> backup(
      sqlite3_backup_init(target->handle(), "main", source->handle(), "main"),
      &sqlite3_backup_finish);
  if (!backup) return std::unexpected(target->last_error());
  const int stepped = sqlite3_backup_step(backup.get(), -1);
  const int finished = sqlite3_backup_finish(backup.release());
  if (stepped != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errstr(stepped)));
  if (finished != SQLITE_OK) return std::unexpected(std::string(sqlite3_errstr(finished)));
  return {};
}

// Puts a complete file under its final name; a failure removes it.
std::error_code put_in_place(const fs::path& part, const fs::path& target) {
  std::error_code ec;
  fs::rename(part, target, ec);
  if (ec) remove_quietly(part);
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
    remove_quietly(part);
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

void clean_up_backups(const fs::path& folder) {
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
  for (std::size_t i = 0; i < surplus; ++i) {
    const fs::path& old = backups[i];
    // Only a file is deleted: an entry of that name that is a folder stays, with a warning.
    const std::error_code removed = files::remove_file(old);
    if (removed)
      console::err("⚠️ Konnte altes Backup nicht löschen: " + files::lossy_utf8(old.string()) + " (" +
                   files::os_error_text(removed) + ")");
    else
      console::out("🗑️ Altes Backup gelöscht: " + old.filename().string());
    remove_quietly(side_file_path(old, kWalExtension));
    remove_quietly(side_file_path(old, kShmExtension));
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

  const std::string name = backup_file_name(now);
  const fs::path target = *folder / name;
  const fs::path part = part_path(target);
  remove_part(part);  // left by an interrupted backup of the same second
  if (auto copied = copy_database(*db_path, part); !copied) {
    remove_part(part);
    return std::unexpected("Backup fehlgeschlagen: " + copied.error());
  }
  // A backup of the same second is replaced: its side files must not stay beside the new copy,
  // where SQLite would replay them onto it.
  for (auto extension : {kWalExtension, kShmExtension, kJournalExtension})
    remove_quietly(side_file_path(target, extension));
  if (auto ec = put_in_place(part, target))
    return std::unexpected("Backup fehlgeschlagen: " + files::os_error_text(ec));
  console::out("✅ Backup erstellt: " + name);

  copy_side_file(*db_path, target, kWalExtension, "  ↳ WAL-Datei mitkopiert",
                 "⚠️ Konnte WAL-Datei nicht kopieren: ");
  copy_side_file(*db_path, target, kShmExtension, "  ↳ SHM-Datei mitkopiert",
                 "⚠️ Konnte SHM-Datei nicht kopieren: ");

  clean_up_backups(*folder);
  return name;
}

}  // namespace velmora::database
