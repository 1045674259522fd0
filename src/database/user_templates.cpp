/*
 * Saves and deletes user templates, each call on its own connection with its steps inside
 * all_or_nothing. Saving finds the product by manufacturer, name, material and diameter, refuses a
 * product the seeds own, and creates a user product when none exists. It then updates the variant
 * whose two colour names both match, or inserts one under a free key. Deleting refuses variants of
 * system products, removes the variant, and then removes its product if no variant of it remains.
 */
#include "database/user_templates.hpp"

#include <optional>
#include <string_view>

#include "database/keys.hpp"
#include "database/place.hpp"
#include "support/sqlite.hpp"
#include "support/transaction.hpp"

namespace velmora::database {

namespace {

using velmora::sql::Connection;

// Unlike the seeded lookup, this also returns is_system, so a user save can refuse a product the
// seeds own.
constexpr std::string_view kProductByNaturalKey =
    "SELECT id, is_system FROM filament_products WHERE manufacturer = ?1 AND product_name = ?2 "
    "AND material = ?3 AND diameter = ?4";
// User products get is_system 0, version 1 and no sync_hash.
constexpr std::string_view kInsertUserProduct =
    "INSERT INTO filament_products (manufacturer, product_name, material, diameter, "
    "product_seed_key, default_empty_weight, default_initial_weight, is_system, version) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, 1)";
// An earlier template is the same one only when both colour names match exactly: keys alone
// would merge templates whose English names slug alike or are blank.
constexpr std::string_view kVariantByNames =
    "SELECT id FROM filament_variants WHERE product_id = ?1 AND color_name_en = ?2 AND "
    "color_name_de = ?3";
// A key counts as taken in either column, so the new key clashes with neither a variant_key nor a
// seed key of the product.
constexpr std::string_view kVariantKeyTaken =
    "SELECT COUNT(*) FROM filament_variants WHERE product_id = ?1 AND (variant_key = ?2 OR "
    "variant_seed_key = ?2)";
// Marked customised, so that a synchronisation that later adopts the product (seeds gaining the
// same manufacturer, material and diameter) keeps the user's colour data.
constexpr std::string_view kInsertUserVariant =
    "INSERT INTO filament_variants (product_id, variant_key, variant_seed_key, variant_label, "
    "color_name_en, color_name_de, color_hex, empty_weight, initial_weight, price, colors, "
    "is_system, is_customized, version) VALUES (?1, ?2, ?2, ?3, ?3, ?4, ?5, ?6, ?7, ?8, '', 0, 1, "
    "1)";
// Rewrites the colour data, weights and price, marks the variant customised and not deprecated,
// and raises the version, treating NULL as 0.
constexpr std::string_view kUpdateUserVariant =
    "UPDATE filament_variants SET variant_label = ?1, color_name_en = ?1, color_name_de = ?2, "
    "color_hex = ?3, empty_weight = ?4, initial_weight = ?5, price = ?6, deprecated = 0, "
    "is_customized = 1, version = COALESCE(version, 0) + 1 WHERE id = ?7";
constexpr std::string_view kTemplateOwner =
    "SELECT v.product_id, p.is_system FROM filament_variants v "
    "JOIN filament_products p ON p.id = v.product_id WHERE v.id = ?1";
constexpr std::string_view kDeleteVariant = "DELETE FROM filament_variants WHERE id = ?1";
// Removes the product only when no variant of it remains; otherwise it affects no row and still
// succeeds.
constexpr std::string_view kDeleteEmptyProduct =
    "DELETE FROM filament_products WHERE id = ?1 AND NOT EXISTS "
    "(SELECT 1 FROM filament_variants WHERE product_id = ?1)";

using Result = std::expected<void, std::string>;

// A product matched by its natural key, and whether the seeds own it.
struct ProductMatch {
  std::int64_t id;
  bool is_system;
};

// Binds the parameters in order and runs the statement to completion.
template <typename... Params>
Result run(Connection& conn, std::string_view sql, const Params&... params) {
  // Each call prepares the statement anew; nothing is cached in this file.
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  int index = 1;
  Result bound;
  ((bound = bound ? stmt->bind(index++, params) : bound), ...);
  if (!bound) return bound;
  if (auto done = stmt->execute(); !done) return std::unexpected(done.error());
  return {};
}

std::expected<std::optional<ProductMatch>, std::string> find_product(
    Connection& conn, const records::CustomTemplate& t) {
  auto stmt = conn.prepare(kProductByNaturalKey);
  if (!stmt) return std::unexpected(stmt.error());
  // All four binds run, left to right as the braced list guarantees, before any result is checked;
  // the first failure in that order is returned.
  for (auto bound : {stmt->bind(1, t.manufacturer), stmt->bind(2, t.name),
                     stmt->bind(3, t.material), stmt->bind(4, t.diameter)}) {
    if (!bound) return std::unexpected(bound.error());
  }
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  // No row means no product with this natural key, and the caller then creates one.
  if (!*row) return std::optional<ProductMatch>();
  auto id = stmt->get_i64(0);
  if (!id) return std::unexpected(id.error());
  auto is_system = stmt->get_i64(1);
  if (!is_system) return std::unexpected(is_system.error());
  // Any non-zero is_system counts as a system product.
  return ProductMatch{*id, *is_system != 0};
}

std::expected<std::optional<std::int64_t>, std::string> find_variant(
    Connection& conn, std::int64_t product_id, const records::CustomTemplate& t) {
  auto stmt = conn.prepare(kVariantByNames);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind(1, product_id); !b) return std::unexpected(b.error());
  if (auto b = stmt->bind(2, t.color_name_en); !b) return std::unexpected(b.error());
  if (auto b = stmt->bind(3, t.color_name_de); !b) return std::unexpected(b.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  // No variant has both names, so the caller inserts a new one.
  if (!*row) return std::optional<std::int64_t>();
  auto id = stmt->get_i64(0);
  if (!id) return std::unexpected(id.error());
  return *id;
}

std::expected<bool, std::string> key_taken(Connection& conn, std::int64_t product_id,
                                           const std::string& key) {
  auto stmt = conn.prepare(kVariantKeyTaken);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind(1, product_id); !b) return std::unexpected(b.error());
  if (auto b = stmt->bind(2, key); !b) return std::unexpected(b.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return false;
  auto count = stmt->get_i64(0);
  if (!count) return std::unexpected(count.error());
  return *count > 0;
}

// The slug of the English colour name, else of the German one, else "variant"; a key that
// another template of the product holds gets "-2", "-3", ... until it is free.
std::expected<std::string, std::string> free_variant_key(Connection& conn,
                                                         std::int64_t product_id,
                                                         const records::CustomTemplate& t) {
  // Each try costs one query. For example, if base and base-2 are both taken, the loop returns
  // base-3.
  std::string base = slugify_key(t.color_name_en);
  if (base.empty()) base = slugify_key(t.color_name_de);
  if (base.empty()) base = "variant";
  std::string key = base;
  for (std::int64_t n = 2;; ++n) {
    auto taken = key_taken(conn, product_id, key);
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) return key;
    key = base + "-" + std::to_string(n);
  }
}

Result save_in(Connection& conn, const records::CustomTemplate& t) {
  auto product = find_product(conn, t);
  if (!product) return std::unexpected(product.error());
  // Saving into a product the seeds own is refused before anything is written.
  if (*product && (*product)->is_system) return std::unexpected(kSystemProductTaken);

  std::int64_t product_id = 0;
  if (*product) {
    product_id = (*product)->id;
  } else {
    // Seeded keys have four parts; this one cannot be mistaken for one of them.
    const std::string seed_key = "user|" + t.manufacturer + "|" + t.name + "|" + t.material + "|" +
                                 diameter_text(t.diameter);
    if (auto r = run(conn, kInsertUserProduct, t.manufacturer, t.name, t.material, t.diameter,
                     seed_key, t.empty_weight, t.initial_weight);
        !r) {
      return r;
    }
    // Read right after the product insert, before any other write on this connection.
    product_id = conn.last_insert_rowid();
  }

  auto existing = find_variant(conn, product_id, t);
  if (!existing) return std::unexpected(existing.error());
  // The same two names under this product mean the earlier template is overwritten, not
  // duplicated.
  if (*existing) {
    return run(conn, kUpdateUserVariant, t.color_name_en, t.color_name_de, t.color, t.empty_weight,
               t.initial_weight, t.price, **existing);
  }
  auto key = free_variant_key(conn, product_id, t);
  if (!key) return std::unexpected(key.error());
  // Through the repeated placeholders, the key fills both variant_key and variant_seed_key, and
  // the English name fills both the label and color_name_en.
  return run(conn, kInsertUserVariant, product_id, *key, t.color_name_en, t.color_name_de, t.color,
             t.empty_weight, t.initial_weight, t.price);
}

Result delete_in(Connection& conn, std::uint64_t id) {
  auto stmt = conn.prepare(kTemplateOwner);
  if (!stmt) return std::unexpected(stmt.error());
  // An id beyond the stored range names no template.
  if (!stmt->bind_u64(1, id)) return std::unexpected(kTemplateNotFound);
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(kTemplateNotFound);
  auto product_id = stmt->get_i64(0);
  if (!product_id) return std::unexpected(product_id.error());
  auto is_system = stmt->get_i64(1);
  if (!is_system) return std::unexpected(is_system.error());
  // Any variant of a system product is refused, customised or not.
  if (*is_system != 0) return std::unexpected(kSystemTemplateNotDeletable);

  // The bind above has accepted id, and the same value is used here as the 64-bit row id.
  const auto variant_id = static_cast<std::int64_t>(id);
  // The variant goes first, so the emptiness check of the product delete no longer sees it.
  if (auto r = run(conn, kDeleteVariant, variant_id); !r) return r;
  return run(conn, kDeleteEmptyProduct, *product_id);
}

}  // namespace

std::expected<void, std::string> save_custom_template(const AppHandle& app,
                                                      const records::CustomTemplate& t) {
  auto conn = open_command_connection(app);
  if (!conn) return std::unexpected(conn.error());
  // save_in's first error is returned as the result of the all_or_nothing call on this connection.
  return velmora::sql::all_or_nothing(*conn, [&] { return save_in(*conn, t); });
}

std::expected<void, std::string> delete_custom_template(const AppHandle& app, std::uint64_t id) {
  auto conn = open_command_connection(app);
  if (!conn) return std::unexpected(conn.error());
  // The variant and its emptied product, if any, are removed within the same all_or_nothing call.
  return velmora::sql::all_or_nothing(*conn, [&] { return delete_in(*conn, id); });
}

}  // namespace velmora::database
