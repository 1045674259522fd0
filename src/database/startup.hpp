#pragma once
// The database start-up: brings the database file to the current schema at every start of the
// program, backing up an older database first. Which steps do real work is decided by probing the
// schema; each step that finds nothing to do is cheap, so the whole sequence runs every time.
#include <expected>
#include <string>

#include "support/app_handle.hpp"
#include "support/sqlite.hpp"

namespace velmora::database {

// Place, version check and automatic backup, base tables, migrations "v2" to "v5", the catalogue
// steps and the version write, in that order. Progress on standard output, warnings on standard
// error; the first failure that stops the sequence is returned.
std::expected<void, std::string> init_database(const AppHandle& app);

// Migration "v4": creates the full-text table when the engine has FTS5 and the table is missing.
// A missing FTS5 module is only reported; only a failed creation of the table is an error.
std::expected<void, std::string> migrate_search_table(velmora::sql::Connection& conn);

}  // namespace velmora::database
