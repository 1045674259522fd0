#pragma once
// Whether a table (a virtual table included) exists; any failure of the probe counts as absent.
#include <string_view>

#include "support/sqlite.hpp"

namespace velmora::database {

// `name` is always one of the program's own table names, never outside input.
bool table_exists(velmora::sql::Connection& conn, std::string_view name);

}  // namespace velmora::database
