/*
 * Refills the full-text table from the catalogue. An absent table ends the call early. Otherwise
 * the clear, the populate and the caller's hook run inside one all-or-nothing transaction, and
 * only after it returns is the new row count read and printed.
 */
#include "database/search_index.hpp"

#include <string_view>

#include "database/table_exists.hpp"
#include "support/console.hpp"
#include "support/transaction.hpp"

namespace velmora::database {

namespace {

constexpr std::string_view kClear = "DELETE FROM filament_search";
// System variants that are neither customised nor deprecated, under products that are not
// deprecated; the product's system flag decides, not the variant's.
constexpr std::string_view kPopulate =
    "INSERT INTO filament_search (product_id, variant_id, manufacturer, product_name, material, "
    "diameter, variant_label, color_name_en, color_name_de, product_key, variant_key, "
    "product_code) "
    "SELECT p.id, v.id, p.manufacturer, p.product_name, p.material, CAST(p.diameter AS TEXT), "
    "v.variant_label, v.color_name_en, v.color_name_de, p.product_seed_key, v.variant_seed_key, "
    "v.product_code "
    "FROM filament_variants v "
    "JOIN filament_products p ON v.product_id = p.id "
    "WHERE p.is_system = 1 AND v.is_customized = 0 AND p.deprecated = 0 AND v.deprecated = 0";
constexpr std::string_view kCount = "SELECT COUNT(*) FROM filament_search";

// Counts the index rows for the closing message only. A failed prepare, step or read gives 0
// instead of an error, because the rebuild has already been committed by then.
std::int64_t count_entries(velmora::sql::Connection& conn) {
  auto stmt = conn.prepare(kCount);
  if (!stmt) return 0;
  auto row = stmt->step();
  if (!row || !*row) return 0;
  return stmt->get_i64(0).value_or(0);
}

}  // namespace

std::expected<void, std::string> rebuild_search_index(velmora::sql::Connection& conn,
                                                      const std::function<void()>& on_success) {
  // The hook still runs here, so a caller that records its work does so whether or not the engine
  // offers the full-text table.
  if (!table_exists(conn, "filament_search")) {
    if (on_success) on_success();
    return {};
  }
  console::out("🔄 Rebuilding search index...");
  // Readers see the old index or the new one, never half of it.
  auto refilled = velmora::sql::all_or_nothing_unchecked(
      conn, [&]() -> std::expected<void, std::string> {
        // Clearing first means every row after the insert comes from this rebuild. A failure at
        // either step returns an error, and the transaction then undoes the delete as well.
        if (!conn.execute_batch(kClear)) return std::unexpected("Clear search index failed");
        if (!conn.execute_batch(kPopulate)) return std::unexpected("Populate search index failed");
        if (on_success) on_success();
        return {};
      });
  if (!refilled) return refilled;
  console::out("✅ Search index rebuilt: " + std::to_string(count_entries(conn)) + " entries");
  return {};
}

}  // namespace velmora::database
