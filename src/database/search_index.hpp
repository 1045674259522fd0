#pragma once
// The full-text index over the system catalogue (`filament_search`): refilled from the catalogue
// in one transaction, so other readers never see it half-filled.
#include <expected>
#include <functional>
#include <string>

#include "support/sqlite.hpp"

namespace velmora::database {

// Nothing to do (and nothing printed) when the engine has no full-text table here. Fails with
// "Clear search index failed" or "Populate search index failed", after rolling back.
// `on_success` runs once the index is filled, inside the rebuild's transaction, so that what it
// writes (the caller records which bundle the index was built for) shares the index's one
// commit; without a full-text table it runs at once.
std::expected<void, std::string> rebuild_search_index(velmora::sql::Connection& conn,
                                                      const std::function<void()>& on_success = {});

}  // namespace velmora::database
