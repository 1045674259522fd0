#include "database/database_copy.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "database/byte_copy.hpp"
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

namespace {

// Owns the descriptor of the source that the bytes are copied from. Closing any descriptor of a
// file drops every POSIX lock the process holds on it, those of SQLite's connections included:
// this one closes only once the copy's connection has ended its read transaction and closed
// (and no other connection of the program is open on a file while it is copied).
struct SourceFile {
  int fd = -1;
  SourceFile() = default;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  ~SourceFile() {
    if (fd >= 0) ::close(fd);
  }
};

std::uint32_t big_endian(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// What the file's first 100 bytes say, as SQLite reads them: whether the database keeps a
// write-ahead log, and how many of the file's bytes are its pages (the header's page count
// where its change counter vouches for it, else the whole file).
struct Header {
  bool wal = false;
  std::uint64_t database_bytes = 0;
};

// Read through the connection's own handle of the file, so that the online backup of a
// database in write-ahead-log mode needs no descriptor of ours at all.
std::expected<Header, std::string> read_header(sql::Connection& conn) {
  sqlite3_file* file = nullptr;
  if (const int rc = sqlite3_file_control(conn.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file);
      rc != SQLITE_OK || file == nullptr || file->pMethods == nullptr)
    return std::unexpected(std::string(sqlite3_errstr(rc != SQLITE_OK ? rc : SQLITE_ERROR)));
  sqlite3_int64 size = 0;
  if (const int rc = file->pMethods->xFileSize(file, &size); rc != SQLITE_OK)
    return std::unexpected(std::string(sqlite3_errstr(rc)));
  const auto file_size = static_cast<std::uint64_t>(size);
  unsigned char h[100] = {};
  const int rc = file->pMethods->xRead(file, h, sizeof h, 0);
  // SQLite has read this header already; a file too short to hold one is empty.
  if (rc == SQLITE_IOERR_SHORT_READ) return Header{false, file_size};
  if (rc != SQLITE_OK) return std::unexpected(std::string(sqlite3_errstr(rc)));
  std::uint64_t page_size = big_endian(h + 16, 2);
  if (page_size == 1) page_size = 65536;
  const std::uint32_t pages = big_endian(h + 28, 4);
  const bool count_valid = pages != 0 && big_endian(h + 24, 4) == big_endian(h + 92, 4);
  return Header{h[18] == 2,
                count_valid ? std::min(file_size, pages * page_size) : file_size};
}

// SQLite writes the copy page by page, in the read transaction `from` holds. The part is synced
// by the caller of this, once, like a byte copy.
std::expected<void, std::string> copy_online(sql::Connection& from, const fs::path& part) {
  auto to = sql::Connection::open(part, sql::OpenMode::ReadWriteCreate);
  if (!to) return std::unexpected(to.error());
  if (auto quick = to->execute_batch("PRAGMA synchronous = OFF"); !quick)
    return std::unexpected(quick.error());
  std::unique_ptr<sqlite3_backup, decltype(&sqlite3_backup_finish)> backup(
      sqlite3_backup_init(to->handle(), "main", from.handle(), "main"), &sqlite3_backup_finish);
  if (!backup) return std::unexpected(to->last_error());
  const int stepped = sqlite3_backup_step(backup.get(), -1);
  const int finished = sqlite3_backup_finish(backup.release());
  if (stepped != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errstr(stepped)));
  if (finished != SQLITE_OK) return std::unexpected(std::string(sqlite3_errstr(finished)));
  return {};
}

// Writes the source's last committed state into the part, unsynced.
std::expected<void, std::string> copy_committed_state(const fs::path& source,
                                                      const fs::path& part, int part_fd) {
  SourceFile file;  // declared first, so that it closes after the connection
  // Read and write, so that a hot journal is rolled back before anything is read.
  auto from = open_existing_database(source);
  if (!from) return std::unexpected(from.error());
  // The read transaction's shared lock keeps every writer from committing until it ends. The
  // schema version lies in the header, so a database damaged inside is still read and copied.
  if (auto begun = from->execute_batch("BEGIN; PRAGMA schema_version"); !begun)
    return std::unexpected(begun.error());
  const auto header = read_header(*from);
  if (!header) return std::unexpected(header.error());
  // In write-ahead-log mode the file alone is not the committed state: its log holds the rest
  // (SQLite also reads a "-wal" it finds beside a file whose header says otherwise). An empty
  // file is an empty database, to which SQLite's own copy gives a header.
  std::error_code ec;
  const bool log_beside = fs::exists(with_suffix(source, "-wal"), ec) || ec;
  std::expected<void, std::string> copied;
  if (header->wal || log_beside || header->database_bytes == 0) {
    copied = copy_online(*from, part);
  } else {
    file.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) return std::unexpected(files::os_error_text(errno));
    copied = copy_bytes(file.fd, part_fd, header->database_bytes);
  }
  (void)from->execute_batch("COMMIT");
  return copied;
}

}  // namespace

std::expected<void, std::string> copy_database(const fs::path& source, const fs::path& part,
                                               int part_fd) {
  // The read transaction has ended by now: writers need not wait while the part reaches the disk.
  if (auto copied = copy_committed_state(source, part, part_fd); !copied) return copied;
  if (::fdatasync(part_fd) != 0) return std::unexpected(files::os_error_text(errno));
  return {};
}

}  // namespace velmora::database
