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

// A target's name, or that of one of its side files.
bool is_target_or_side(std::string_view name,
                       const std::function<bool(std::string_view)>& is_target) {
  if (is_target(name)) return true;
  for (std::string_view side : {"-wal", "-shm"})
    if (name.ends_with(side) && is_target(name.substr(0, name.size() - side.size()))) return true;
  return false;
}

// "<base>.<tag>.part", "<base>.part" or "<base>.<pid>-<n>.part", for a base `is_target` accepts.
bool is_part_name(std::string_view name, const std::function<bool(std::string_view)>& is_target) {
  if (!name.ends_with(kPartSuffix)) return false;
  name.remove_suffix(kPartSuffix.size());
  if (is_target_or_side(name, is_target)) return true;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view tag = name.substr(dot + 1);
  return files::HeldFile::is_tag(tag) && is_target_or_side(name.substr(0, dot), is_target);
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

std::error_code Part::move_into_place(const fs::path& target, const fs::path& source,
                                      mode_t added) {
  if (auto ec = files::take_mode(fd(), source, added)) return ec;
  for (auto extension : {kWalExtension, kShmExtension, kJournalExtension})
    files::remove_quietly(side_file_path(target, extension));
  // A reader of a copy in write-ahead-log mode leaves an empty "-wal" and a "-shm" under the
  // part's name; nothing would ever remove them there.
  for (const auto& side : sqlite_side_files_of(path())) files::remove_quietly(side);
  if (auto ec = file_.rename_to(target)) return ec;
  files::sync_folder(target.parent_path());
  return {};
}

void remove_stale_parts(const fs::path& folder,
                        const std::function<bool(std::string_view)>& is_target) {
  // The part a side file SQLite made belongs to, or nothing.
  const auto part_of_side = [&](std::string_view name) -> std::string_view {
    for (std::string_view side : kSqliteSideSuffixes)
      if (name.ends_with(side) &&
          is_part_name(name.substr(0, name.size() - side.size()), is_target))
        return name.substr(0, name.size() - side.size());
    return {};
  };
  const auto ours = [&](std::string_view name) {
    return is_part_name(name, is_target) || !part_of_side(name).empty();
  };
  for (const auto& entry : files::entries_named(folder, ours)) {
    const std::string name = entry.filename().string();
    if (is_part_name(name, is_target)) {
      (void)files::remove_if_free(entry, sqlite_side_files_of(entry));
      continue;
    }
    // A side file SQLite made for a part lives while its part is held.
    const fs::path part = folder / std::string(part_of_side(name));
    if (!entry_exists(part) || files::hold_of(part) == files::Hold::Free)
      files::remove_quietly(entry);
  }
}

namespace {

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
std::expected<void, CopyFailure> copy_committed_state(const fs::path& source,
                                                      const fs::path& part, int part_fd) {
  // The descriptor of the source that the bytes are copied from. Closing any descriptor of a
  // file drops every POSIX lock the process holds on it, those of SQLite's connections included:
  // declared first, it closes only once the copy's connection has ended its read transaction and
  // closed (and no other connection of the program is open on a file while it is copied).
  files::Descriptor file;
  // Read and write, so that a hot journal is rolled back before anything is read.
  auto from = open_existing_database(source);
  if (!from) return std::unexpected(CopyFailure{from.error()});
  // The read transaction's shared lock keeps every writer from committing until it ends. The
  // schema version lies in the header, so a database damaged inside is still read and copied.
  if (auto begun = from->execute_batch("BEGIN; PRAGMA schema_version"); !begun)
    return std::unexpected(CopyFailure{begun.error(), reports_damage(*from)});
  const auto header = read_header(*from);
  if (!header) return std::unexpected(CopyFailure{header.error()});
  // In write-ahead-log mode the file alone is not the committed state: its log holds the rest
  // (SQLite also reads a "-wal" it finds beside a file whose header says otherwise). An empty
  // file is an empty database, to which SQLite's own copy gives a header.
  std::error_code ec;
  const bool log_beside = fs::exists(with_suffix(source, "-wal"), ec) || ec;
  std::expected<void, std::string> copied;
  if (header->wal || log_beside || header->database_bytes == 0) {
    copied = copy_online(*from, part);
  } else {
    file.reset(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return std::unexpected(CopyFailure{files::os_error_text(errno)});
    copied = copy_bytes(file.fd(), part_fd, header->database_bytes);
  }
  const bool damaged = !copied && reports_damage(*from);
  (void)from->execute_batch("COMMIT");
  if (!copied) return std::unexpected(CopyFailure{copied.error(), damaged});
  return {};
}

}  // namespace

std::expected<void, CopyFailure> copy_database(const fs::path& source, const fs::path& part,
                                               int part_fd) {
  // The read transaction has ended by now: writers need not wait while the part reaches the disk.
  if (auto copied = copy_committed_state(source, part, part_fd); !copied) return copied;
  if (::fdatasync(part_fd) != 0) return std::unexpected(CopyFailure{files::os_error_text(errno)});
  return {};
}

std::expected<void, std::string> copy_file_as_it_lies(const fs::path& source, int part_fd) {
  const files::Descriptor file{::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  struct stat st {};
  if (!file || ::fstat(file.fd(), &st) != 0) return std::unexpected(files::os_error_text(errno));
  if (auto copied = copy_bytes(file.fd(), part_fd, static_cast<std::uint64_t>(st.st_size)); !copied)
    return copied;
  if (::fdatasync(part_fd) != 0) return std::unexpected(files::os_error_text(errno));
  return {};
}

}  // namespace velmora::database
