#pragma once
// The catalogue steps of the database start-up: decide from the seed files' fingerprint whether
// the catalogue must be synchronised and the search index rebuilt, and do so.
#include <expected>
#include <string>

#include "support/app_handle.hpp"
#include "support/sqlite.hpp"

namespace velmora::database {

std::expected<void, std::string> catalogue_steps(velmora::sql::Connection& conn,
                                                 const velmora::AppHandle& app);

}  // namespace velmora::database
