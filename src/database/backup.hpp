#pragma once
// Time-stamped copies of the database file in the backup folder, of which the five newest stay.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/app_handle.hpp"

namespace velmora::database {

// How many backups the clean-up keeps.
inline constexpr std::size_t kBackupsKept = 5;

// Copies the database file, as its last committed state and complete in its one file, into the
// backup folder under "velmora_%Y-%m-%d_%H%M%S.db" in local time, then removes the oldest backups
// beyond five. A copy that fails "PRAGMA quick_check" is no backup, nor is a file SQLite cannot
// read at all: a damaged database's copy (for a file that is no database, its bytes as they lie)
// is kept as "velmora-defekt-%Y-%m-%d_%H%M%S.db", of which the oldest and the newest stay, and the
// error says where.
// Yields the new backup's file name (not its path). `reason` only appears in the first line.
std::expected<std::string, std::string> create_backup(const AppHandle& app, std::string_view reason);

// The same with the moment of the backup given, so that a caller can fix the file name.
std::expected<std::string, std::string> create_backup(const AppHandle& app, std::string_view reason,
                                                      std::chrono::system_clock::time_point now);

// "velmora_" + local time as "%Y-%m-%d_%H%M%S" + ".db".
std::string backup_file_name(std::chrono::system_clock::time_point when);

// Deletes the oldest backups of `folder` (by name) beyond the five newest, with their side files.
// `spared`, the backup just made, is never deleted: the surplus comes from the others.
// Never fails: every problem is a warning on standard error.
void clean_up_backups(const std::filesystem::path& folder,
                      const std::filesystem::path& spared = {});

}  // namespace velmora::database
