/*
 * Reads templates for the list and search commands. Both use one shared 15-column select list that
 * template_from_row decodes by position. The list walks every non-deprecated variant together with
 * its product. The search runs a user query and then a system query, full-text when
 * filament_search exists and substring otherwise, and leaves out of the second query's rows any id
 * the first one listed.
 */
#include "database/templates.hpp"

#include <unordered_set>

#include "database/keys.hpp"
#include "database/place.hpp"
#include "database/table_exists.hpp"
#include "records/colors.hpp"

namespace velmora::database {

namespace {

using records::TemplateListItem;
using velmora::sql::Statement;

// Column positions 0 to 14 are fixed by template_from_row. Variant weights fall back to the
// product defaults, and a NULL code, colour list or flag becomes '' or 0.
#define VELMORA_TEMPLATE_COLUMNS                                                        \
  "SELECT v.id, p.manufacturer, p.product_name, v.color_name_en, v.color_name_de, "     \
  "v.color_hex, COALESCE(v.product_code, '') AS product_code, p.material, p.diameter, " \
  "COALESCE(v.empty_weight, p.default_empty_weight) AS empty_weight, "                  \
  "COALESCE(v.initial_weight, p.default_initial_weight) AS initial_weight, v.price, "   \
  "COALESCE(v.is_system, 0) AS is_system, COALESCE(v.deprecated, 0) AS deprecated, "    \
  "COALESCE(v.colors, '') AS colors\n"
// Every column is compared with the same ?1, so one bound pattern serves all seven.
#define VELMORA_TEMPLATE_MATCHES                                                      \
  "AND (p.manufacturer LIKE ?1 OR p.product_name LIKE ?1 OR p.material LIKE ?1 OR "   \
  "v.variant_label LIKE ?1 OR v.color_name_en LIKE ?1 OR v.color_name_de LIKE ?1 OR " \
  "v.product_code LIKE ?1)\n"
#define VELMORA_TEMPLATE_ORDER "ORDER BY p.manufacturer, p.product_name, v.color_name_en\n"

// COALESCE here counts a NULL deprecated as not deprecated, while the search queries test
// v.deprecated = 0 directly.
constexpr std::string_view kListQuery = VELMORA_TEMPLATE_COLUMNS
    "FROM filament_variants v\n"
    "JOIN filament_products p ON p.id = v.product_id\n"
    "WHERE COALESCE(v.deprecated, 0) = 0\n" VELMORA_TEMPLATE_ORDER;

// User templates: variants of user products, and system variants the user has customised.
constexpr std::string_view kUserQuery = VELMORA_TEMPLATE_COLUMNS
    "FROM filament_variants v\n"
    "JOIN filament_products p ON v.product_id = p.id\n"
    "WHERE v.deprecated = 0\n"
    "AND (p.is_system = 0 OR v.is_customized = 1)\n" VELMORA_TEMPLATE_MATCHES
        VELMORA_TEMPLATE_ORDER;

// Takes whatever rows the index matches, without testing is_system or is_customized; the skip set
// drops the ids the user query already returned.
constexpr std::string_view kFullTextQuery = VELMORA_TEMPLATE_COLUMNS
    "FROM filament_search s\n"
    "JOIN filament_variants v ON s.variant_id = v.id\n"
    "JOIN filament_products p ON s.product_id = p.id\n"
    // The match names the table's hidden column: SQLite does not resolve the alias alone there.
    "WHERE s.filament_search MATCH ?\n"
    "AND v.deprecated = 0\n" VELMORA_TEMPLATE_ORDER;

// System variants that are not customised, which never overlap with what the user query returns.
constexpr std::string_view kSubstringQuery = VELMORA_TEMPLATE_COLUMNS
    "FROM filament_variants v\n"
    "JOIN filament_products p ON v.product_id = p.id\n"
    "WHERE v.deprecated = 0\n"
    "AND p.is_system = 1\n"
    "AND v.is_customized = 0\n" VELMORA_TEMPLATE_MATCHES VELMORA_TEMPLATE_ORDER;

#undef VELMORA_TEMPLATE_COLUMNS
#undef VELMORA_TEMPLATE_MATCHES
#undef VELMORA_TEMPLATE_ORDER

// Runs a prepared search query and appends the rows it can read, leaving out ids in `skip`.
// A row that cannot be read is passed over; a failing step (such as an invalid full-text
// expression) ends the rows quietly.
void collect(Statement& stmt, TemplateList& into, const std::unordered_set<std::int64_t>* skip,
             std::unordered_set<std::int64_t>* seen) {
  for (;;) {
    auto more = stmt.step();
    if (!more || !*more) return;
    auto item = template_from_row(stmt);
    if (!item) continue;
    // skip removes rows that an earlier query already listed; seen records the ids that this query
    // adds.
    if (skip && skip->contains(item->id)) continue;
    if (seen) seen->insert(item->id);
    into.push_back(std::move(*item));
  }
}

}  // namespace

std::expected<TemplateListItem, std::string> template_from_row(const Statement& row) {
  TemplateListItem t;
  std::string error;
  // Keeps the first failure; later columns are then not taken.
  auto take = [&error](auto result, auto& target) {
    if (!error.empty()) return;
    if (result) {
      target = std::move(*result);
    } else {
      error = result.error();
    }
  };
  std::string colors;
  std::int32_t is_system = 0;
  std::int32_t deprecated = 0;
  // Colours are taken first, so a bad colours column is the error reported even when other columns
  // fail too.
  take(row.get_text(14), colors);
  take(row.get_i64(0), t.id);
  take(row.get_text(1), t.manufacturer);
  take(row.get_text(2), t.name);
  take(row.get_text(3), t.color_name_en);
  take(row.get_text(4), t.color_name_de);
  take(row.get_text(5), t.color);
  take(row.get_text(6), t.color_code);
  take(row.get_text(7), t.material);
  take(row.get_f64(8), t.diameter);
  take(row.get_i64(9), t.empty_weight);
  take(row.get_i64(10), t.initial_weight);
  // The price may be NULL, which leaves an empty optional.
  take(row.get_opt_f64(11), t.price);
  take(row.get_i32(12), is_system);
  take(row.get_i32(13), deprecated);
  if (!error.empty()) return std::unexpected(error);
  t.colors = records::colors_from_text(colors);
  // Only exactly 1 counts as true; any other value reads as false.
  t.is_system = is_system == 1;
  t.deprecated = deprecated == 1;
  return t;
}

std::expected<void, std::string> for_each_custom_template(const AppHandle& app,
                                                          const TemplateVisitor& visit) {
  auto conn = open_command_connection(app);
  if (!conn) return std::unexpected(conn.error());
  auto stmt = conn->prepare(kListQuery);
  if (!stmt) return std::unexpected(stmt.error());
  for (;;) {
    auto more = stmt->step();
    // Unlike collect, a failed step here fails the whole call.
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    auto item = template_from_row(*stmt);
    if (!item) return std::unexpected(item.error());
    visit(*item);
  }
}

std::expected<TemplateList, std::string> search_custom_templates(
    const AppHandle& app, std::string_view query, std::optional<std::int64_t> limit) {
  auto conn = open_command_connection(app);
  if (!conn) return std::unexpected(conn.error());
  const bool full_text = table_exists(*conn, "filament_search");
  // The limit clause is appended to each query, so a limit of 10 gives at most 20 items in all.
  const std::string limit_clause = limit ? "LIMIT " + std::to_string(*limit) : std::string();
  // A blank query returns before any search statement is prepared.
  if (trim_whitespace(query).empty()) return TemplateList{};

  // Nothing in the search text is escaped: its "%" and "_" work as wildcards.
  const std::string pattern = "%" + std::string(query) + "%";
  TemplateList items;
  std::unordered_set<std::int64_t> listed;

  auto user = conn->prepare(std::string(kUserQuery) + limit_clause);
  if (!user) return std::unexpected(user.error());
  if (auto bound = user->bind(1, pattern); !bound) return std::unexpected(bound.error());
  // User rows come first in the result, in the shared ORDER BY.
  collect(*user, items, nullptr, &listed);

  auto system =
      conn->prepare(std::string(full_text ? kFullTextQuery : kSubstringQuery) + limit_clause);
  if (!system) return std::unexpected(system.error());
  // The full-text query gets the search text exactly as received.
  auto bound = full_text ? system->bind(1, query) : system->bind(1, pattern);
  if (!bound) return std::unexpected(bound.error());
  // System rows already listed as user rows are skipped, so no id appears twice.
  collect(*system, items, &listed, nullptr);
  return items;
}

}  // namespace velmora::database
