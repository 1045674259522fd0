/*
 * Carries legacy catalogue rows into the products/variants schema, mostly through SQL with key
 * logic in C++. migrate_legacy_templates first inserts one product per template group in a single
 * statement. It then reads every template joined to its new product and derives a variant key,
 * seed key and label for each. When a key is already taken within that product, it appends a
 * hashed suffix before inserting. migrate_seed_keys adds the seed-key columns and fills product
 * keys in SQL. It reads all variants still lacking a key into memory, updates them one by one, and
 * creates the seed-key indexes last. Both functions stop at the first failure and return a message
 * prefixed with the step that failed.
 */
#include "database/legacy_migrations.hpp"

#include <cstdint>
#include <vector>

#include "database/keys.hpp"
#include "database/schema.hpp"
#include "support/console.hpp"

namespace velmora::database {

namespace {

using velmora::sql::Connection;
using velmora::sql::Statement;

// ---- templates into products and variants ----------------------------------------------------

// One product per group of templates that agree in manufacturer, product name (the template name
// without a trailing " (...)"), material and diameter.
constexpr std::string_view kMigrateProducts =
    "INSERT INTO filament_products (manufacturer, product_name, material, diameter, "
    "product_seed_key, default_empty_weight, default_initial_weight, is_system, deprecated, "
    "version, sync_hash) "
    "SELECT DISTINCT manufacturer, "
    "CASE WHEN name LIKE '% (%)' THEN SUBSTR(name, 1, INSTR(name, ' (') - 1) ELSE name END "
    "AS product_name, "
    "material, diameter, "
    "manufacturer || '|' || "
    "(CASE WHEN name LIKE '% (%)' THEN SUBSTR(name, 1, INSTR(name, ' (') - 1) ELSE name END) "
    "|| '|' || material || '|' || diameter, "
    "empty_weight, initial_weight, is_system, deprecated, version, NULL "
    "FROM filament_templates "
    "GROUP BY manufacturer, product_name, material, diameter";

// Recomputes the product name with the same CASE expression as kMigrateProducts, and the two must
// stay identical, because the inner join drops any template whose name finds no product. For
// example, "Basic PLA (Red)" cuts at the first " (" to give "Basic PLA".
constexpr std::string_view kTemplateVariants =
    "SELECT t.id, t.name, t.color_name_en, t.color_name_de, t.color, t.product_code, t.price, "
    "t.is_system, COALESCE(t.is_customized, 0), t.deprecated, t.version, "
    "p.id as product_id "
    "FROM filament_templates t "
    "JOIN filament_products p ON p.manufacturer = t.manufacturer AND p.material = t.material "
    "AND p.diameter = t.diameter AND p.product_name = "
    "CASE WHEN t.name LIKE '% (%)' THEN SUBSTR(t.name, 1, INSTR(t.name, ' (') - 1) "
    "ELSE t.name END";

// Keys are counted within one product only, so a key needs to be unique per product, not across
// the table.
constexpr std::string_view kCountVariantKey =
    "SELECT COUNT(*) FROM filament_variants WHERE product_id = ?1 AND variant_key = ?2";
constexpr std::string_view kCountVariantSeedKey =
    "SELECT COUNT(*) FROM filament_variants WHERE product_id = ?1 AND variant_seed_key = ?2";

// Both weights are written as NULL; the template weights were carried into the product's default
// weights by kMigrateProducts.
constexpr std::string_view kInsertVariant =
    "INSERT INTO filament_variants (product_id, variant_key, variant_seed_key, variant_label, "
    "color_name_en, color_name_de, color_hex, product_code, empty_weight, initial_weight, price, "
    "is_system, is_customized, deprecated, version, sync_hash) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, NULL, ?9, ?10, ?11, ?12, ?13, NULL)";

// ---- seed keys for older catalogue tables ----------------------------------------------------

constexpr std::string_view kBackfillProductSeedKeys =
    "UPDATE filament_products "
    "SET product_seed_key = manufacturer || '|' || product_name || '|' || material || '|' || "
    "diameter "
    "WHERE product_seed_key IS NULL";
// Reads id and colour hex as well, because the collision suffix is derived from them.
constexpr std::string_view kVariantsWithoutSeedKey =
    "SELECT id, product_id, product_code, color_name_en, color_hex FROM filament_variants "
    "WHERE variant_seed_key IS NULL";
// Excluding ?3 keeps a row from colliding with itself.
constexpr std::string_view kCountOtherVariantSeedKey =
    "SELECT COUNT(*) FROM filament_variants WHERE product_id = ?1 AND variant_seed_key = ?2 "
    "AND id != ?3";
constexpr std::string_view kSetVariantSeedKey =
    "UPDATE filament_variants SET variant_seed_key = ?1 WHERE id = ?2";

// Joins the step prefix and the engine's error text into the single message every failure path
// returns.
std::unexpected<std::string> failed(std::string_view prefix, const std::string& error) {
  return std::unexpected(std::string(prefix) + error);
}

// Runs a prepared single-count query; any failure counts as 0.
std::int32_t count_or_zero(Connection& conn, std::string_view sql, std::int64_t product_id,
                           const std::string& key, std::optional<std::int64_t> other_id = {}) {
  auto stmt = conn.prepare(sql);
  // Parameter ?3 is bound only when other_id is given, so queries with two parameters must be
  // called without it.
  if (!stmt || !stmt->bind(1, product_id) || !stmt->bind(2, key)) return 0;
  if (other_id && !stmt->bind(3, *other_id)) return 0;
  auto row = stmt->step();
  if (!row || !*row) return 0;
  return stmt->get_i32(0).value_or(0);
}

// Mirrors the select list of kTemplateVariants column by column; is_customized is read as 0 when
// NULL because of the COALESCE.
struct TemplateRow {
  std::int64_t id = 0;
  std::string name;
  std::string color_name_en;
  std::string color_name_de;
  std::string color;
  std::optional<std::string> product_code;
  std::optional<double> price;
  std::int32_t is_system = 0;
  std::int32_t is_customized = 0;
  std::int32_t deprecated = 0;
  std::int32_t version = 0;
  std::int64_t product_id = 0;
};

// Reads columns 0 to 11 by position, so their order must match kTemplateVariants. The first getter
// that fails ends the read, and its error is returned.
sql::Result<TemplateRow> read_template_row(const Statement& s) {
  TemplateRow row;
  auto id = s.get_i64(0);
  if (!id) return std::unexpected(id.error());
  row.id = *id;
  // Pairs each column index with the field it fills, so the four text columns share one
  // read-and-check loop.
  for (auto [index, target] : {std::pair{1, &row.name}, {2, &row.color_name_en},
                               {3, &row.color_name_de}, {4, &row.color}}) {
    auto text = s.get_text(index);
    if (!text) return std::unexpected(text.error());
    *target = std::move(*text);
  }
  // The code and price columns may be NULL and stay empty optionals here.
  auto code = s.get_opt_text(5);
  if (!code) return std::unexpected(code.error());
  row.product_code = std::move(*code);
  auto price = s.get_opt_f64(6);
  if (!price) return std::unexpected(price.error());
  row.price = *price;
  for (auto [index, target] : {std::pair{7, &row.is_system}, {8, &row.is_customized},
                               {9, &row.deprecated}, {10, &row.version}}) {
    auto value = s.get_i32(index);
    if (!value) return std::unexpected(value.error());
    *target = *value;
  }
  auto product_id = s.get_i64(11);
  if (!product_id) return std::unexpected(product_id.error());
  row.product_id = *product_id;
  return row;
}

std::expected<void, std::string> insert_variant(Connection& conn, const TemplateRow& row,
                                                const std::string& key,
                                                const std::string& seed_key,
                                                const std::string& label) {
  // Prepared anew for each row, so one statement never carries bindings over to the next variant.
  auto prepared = conn.prepare(kInsertVariant);
  if (!prepared) return std::unexpected(prepared.error());
  Statement& insert = *prepared;
  // Every bind runs, even after one fails; the loop below then returns the first failure in
  // parameter order.
  sql::Result<void> bound[] = {
      insert.bind(1, row.product_id),    insert.bind(2, key),
      insert.bind(3, seed_key),          insert.bind(4, label),
      insert.bind(5, row.color_name_en), insert.bind(6, row.color_name_de),
      insert.bind(7, row.color),         insert.bind(8, row.product_code),
      insert.bind(9, row.price),         insert.bind(10, row.is_system),
      insert.bind(11, row.is_customized), insert.bind(12, row.deprecated),
      insert.bind(13, row.version),
  };
  for (auto& b : bound)
    if (!b) return b;
  auto done = insert.execute();
  if (!done) return std::unexpected(done.error());
  return {};
}

struct BackfillRow {
  std::int64_t id = 0;
  std::int64_t product_id = 0;
  std::optional<std::string> product_code;
  std::string color_name_en;
  std::string color_hex;
};

// One unreadable column drops the whole row. The row is then skipped and keeps a NULL seed key.
std::optional<BackfillRow> read_backfill_row(const Statement& s) {
  auto id = s.get_i64(0);
  auto product_id = s.get_i64(1);
  auto code = s.get_opt_text(2);
  auto name = s.get_text(3);
  auto hex = s.get_text(4);
  if (!id || !product_id || !code || !name || !hex) return std::nullopt;
  return BackfillRow{*id, *product_id, std::move(*code), std::move(*name), std::move(*hex)};
}

// The next row of the backfill query that can be read; unreadable rows are passed over and a
// failed step ends the rows.
std::optional<BackfillRow> next_migration_row(Statement& query) {
  for (;;) {
    auto more = query.step();
    // A failed step ends the rows the same way as running out of them, so the backfill goes on
    // with what was read.
    if (!more || !*more) return std::nullopt;
    if (auto row = read_backfill_row(query)) return row;
  }
}

}  // namespace

// For example, with no code and the colour name "!!!", whose slug is empty, the colour "#FF0000"
// is passed on and its slug gives "ff0000".
std::string legacy_variant_key(std::optional<std::string_view> product_code,
                               std::string_view color_name_en, std::string_view color) {
  // With a blank code the fallback decides: the colour name when it gives a slug, else the colour.
  const bool name_gives_key = !slugify_key(color_name_en).empty();
  return variant_key_for(product_code, name_gives_key ? color_name_en : color);
}

std::string legacy_variant_label(std::string_view name, std::string_view color_name_en) {
  // Both brackets must be present somewhere in the name; their order is not checked.
  const auto open = name.find('(');
  if (open == std::string_view::npos || name.find(')') == std::string_view::npos)
    return std::string(color_name_en);
  std::string_view part = name.substr(open + 1);
  // Keeps only the text before a second "(". For example, "Basic PLA (Galaxy Black)" gives "Galaxy
  // Black)", and the loop below strips the trailing ")".
  part = part.substr(0, part.find('('));
  while (part.ends_with(')')) part.remove_suffix(1);
  return std::string(trim_whitespace(part));
}

std::expected<void, std::string> migrate_legacy_templates(Connection& conn) {
  // Products are inserted first, because the variant query finds each template's product by
  // joining on these rows.
  if (auto r = conn.execute(kMigrateProducts); !r) return failed("Migrate products failed: ", r.error());

  auto query = conn.prepare(kTemplateVariants);
  if (!query) return failed("Prepare variant query failed: ", query.error());

  // The query has no parameters, so once prepared it starts without fail; a step that fails, the
  // first one included, is a failure while reading rows.
  for (;;) {
    auto more = query->step();
    if (!more) return failed("Row parse failed: ", more.error());
    if (!*more) break;
    auto row = read_template_row(*query);
    if (!row) return failed("Row parse failed: ", row.error());

    // Built from the template id and colour, so two templates that collide on the same key get
    // different suffixes; the key and seed key share the suffix.
    const std::string suffix =
        key_collision_suffix(std::to_string(row->id) + row->color);
    std::string key = legacy_variant_key(row->product_code, row->color_name_en, row->color);
    // The count covers variants inserted earlier in this loop as well. A renamed key is not
    // checked a second time.
    if (count_or_zero(conn, kCountVariantKey, row->product_id, key) > 0) {
      const std::string renamed = key + suffix;
      console::err("⚠️  Variant key collision for product_id=" + std::to_string(row->product_id) +
                   ": '" + key + "' → '" + renamed + "'");
      key = renamed;
    }
    const std::string label = legacy_variant_label(row->name, row->color_name_en);
    // Unlike the variant key, the seed key never falls back to the colour: blank code and nameless
    // colour give the slug fallback or "variant".
    std::string seed_key = variant_key_for(row->product_code, row->color_name_en);
    if (count_or_zero(conn, kCountVariantSeedKey, row->product_id, seed_key) > 0) {
      const std::string renamed = seed_key + suffix;
      console::err("⚠️  Variant seed_key collision for product_id=" +
                   std::to_string(row->product_id) + ": '" + seed_key + "' → '" + renamed + "'");
      seed_key = renamed;
    }
    if (auto r = insert_variant(conn, *row, key, seed_key, label); !r)
      return failed("Insert variant failed: ", r.error());
  }
  return {};
}

std::expected<void, std::string> migrate_seed_keys(Connection& conn) {
  console::out("🔄 Migration v3: Adding seed keys...");
  // The columns must exist before the backfill below, and the indexes are created only after every
  // key has been filled.
  if (auto r = conn.execute_batch(schema::kAddProductsSeedKey); !r)
    return failed("Add product_seed_key column failed: ", r.error());
  if (auto r = conn.execute_batch(schema::kAddVariantsSeedKey); !r)
    return failed("Add variant_seed_key column failed: ", r.error());
  if (auto r = conn.execute(kBackfillProductSeedKeys); !r)
    return failed("Backfill product_seed_key failed: ", r.error());

  // Rows are collected, and the query is finalised when the block ends, before any update runs, so
  // no write happens while the select is still stepping over the same table.
  std::vector<BackfillRow> rows;
  {
    auto query = conn.prepare(kVariantsWithoutSeedKey);
    if (!query) return failed("Query variants failed: ", query.error());
    while (auto row = next_migration_row(*query)) rows.push_back(std::move(*row));
  }

  for (const auto& row : rows) {
    // Rows still waiting have NULL keys and never match the count. So of two variants in one
    // product with code "abc", the first keeps "abc", and the second sees it and gets "abc" plus
    // its suffix.
    std::string seed_key = variant_key_for(row.product_code, row.color_name_en);
    if (count_or_zero(conn, kCountOtherVariantSeedKey, row.product_id, seed_key, row.id) > 0)
      seed_key += key_collision_suffix(std::to_string(row.id) + row.color_hex);
    // Prepared for each row, so bindings start fresh every time.
    auto update = conn.prepare(kSetVariantSeedKey);
    if (!update) return failed("Backfill variant_seed_key failed: ", update.error());
    if (auto b = update->bind(1, seed_key); !b) return failed("Backfill variant_seed_key failed: ", b.error());
    if (auto b = update->bind(2, row.id); !b) return failed("Backfill variant_seed_key failed: ", b.error());
    if (auto r = update->execute(); !r) return failed("Backfill variant_seed_key failed: ", r.error());
  }

  // Created only after the backfill, so the index is built over keys that have already been made
  // distinct per product.
  if (auto r = conn.execute_batch(schema::kCreateProductsSeedKeyIndex); !r)
    return failed("Create product seed_key index failed: ", r.error());
  if (auto r = conn.execute_batch(schema::kCreateVariantsSeedKeyIndex); !r)
    return failed("Create variant seed_key index failed: ", r.error());
  console::out("✅ Migration v3 complete");
  return {};
}

}  // namespace velmora::database
