#include "database/database_copy.hpp"

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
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

// A part file, or a side file SQLite made for one: "<base>.<pid>-<n>.part" with an optional
// "-journal", "-wal" or "-shm", where the base is a database or one of its side files. Earlier
// versions wrote "<base>.part", without the writer's id.
struct PartName {
  bool is_part = false;
  pid_t owner = 0;  // 0 when the name carries no process id
};

// "<pid>-<n>" as the writer's process id, or 0.
pid_t owner_in(std::string_view tag) {
  const auto dash = tag.find('-');
  if (dash == std::string_view::npos) return 0;
  pid_t pid = 0;
  unsigned long n = 0;
  const char* const mid = tag.data() + dash;
  const char* const end = tag.data() + tag.size();
  const auto [pid_end, pid_ec] = std::from_chars(tag.data(), mid, pid);
  const auto [n_end, n_ec] = std::from_chars(mid + 1, end, n);
  if (pid_ec != std::errc() || pid_end != mid || n_ec != std::errc() || n_end != end) return 0;
  return pid > 0 ? pid : 0;
}

PartName parse_part_name(std::string_view name) {
  for (auto side : kSqliteSideSuffixes)
    if (name.ends_with(side)) {
      name.remove_suffix(side.size());
      break;
    }
  if (!name.ends_with(kPartSuffix)) return {};
  name.remove_suffix(kPartSuffix.size());
  PartName part;
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) {
    if (const pid_t owner = owner_in(name.substr(dot + 1))) {
      part.owner = owner;
      name = name.substr(0, dot);
    }
  }
  part.is_part = name.ends_with(".db") || name.ends_with(".db-wal") || name.ends_with(".db-shm");
  return part;
}

bool is_running(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

fs::path part_path(const fs::path& target) {
  static std::atomic<unsigned long> counter{0};
  return with_suffix(target, "." + std::to_string(getpid()) + "-" +
                                 std::to_string(++counter) + std::string(kPartSuffix));
}

void remove_part(const fs::path& part) {
  files::remove_quietly(part);
  for (auto side : kSqliteSideSuffixes) files::remove_quietly(with_suffix(part, side));
}

void remove_stale_parts(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const PartName part = parse_part_name(name);
    if (!part.is_part || is_running(part.owner)) continue;
    files::remove_quietly(it->path());
  }
}

std::expected<void, std::string> copy_database(const fs::path& source, const fs::path& part) {
  const auto failed = [&](std::string error) {
    remove_part(part);
    return std::unexpected(std::move(error));
  };
  {
    // Read and write, so that a hot journal is rolled back before the copy reads the file.
    auto from = open_existing_database(source);
    if (!from) return failed(from.error());
    auto to = sql::Connection::open(part, sql::OpenMode::ReadWriteCreate);
    if (!to) return failed(to.error());
    std::unique_ptr<sqlite3_backup, decltype(&sqlite3_backup_finish)> backup(
        sqlite3_backup_init(to->handle(), "main", from->handle(), "main"), &sqlite3_backup_finish);
    if (!backup) return failed(to->last_error());
    // One step: the source stays read-locked for the whole copy, so no commit lands half-way.
    const int stepped = sqlite3_backup_step(backup.get(), -1);
    const int finished = sqlite3_backup_finish(backup.release());
    if (stepped != SQLITE_DONE) return failed(std::string(sqlite3_errstr(stepped)));
    if (finished != SQLITE_OK) return failed(std::string(sqlite3_errstr(finished)));
  }
  return {};
}

std::error_code move_into_place(const fs::path& part, const fs::path& target) {
  for (auto extension : {kWalExtension, kShmExtension, kJournalExtension})
    files::remove_quietly(side_file_path(target, extension));
  // A reader of a copy in write-ahead-log mode leaves an empty "-wal" and a "-shm" under the
  // part's name; nothing would ever remove them there.
  for (auto side : kSqliteSideSuffixes) files::remove_quietly(with_suffix(part, side));
  std::error_code ec;
  fs::rename(part, target, ec);
  if (ec) remove_part(part);
  return ec;
}

}  // namespace velmora::database
