#pragma once
// Where the database lives and how it is opened: the local data folder, the database file,
// the backup folder, the one-time copy of a former roaming database, and the connections.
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
// local one holds no tables of its own.
VoidResult ensure_local_db(const AppHandle& app);

// A new read-write connection; the file is created, empty, when missing.
sql::Result<sql::Connection> open_database(const std::filesystem::path& path);

// What every command that uses the database does first: ensure_local_db, get_db_path,
// open_database. The first error text is the command's failure.
sql::Result<sql::Connection> open_command_connection(const AppHandle& app);

// True when the entry's metadata can be read (an unreadable entry counts as missing).
bool entry_exists(const std::filesystem::path& path);

// The database path with its extension replaced by `extension` ("db-wal" or "db-shm").
std::filesystem::path side_file_path(const std::filesystem::path& db_path,
                                     std::string_view extension);

inline constexpr std::string_view kWalExtension = "db-wal";
inline constexpr std::string_view kShmExtension = "db-shm";

}  // namespace velmora::database
