/*
 * Synchronises the seeded catalogue. sync_records groups the seed records by manufacturer,
 * material and diameter bits. For each group, sync_product finds, adopts or inserts one product,
 * and sync_variant does the same for each record's colour variant under that product id. Each SQL
 * text is a constant whose prepared statement the Statements cache reuses for the whole run. A row
 * is written only when the fingerprint from sha256_hex of its pipe-joined line differs from the
 * stored sync_hash, and a changed row gets its version plus one.
 */
#include "database/sync.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "database/keys.hpp"
#include "support/console.hpp"
#include "support/transaction.hpp"

namespace velmora::database {

namespace {

using velmora::sql::Connection;
using velmora::sql::Statement;

// Product lookups return id, sync_hash and version in that order; Statements::product reads them
// by position 0, 1 and 2.
constexpr std::string_view kProductBySeedKey =
    "SELECT id, sync_hash, version FROM filament_products WHERE product_seed_key = ?1";
// Finds a product written before seed keys existed by its four natural columns; the diameter is
// compared as a double, so only an equal value matches.
constexpr std::string_view kProductByNaturalKey =
    "SELECT id, sync_hash, version FROM filament_products WHERE manufacturer = ?1 AND "
    "product_name = ?2 AND material = ?3 AND diameter = ?4";
// Asks whether a row other than ?2 already holds the seed key that the adopted row is about to
// get.
constexpr std::string_view kProductKeyTaken =
    "SELECT COUNT(*) FROM filament_products WHERE product_seed_key = ?1 AND id != ?2";
constexpr std::string_view kProductReKey =
    "UPDATE filament_products SET product_seed_key = ?1 WHERE id = ?2";
// Seeded products start with is_system 1 and version 1; the version then rises by one with each
// changed fingerprint.
constexpr std::string_view kProductInsert =
    "INSERT INTO filament_products (manufacturer, product_name, material, diameter, "
    "product_seed_key, default_empty_weight, default_initial_weight, is_system, version, "
    "sync_hash)\n"
    "                     VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, 1, ?8)";
// Also clears deprecated, so a product that appears in the seeds again is listed again.
constexpr std::string_view kProductUpdate =
    "UPDATE filament_products SET default_empty_weight = ?1, default_initial_weight = ?2, "
    "version = ?3, sync_hash = ?4, deprecated = 0 WHERE id = ?5";
constexpr std::string_view kVariantBySeedKey =
    "SELECT id, is_customized, sync_hash, version FROM filament_variants WHERE product_id = ?1 "
    "AND variant_seed_key = ?2";
// Variants from before seed keys are found by variant_key, the slug of the English colour name,
// within the same product.
constexpr std::string_view kVariantByKey =
    "SELECT id, is_customized, sync_hash, version FROM filament_variants WHERE product_id = ?1 "
    "AND variant_key = ?2";
constexpr std::string_view kVariantKeyTakenByAnother =
    "SELECT COUNT(*) FROM filament_variants WHERE product_id = ?1 AND variant_seed_key = ?2 AND "
    "id != ?3";
constexpr std::string_view kVariantKeyTaken =
    "SELECT COUNT(*) FROM filament_variants WHERE product_id = ?1 AND variant_seed_key = ?2";
constexpr std::string_view kVariantReKey =
    "UPDATE filament_variants SET variant_seed_key = ?1 WHERE id = ?2";
constexpr std::string_view kVariantInsert =
    "INSERT INTO filament_variants (product_id, variant_key, variant_seed_key, variant_label, "
    "color_name_en, color_name_de, color_hex, product_code, colors, is_system, version, "
    "sync_hash)\n"
    "                         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, 1, ?10)";
// Leaves variant_key, variant_label and is_customized as they are; like the product update it
// clears deprecated.
constexpr std::string_view kVariantUpdate =
    "UPDATE filament_variants SET color_name_en = ?1, color_name_de = ?2, color_hex = ?3, "
    "product_code = ?4, colors = ?5, version = ?6, sync_hash = ?7, deprecated = 0 WHERE id = ?8";

constexpr std::string_view kStartLine = "Starte Template-Sync (Product+Variant)...";
constexpr std::string_view kDoneLine = "Template-Sync fertig.";

// One bound value; a run binds texts, 64-bit integers and the diameter.
using Param = std::variant<std::string_view, std::int64_t, double>;

// One found product row; sync_hash is empty when the column is NULL, and stored() passes that on
// as no stored hash.
struct ProductRow {
  std::int64_t id;
  std::optional<std::string> sync_hash;
  std::int64_t version;
};

// One found variant row; a non-zero is_customized makes sync_variant leave its data alone.
struct VariantRow {
  std::int64_t id;
  std::int32_t is_customized;
  std::optional<std::string> sync_hash;
  std::int64_t version;
};

// The run's statements, each prepared once on first use and reused.
class Statements {
 public:
  // Holds the connection by reference, so the connection must outlive this object and every
  // statement it hands out.
  explicit Statements(Connection& conn) : conn_(conn) {}

