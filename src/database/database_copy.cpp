#include "database/database_copy.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <memory>

#include "database/place.hpp"
#include "support/file_io.hpp"
#include "support/sqlite.hpp"

namespace velmora::database {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPartSuffix = ".part";
// What SQLite appends to a database's name for its side files.
constexpr std::string_view kSqliteSideSuffixes[] = {"-journal", "-wal", "-shm"};

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path longer = path;
  longer += std::string(suffix);
  return longer;
}

bool names_a_database_file(std::string_view name) {
  return name.ends_with(".db") || name.ends_with(".db-wal") || name.ends_with(".db-shm");
}

// A part file is "<base>.<tag>.part", where the base is a database or one of its side files and
// the tag tells writers apart (earlier versions wrote "<base>.part" and "<base>.<pid>-<n>.part").
bool is_part_name(std::string_view name) {
  if (!name.ends_with(kPartSuffix)) return false;
  name.remove_suffix(kPartSuffix.size());
  if (names_a_database_file(name)) return true;
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && names_a_database_file(name.substr(0, dot));
}

// The side files SQLite may have made for a part.
std::vector<fs::path> sqlite_side_files_of(const fs::path& part) {
  std::vector<fs::path> sides;
  for (auto side : kSqliteSideSuffixes) sides.push_back(with_suffix(part, side));
  return sides;
}

}  // namespace

std::expected<Part, std::string> Part::create(const fs::path& target) {
  // Only its writer reads a part until it takes the source's permission bits.
  auto file = files::HeldFile::create(target, ".", kPartSuffix, 0600);
  if (!file) return std::unexpected(files::os_error_text(file.error()));
  return Part(std::move(*file));
}

Part::~Part() {
  if (file_.fd() < 0 || file_.renamed()) return;
  for (const auto& side : sqlite_side_files_of(path())) files::remove_quietly(side);
}

std::error_code Part::move_into_place(const fs::path& target, const fs::path& source) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0 || ::fchmod(fd(), st.st_mode & 07777) != 0)
    return {errno, std::generic_category()};
  for (auto extension : {kWalExtension, kShmExtension, kJournalExtension})
    files::remove_quietly(side_file_path(target, extension));
  // A reader of a copy in write-ahead-log mode leaves an empty "-wal" and a "-shm" under the
  // part's name; nothing would ever remove them there.
  for (const auto& side : sqlite_side_files_of(path())) files::remove_quietly(side);
  return file_.rename_to(target);
}

void remove_stale_parts(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    const std::string name = entry.filename().string();
    if (!name.starts_with(prefix)) continue;
    if (is_part_name(name)) {
      (void)files::remove_if_free(entry, sqlite_side_files_of(entry));
      continue;
    }
    // A side file SQLite made for a part lives while its part is held.
    for (auto side : kSqliteSideSuffixes) {
      if (!name.ends_with(side)) continue;
      const std::string base = name.substr(0, name.size() - side.size());
      if (!is_part_name(base)) break;
      const fs::path part = folder / base;
      if (!entry_exists(part) || files::hold_of(part) == files::Hold::Free)
        files::remove_quietly(entry);
      break;
    }
  }
}

std::expected<void, std::string> copy_database(const fs::path& source, const fs::path& part,
                                               int /*part_fd*/) {
  // Read and write, so that a hot journal is rolled back before the copy reads the file.
  auto from = open_existing_database(source);
  if (!from) return std::unexpected(from.error());
  auto to = sql::Connection::open(part, sql::OpenMode::ReadWriteCreate);
  if (!to) return std::unexpected(to.error());
  std::unique_ptr<sqlite3_backup, decltype(&sqlite3_backup_finish)> backup(
      sqlite3_backup_init(to->handle(), "main", from->handle(), "main"), &sqlite3_backup_finish);
  if (!backup) return std::unexpected(to->last_error());
  // One step: the source stays read-locked for the whole copy, so no commit lands half-way.
  const int stepped = sqlite3_backup_step(backup.get(), -1);
  const int finished = sqlite3_backup_finish(backup.release());
  if (stepped != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errstr(stepped)));
  if (finished != SQLITE_OK) return std::unexpected(std::string(sqlite3_errstr(finished)));
  return {};
}

}  // namespace velmora::database
