/*
 * Counts the sqlite_master rows of type table with the given name; a failed prepare, step or read
 * returns false, as does a count of zero.
 */
#include "database/table_exists.hpp"

#include <string>

namespace velmora::database {

bool table_exists(velmora::sql::Connection& conn, std::string_view name) {
  const std::string probe =
      "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='" + std::string(name) + "'";
  auto stmt = conn.prepare(probe);
  if (!stmt) return false;
  auto row = stmt->step();
  if (!row || !*row) return false;
  auto count = stmt->get_i32(0);
  return count && *count > 0;
}

}  // namespace velmora::database
