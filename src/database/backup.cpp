#include "database/backup.hpp"

#include <algorithm>
#include <ctime>
#include <system_error>
#include <vector>

#include "database/place.hpp"
#include "support/console.hpp"
#include "support/file_io.hpp"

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

// Copies a side file of the database beside the backup when the database has one.
void copy_side_file(const fs::path& db_path, const fs::path& target, std::string_view extension,
                    std::string_view copied_line, std::string_view failed_prefix) {
  const fs::path source = side_file_path(db_path, extension);
  if (!entry_exists(source)) return;
  std::error_code ec;
  fs::copy_file(source, side_file_path(target, extension), fs::copy_options::overwrite_existing, ec);
  if (ec)
    console::err(std::string(failed_prefix) + files::os_error_text(ec));
  else
    console::out(copied_line);
}

void remove_side_file(const fs::path& backup, std::string_view extension) {
  const fs::path side = side_file_path(backup, extension);
  if (!entry_exists(side)) return;
  (void)files::remove_file(side);
}

}  // namespace

std::string backup_file_name(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &local);
  return std::string(kBackupPrefix) + std::string(stamp, n) + ".db";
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
    remove_side_file(old, kWalExtension);
    remove_side_file(old, kShmExtension);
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
  std::error_code ec;
  fs::copy_file(*db_path, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected("Backup fehlgeschlagen: " + files::os_error_text(ec));
  console::out("✅ Backup erstellt: " + name);

  copy_side_file(*db_path, target, kWalExtension, "  ↳ WAL-Datei mitkopiert",
                 "⚠️ Konnte WAL-Datei nicht kopieren: ");
  copy_side_file(*db_path, target, kShmExtension, "  ↳ SHM-Datei mitkopiert",
                 "⚠️ Konnte SHM-Datei nicht kopieren: ");

  clean_up_backups(*folder);
  return name;
}

}  // namespace velmora::database
