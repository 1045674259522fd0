#pragma once
// The full-text index over the system catalogue (`filament_search`): refilled from the catalogue
// in one transaction, so other readers never see it half-filled.
#include <expected>
#include <string>

#include "support/sqlite.hpp"

namespace velmora::database {

// Nothing to do (and nothing printed) when the engine has no full-text table here. Fails with
// "Clear search index failed" or "Populate search index failed", after rolling back.
std::expected<void, std::string> rebuild_search_index(velmora::sql::Connection& conn);

}  // namespace velmora::database