  // Binds and starts the statement; nullptr when preparing or binding failed (error in `error`).
  Statement* run(std::string_view sql, std::initializer_list<Param> params, std::string* error) {
    // The cache is keyed by the text's address, not its contents, so each constant maps to one
    // statement, and equal text at another address would be prepared again.
    auto it = cache_.find(sql.data());
    if (it == cache_.end()) {
      auto prepared = conn_.prepare(sql);
      if (!prepared) {
        if (error) *error = prepared.error();
        return nullptr;
      }
      it = cache_.emplace(sql.data(), std::move(*prepared)).first;
    }
    Statement& stmt = it->second;
    (void)stmt.reset();  // the previous use's outcome is of no interest here
    // Parameters go to ?1, ?2, ... in list order, so each list has to follow the numbering of its
    // SQL.
    int index = 1;
    for (const auto& param : params) {
      // std::visit calls the bind overload for the held type: text, 64-bit integer or double.
      auto bound = std::visit([&](const auto& v) { return stmt.bind(index, v); }, param);
      if (!bound) {
        if (error) *error = bound.error();
        return nullptr;
      }
      ++index;
    }
    // The pointer stays valid while this object lives, because map nodes do not move; the next
    // run() of the same SQL resets and rebinds it.
    return &stmt;
  }

  // An INSERT or UPDATE: its failure is the run's failure.
  std::expected<void, std::string> write(std::string_view sql,
                                         std::initializer_list<Param> params) {
    std::string error;
    Statement* stmt = run(sql, params, &error);
    if (!stmt) return std::unexpected(error);
    if (auto done = stmt->execute(); !done) return std::unexpected(done.error());
    return {};
  }

  // A count: any failure finds no collision.
  bool count_above_zero(std::string_view sql, std::initializer_list<Param> params) {
    // No error slot: a failed prepare or bind reads as a count of zero, so the caller keeps the
    // key without a suffix.
    Statement* stmt = run(sql, params, nullptr);
    if (!stmt) return false;
    auto row = stmt->step();
    // A failed step and an empty result both give false.
    if (!row || !*row) return false;
    auto count = stmt->get_i32(0);
    return count && *count > 0;
  }

  // A product lookup: any failure finds nothing.
  std::optional<ProductRow> product(std::string_view sql, std::initializer_list<Param> params) {
    Statement* stmt = run(sql, params, nullptr);
    if (!stmt) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    auto id = stmt->get_i64(0);
    auto hash = stmt->get_opt_text(1);
    auto version = stmt->get_i64(2);
    // Only a failed column read drops the row; the hash itself may be absent.
    if (!id || !hash || !version) return std::nullopt;
    return ProductRow{*id, std::move(*hash), *version};
  }

  // A variant lookup: any failure finds nothing.
  std::optional<VariantRow> variant(std::string_view sql, std::initializer_list<Param> params) {
    Statement* stmt = run(sql, params, nullptr);
    if (!stmt) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    auto id = stmt->get_i64(0);
    auto customized = stmt->get_i32(1);
    auto hash = stmt->get_opt_text(2);
    auto version = stmt->get_i64(3);
    if (!id || !customized || !hash || !version) return std::nullopt;
    return VariantRow{*id, *customized, std::move(*hash), *version};
  }

  // The id of the last INSERT on the connection; sync_product reads it right after its own insert.
  std::int64_t last_insert_rowid() const { return conn_.last_insert_rowid(); }

