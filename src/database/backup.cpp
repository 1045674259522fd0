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
// Copies of a database that SQLite finds damaged: named so that the clean-up never counts them.
constexpr std::string_view kDamagedPrefix = "velmora-defekt-";

// What the check found wrong with a copy: the engine's text, and whether the copy is damaged
// (rather than not checked at all, for a lock or an I/O error).
struct Unsound {
  std::string error;
  bool damaged = false;
};

Unsound unsound(const sql::Connection& conn, std::string error) {
  return {std::move(error), reports_damage(conn)};
}

// A copy that SQLite does not find sound must never count as a backup: it would push a sound one
// out of the five kept.
std::expected<void, Unsound> check_copy(const fs::path& copy) {
  auto conn = sql::Connection::open(copy, sql::OpenMode::ReadOnly);
  if (!conn) return std::unexpected(Unsound{conn.error(), false});
  auto check = conn->prepare(kQuickCheck);
  if (!check) return std::unexpected(unsound(*conn, check.error()));
  auto row = check->step();
  if (!row) return std::unexpected(unsound(*conn, row.error()));
  if (!*row || check->get_text(0).value_or("") != "ok")
    return std::unexpected(Unsound{std::string(sqlite3_errstr(SQLITE_CORRUPT)), true});
  return {};
}

// "<prefix>YYYY-MM-DD_HHMMSS.db", exactly.
bool is_stamped_name(std::string_view name, std::string_view prefix) {
  constexpr std::string_view kExtension = ".db";
  if (!name.starts_with(prefix) || !name.ends_with(kExtension) ||
      name.size() < prefix.size() + kExtension.size())
    return false;
  name.remove_prefix(prefix.size());
  name.remove_suffix(kExtension.size());
  return is_local_time_stamp(name);
}

// The damaged copies this program makes; a user's own file of a like name is never one of them.
bool is_damaged_copy_name(std::string_view name) { return is_stamped_name(name, kDamagedPrefix); }

// A backup this program made, named by its time.
bool is_timed_backup_name(std::string_view name) { return is_stamped_name(name, kBackupPrefix); }

// Of the damaged copies in `folder`, the oldest (made before anything touched the damaged file,
// the one most worth having) and `newest`, the copy just made, stay; the others go with their
// side files, so that start after start on the same damaged file cannot fill the disk.
void remove_middle_damaged_copies(const fs::path& folder, const fs::path& newest) {
  auto copies = files::entries_named(folder, is_damaged_copy_name);
  std::erase_if(copies, [&](const fs::path& p) { return p.filename() == newest.filename(); });
  if (copies.empty()) return;
  std::sort(copies.begin(), copies.end());
  for (auto older = copies.begin() + 1; older != copies.end(); ++older) {
    if (const std::error_code failed = files::remove_file(*older)) continue;  // its sides stay
    for (auto extension : {kWalExtension, kShmExtension, kJournalExtension})
      files::remove_quietly(side_file_path(*older, extension));
  }
}

// The copy of a damaged database is the one most worth having before a migration touches it: it
// is kept, as "velmora-defekt-<time>.db", never under a backup's name.
std::string keep_damaged_copy(Part& part, const fs::path& db_path, const fs::path& folder,
                              std::chrono::system_clock::time_point now, const std::string& why) {
  const fs::path kept = folder / (std::string(kDamagedPrefix) + local_time_stamp(now) + ".db");
  if (auto ec = part.move_into_place(kept, db_path))
    return "Backup fehlgeschlagen: " + files::os_error_text(ec);
  remove_middle_damaged_copies(folder, kept);
  return "Backup fehlgeschlagen: Datenbank ist beschädigt (" + why +
         "), Kopie abgelegt unter: " + utf8::lossy(kept.string());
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
  remove_stale_parts(*folder, is_timed_backup_name);

  const std::string name = backup_file_name(now);
  const fs::path target = *folder / name;
  // Each backup writes a file of its own; two of the same second both succeed, the later one
  // replacing the earlier, complete copy under the shared name. The copy is complete in its one
  // file: the database's side files are never copied beside it, where SQLite would replay them.
  auto part = Part::create(target);
  if (!part) return std::unexpected("Backup fehlgeschlagen: " + part.error());
  if (auto copied = copy_database(*db_path, part->path(), part->fd()); !copied) {
    if (!copied.error().damaged)
      return std::unexpected("Backup fehlgeschlagen: " + copied.error().error);
    // SQLite cannot read it at all (not a database, say): its bytes are kept as they lie.
    if (auto raw = copy_file_as_it_lies(*db_path, part->fd()); !raw)
      return std::unexpected("Backup fehlgeschlagen: " + raw.error());
    return std::unexpected(keep_damaged_copy(*part, *db_path, *folder, now, copied.error().error));
  }
  if (auto sound = check_copy(part->path()); !sound) {
    if (!sound.error().damaged)
      return std::unexpected("Backup fehlgeschlagen: " + sound.error().error);
    return std::unexpected(keep_damaged_copy(*part, *db_path, *folder, now, sound.error().error));
  }
  // A backup of the same second is replaced: its side files go, lest SQLite replay them onto
  // the new copy.
  if (auto ec = part->move_into_place(target, *db_path))
    return std::unexpected("Backup fehlgeschlagen: " + files::os_error_text(ec));
  console::out("✅ Backup erstellt: " + name);

  clean_up_backups(*folder, target);
  return name;
}

}  // namespace velmora::database
