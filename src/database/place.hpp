#pragma once
// Where the database lives and how it is opened: the local data folder, the database file,
// the backup folder, the one-time copy of a former roaming database, and the connections.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/app_handle.hpp"
#include "support/sqlite.hpp"

namespace velmora::database {

using VoidResult = std::expected<void, std::string>;

inline constexpr const char* kDbFileName = "velmora.db";
inline constexpr const char* kBackupDirName = "backups";

// The local data folder, created when missing.
PathResult get_app_local_dir(const AppHandle& app);
// "velmora.db" in the local data folder; the file itself is neither tested nor created.
PathResult get_db_path(const AppHandle& app);
// "backups" in the local data folder, created when missing.
PathResult get_backup_dir(const AppHandle& app);
// Makes sure the roaming data folder exists and copies a former roaming database over when the
// local one holds no tables of its own and the roaming one does. The copy is the roaming
// database's last committed state, renamed into place only when complete; until then the local
// folder stays as it was. While another process makes the copy, the call waits for it up to
// `copy_wait`, then fails and copies nothing.
inline constexpr std::chrono::seconds kRoamingCopyWait{60};
VoidResult ensure_local_db(const AppHandle& app);
VoidResult ensure_local_db(const AppHandle& app, std::chrono::milliseconds copy_wait);

// A new read-write connection; the file is created, empty, when missing.
sql::Result<sql::Connection> open_database(const std::filesystem::path& path);

// A new read-write connection to a file that exists; a missing file is an error, not created.
sql::Result<sql::Connection> open_existing_database(const std::filesystem::path& path);

// What every command that uses the database does first: ensure_local_db, get_db_path,
// open_database. The first error text is the command's failure.
sql::Result<sql::Connection> open_command_connection(const AppHandle& app);

// Whether the last failure on the connection says the file is damaged: not a database, or
// malformed.
bool reports_damage(const sql::Connection& conn);

// True when the entry's metadata can be read (an unreadable entry counts as missing).
bool entry_exists(const std::filesystem::path& path);

// The database path with its extension replaced by `extension` ("db-wal" or "db-shm").
std::filesystem::path side_file_path(const std::filesystem::path& db_path,
                                     std::string_view extension);

inline constexpr std::string_view kWalExtension = "db-wal";
inline constexpr std::string_view kShmExtension = "db-shm";
// The rollback journal; left "hot" by a writer that died inside a transaction.
inline constexpr std::string_view kJournalExtension = "db-journal";

// Lets SQLite roll back what a writer that died inside a transaction left in a hot "-journal".
// Read-only connections cannot do it (they fail, or see a half-written file), so this runs
// before a read-only look at an existing database file: one read-write connection that reads
// the schema. Any failure is left to the look that follows.
void recover_hot_journal(const std::filesystem::path& db_path);

// The local time as "%Y-%m-%d_%H%M%S", as in the names of backups and of files kept aside.
std::string local_time_stamp(std::chrono::system_clock::time_point when);
// Whether `text` has that form: "YYYY-MM-DD_HHMMSS", digits where the time's digits stand.
bool is_local_time_stamp(std::string_view text);

}  // namespace velmora::database