 private:
  Connection& conn_;
  std::map<const char*, Statement> cache_;  // keyed by the constant's address
};

// Turns the stored hash into the optional view that hash_changed compares with the new
// fingerprint.
std::optional<std::string_view> stored(const std::optional<std::string>& hash) {
  if (!hash) return std::nullopt;
  return std::string_view(*hash);
}

// The product of a group: found by its seed key, adopted by its natural key, or inserted.
std::expected<std::int64_t, std::string> sync_product(Statements& db, const TemplateData& first) {
  // The fingerprint covers the manufacturer, the material, the diameter bits and both weights, so
  // a change in any of them leads to an update.
  const std::string fingerprint = sha256_hex(product_sync_line(first));
  const std::string seed_key = product_seed_key(first);
  const std::string_view name = first.material;  // a seeded product is named by its material

  // First try: the seed key, which rows written by earlier runs carry.
  auto found = db.product(kProductBySeedKey, {std::string_view(seed_key)});
  if (!found) {
    // Second try, for rows from before seed keys: the natural key, with the material in the
    // product-name slot.
    found = db.product(kProductByNaturalKey, {std::string_view(first.manufacturer), name,
                                              std::string_view(first.material), first.diameter});
    if (found) {
      std::string new_key = seed_key;
      // A re-key must not duplicate a seed key. If key K is already on another row and the found
      // id is 7, the row gets K-7.
      if (db.count_above_zero(kProductKeyTaken, {std::string_view(seed_key), found->id})) {
        new_key = seed_key + "-" + std::to_string(found->id);
        console::err("⚠️  Product seed_key migration collision: '" + seed_key + "' → '" +
                     new_key + "'");
      }
      // The adopted row now carries a seed key, so the next run finds it with the first lookup.
      if (auto r = db.write(kProductReKey, {std::string_view(new_key), found->id}); !r) {
        return std::unexpected(r.error());
      }
    }
  }
  if (found) {
    // An adopted row is compared like any found row; an unchanged fingerprint writes nothing and
    // only returns the id.
    if (hash_changed(stored(found->sync_hash), fingerprint)) {
      // Only the weights, version, hash and deprecated flag change; manufacturer, material and
      // diameter are the identity and stay.
      if (auto r = db.write(kProductUpdate,
                            {first.empty_weight, first.initial_weight, found->version + 1,
                             std::string_view(fingerprint), found->id});
          !r) {
        return std::unexpected(r.error());
      }
    }
    return found->id;
  }
  if (auto r = db.write(kProductInsert, {std::string_view(first.manufacturer), name,
                                         std::string_view(first.material), first.diameter,
                                         std::string_view(seed_key), first.empty_weight,
                                         first.initial_weight, std::string_view(fingerprint)});
      !r) {
    return std::unexpected(r.error());
  }
  // The new product's id comes from the insert just executed on the same connection.
  return db.last_insert_rowid();
}

std::expected<void, std::string> sync_variant(Statements& db, std::int64_t product_id,
                                              const TemplateData& record) {
  // key is the slug used for the older lookup and stored as variant_key on insert; seed_key comes
  // from the record and is the first identity tried.
  const std::string key = slugify_key(record.color_name_en);
  const std::string_view label = record.color_name_en;
  const std::string fingerprint = sha256_hex(variant_sync_line(record));
  const std::string_view seed_key = record.variant_key;

  // Variant lookups are scoped by product_id, so the same seed key under two products names two
  // different rows.
  auto found = db.variant(kVariantBySeedKey, {product_id, seed_key});
  if (!found) {
    found = db.variant(kVariantByKey, {product_id, std::string_view(key)});
    if (found) {
      std::string new_key(seed_key);
      // On a collision, key_collision_suffix of the found id and the hex colour is appended to the
      // seed key.
      if (db.count_above_zero(kVariantKeyTakenByAnother, {product_id, seed_key, found->id})) {
        new_key += key_collision_suffix(std::to_string(found->id) + record.color_hex);
      }
      if (auto r = db.write(kVariantReKey, {std::string_view(new_key), found->id}); !r) {
        return std::unexpected(r.error());
      }
    }
  }
  const std::string_view colors = record.colors;
  if (found) {
    // A customised variant is never overwritten from the seeds, though it may have been re-keyed
    // just above.
    if (found->is_customized != 0) return {};
    // The fingerprint is unchanged: nothing is written, and the version stays.
    if (!hash_changed(stored(found->sync_hash), fingerprint)) return {};
    return db.write(
        kVariantUpdate,
        {std::string_view(record.color_name_en), std::string_view(record.color_name_de),
         std::string_view(record.color_hex), std::string_view(record.color_code),
         colors, found->version + 1, std::string_view(fingerprint), found->id});
  }
  // A new variant gets the record's seed key, unless a row of this product already holds it; then
  // a suffix from the English name and the hex colour is appended.
  std::string insert_key(seed_key);
  if (db.count_above_zero(kVariantKeyTaken, {product_id, seed_key})) {
    insert_key += key_collision_suffix(record.color_name_en + record.color_hex);
  }
  // Inserted with is_system 1 and version 1; variant_key and the label both come from the English
  // colour name.
  return db.write(kVariantInsert,
                  {product_id, std::string_view(key), std::string_view(insert_key), label,
                   std::string_view(record.color_name_en), std::string_view(record.color_name_de),
                   std::string_view(record.color_hex), std::string_view(record.color_code),
                   colors, std::string_view(fingerprint)});
}

}  // namespace

// The diameter goes through diameter_text here, while grouping and the fingerprint use the
// double's bit pattern.
std::string product_seed_key(const TemplateData& first) {
  return first.manufacturer + "|" + first.product_key + "|" + first.material + "|" +
         diameter_text(first.diameter);
}

std::string product_sync_line(const TemplateData& first) {
  // The material fills both the name slot and the material slot, matching how seeded products are
  // named. The diameter enters as its bit pattern, so two values that differ only in the last bit
  // give different lines.
  return first.manufacturer + "|" + first.material + "|" + first.material + "|" +
         std::to_string(std::bit_cast<std::uint64_t>(first.diameter)) + "|" +
         std::to_string(first.empty_weight) + "|" + std::to_string(first.initial_weight);
}

std::string variant_sync_line(const TemplateData& record) {
  // The colors column is written by updates but is not part of this line, so a change to it alone
  // leaves the fingerprint, and therefore the row, as it is.
  return record.color_name_en + "|" + record.color_name_de + "|" + record.color_hex + "|" +
         record.color_code;
}

std::expected<void, std::string> sync_records(velmora::sql::Connection& conn,
                                              const SeedRecords& records) {
  // Groups by manufacturer, material and the diameter's exact bit pattern (the product name is
  // the material), each group's records in seed order, groups in order of first appearance.
  using GroupKey = std::tuple<std::string_view, std::string_view, std::uint64_t>;
  // group_of maps a key to its index in groups; emplace keeps the first index, so a repeated key
  // adds to the group that already exists.
  std::map<GroupKey, std::size_t> group_of;
  std::vector<std::vector<const TemplateData*>> groups;
  for (const auto& record : records) {
    // The key holds views into records, which must stay alive and unchanged while this function
    // runs; the bit pattern puts 0.0 and -0.0 in different groups.
    const GroupKey key{record.manufacturer, record.material,
                       std::bit_cast<std::uint64_t>(record.diameter)};
    auto [it, fresh] = group_of.emplace(key, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(&record);
  }

  Statements db(conn);
  for (const auto& group : groups) {
    // The group's first record alone decides the product's seed key, weights and fingerprint; the
    // later records only add variants.
    auto product_id = sync_product(db, *group.front());
    if (!product_id) return std::unexpected(product_id.error());
    for (const TemplateData* record : group) {
      // The first failure ends the whole run, and the groups after it are not visited.
      if (auto r = sync_variant(db, *product_id, *record); !r) return r;
    }
  }
  return {};
}

std::expected<void, std::string> sync_templates(velmora::sql::Connection& conn,
                                                const SeedRecords& records,
                                                const std::function<void()>& before_commit) {
  console::out(kStartLine);
  // keep_what_succeeded receives the callback's result; per the header, rows written before a
  // failure are committed.
  auto synced = velmora::sql::keep_what_succeeded(conn, [&]() -> std::expected<void, std::string> {
    auto applied = sync_records(conn, records);
    // before_commit runs only after every record has succeeded, still inside the same transaction.
    if (applied && before_commit) before_commit();
    return applied;
  });
  if (!synced) return synced;
  // The end line is printed only on success; a failure is returned without it.
  console::out(kDoneLine);
  return {};
}

}  // namespace velmora::database
