#pragma once
// The maintenance commands: import of the legacy spool list, a backup on demand, and where the
// backups are. Each answers one text or an error text.
#include <expected>
#include <string>

#include "support/app_handle.hpp"

namespace velmora::commands {

using TextResult = std::expected<std::string, std::string>;

// Imports "spools.json" of the local data folder into an empty spool table, then renames it to
// "spools.json.bak". Skipping (table not empty, no file) is a success with its own text.
TextResult manual_migrate_json(const AppHandle& app);

// Backs the database up now; answers the new backup's file name.
TextResult create_manual_backup(const AppHandle& app);

// The backup folder's path (created when missing).
TextResult get_backup_dir_path(const AppHandle& app);

}  // namespace velmora::commands
