/*
 * Decides at start-up whether the seed catalogue and its full-text index need work, by comparing
 * one SHA-256 over all seed records with the hashes kept in the seed_state table. catalogue_steps
 * loads the records and hashes them. When the stored bundle hash matches, it skips the sync and
 * rebuilds only a stale index; otherwise it runs sync_templates and then always rebuilds the
 * index. No database read here fails the start-up: a failed query counts as no value.
 */
#include "database/catalogue_steps.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "database/initial_filaments/seed_loader.hpp"
#include "database/keys.hpp"
#include "database/search_index.hpp"
#include "database/sync.hpp"
#include "support/console.hpp"

namespace velmora::database {

namespace {

// Yields 1 when the full-text table exists and 0 when it does not, so the row count below is only
// asked of an existing table.
constexpr std::string_view kIndexTableTest =
    "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='filament_search'";
constexpr std::string_view kIndexRowCount = "SELECT COUNT(*) FROM filament_search";
// Names the bundle the search index was last built from, kept apart from the bundle the catalogue
// was last synchronised with.
constexpr std::string_view kStoredIndexHash =
    "SELECT value FROM seed_state WHERE key = 'fts_index_hash'";
constexpr std::string_view kStoredBundleHash =
    "SELECT value FROM seed_state WHERE key = 'seed_bundle_hash'";
// INSERT OR REPLACE keeps one row per key, so each store overwrites the earlier hash.
constexpr std::string_view kStoreBundleHash =
    "INSERT OR REPLACE INTO seed_state (key, value, updated_at) VALUES ('seed_bundle_hash', ?1, "
    "CURRENT_TIMESTAMP)";
constexpr std::string_view kStoreIndexHash =
    "INSERT OR REPLACE INTO seed_state (key, value, updated_at) VALUES ('fts_index_hash', ?1, "
    "CURRENT_TIMESTAMP)";

// The first value of the first row, read by `get`; any failure gives nothing.
template <typename Get>
auto first_value(velmora::sql::Connection& conn, std::string_view sql, Get get)
    -> std::optional<typename decltype(get(std::declval<velmora::sql::Statement&>()))::value_type> {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  // A query that yields no row is treated like one that failed.
  if (!row || !*row) return std::nullopt;
  auto value = get(*stmt);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<std::int32_t> query_count(velmora::sql::Connection& conn, std::string_view sql) {
  return first_value(conn, sql, [](velmora::sql::Statement& s) { return s.get_i32(0); });
}

std::optional<std::string> query_hash(velmora::sql::Connection& conn, std::string_view sql) {
  return first_value(conn, sql, [](velmora::sql::Statement& s) { return s.get_text(0); });
}

// Best effort: a hash that is not stored is found missing at the next start, which then
// synchronises or rebuilds again.
void store_hash(velmora::sql::Connection& conn, std::string_view sql, std::string_view hash) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return;
  if (!stmt->bind(1, hash)) return;
  (void)stmt->execute();
}

// The first `count` characters (not bytes) of a text, the whole text when it is shorter.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  // Each pass steps over one lead byte and then every continuation byte (10xxxxxx); for "äb" (C3
  // A4 62) and count 1, end goes to 1, then to 2 past A4, giving "ä".
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

void report_rebuild_failure(const std::string& error) {
  // A rebuild error is only printed, never returned, so the start-up goes on without a fresh
  // index.
  console::err("⚠️  Search index rebuild failed: " + error);
}

}  // namespace

std::string seed_bundle_line(const TemplateData& r) {
  // Fields are joined by '|' without escaping; any change to this format changes every bundle hash
  // and so forces a full sync at the next start.
  return r.manufacturer + "|" + r.product_key + "|" + r.variant_key + "|" + r.material + "|" +
         diameter_text(r.diameter) + "|" + r.color_name_en + "|" + r.color_name_de + "|" +
         r.color_hex + "|" + r.color_code + "|" + std::to_string(r.empty_weight) + "|" +
         std::to_string(r.initial_weight);
}

std::string compute_seed_bundle_hash(const SeedRecords& records) {
  std::vector<std::string> lines;
  lines.reserve(records.size());
  for (const auto& record : records) lines.push_back(seed_bundle_line(record));
  // Duplicate records stay as duplicate lines, so a repeated record changes the hash.
  std::sort(lines.begin(), lines.end());
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The lines are joined with no trailing line feed.
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return sha256_hex(joined);
}

bool search_index_needs_rebuild(velmora::sql::Connection& conn, std::string_view bundle_hash) {
  // A missing table, or a failed test query, means there is no index to rebuild.
  if (query_count(conn, kIndexTableTest).value_or(0) <= 0) return false;
  // A failed count reads as zero rows and so asks for a rebuild.
  const auto rows = query_count(conn, kIndexRowCount).value_or(0);
  const auto stored = query_hash(conn, kStoredIndexHash);
  return rows == 0 || hash_changed(stored, bundle_hash);
}

std::expected<void, std::string> catalogue_steps(velmora::sql::Connection& conn,
                                                 const velmora::AppHandle& app) {
  auto records = load_seed_products(app);
  if (!records) return std::unexpected(records.error());
  const std::string bundle_hash = compute_seed_bundle_hash(*records);
  // Measured before any sync; only the unchanged branch uses it, since a sync is always followed
  // by a rebuild.
  const bool index_stale = search_index_needs_rebuild(conn, bundle_hash);

  // Each hash is stored in the transaction of the work it vouches for: it is there exactly when
  // that work is.
  const auto store_bundle_hash = [&] { store_hash(conn, kStoreBundleHash, bundle_hash); };
  const auto store_index_hash = [&] { store_hash(conn, kStoreIndexHash, bundle_hash); };

  // A failed read is taken as no stored hash, the same as a first start.
  const auto stored = query_hash(conn, kStoredBundleHash);
  if (!stored) {
    console::out("🔄 No seed hash found, running initial sync");
  } else if (*stored == bundle_hash) {
    console::out("✅ Seeds unchanged, skipping sync");
    if (index_stale) {
      console::out("🔄 FTS index needs rebuild (empty or stale)");
      if (auto rebuilt = rebuild_search_index(conn, store_index_hash); rebuilt) {
        console::out("✅ FTS index rebuilt and hash updated");
      } else {
        report_rebuild_failure(rebuilt.error());
      }
    }
    // The unchanged branch ends here and never reaches the sync below.
    return {};
  } else {
    // The stored value is text read from the database, so it is cut by characters; the new hash is
    // hex and safe to cut by bytes.
    console::out("🔄 Seeds changed (hash " + std::string(first_characters(*stored, 8)) + "... → " +
                 bundle_hash.substr(0, 8) + "...), running sync");
  }

  // A sync failure still returns success so the start-up goes on; the bundle hash stays unwritten
  // and the next start tries the sync again.
  if (auto synced = sync_templates(conn, *records, store_bundle_hash); !synced) {
    console::err("❌ Fehler beim Sync der Templates: " + synced.error());
    console::err("⚠️  Seed hash NOT updated (will retry on next start)");
    return {};
  }
  console::out("✅ Seed hash updated: " + bundle_hash.substr(0, 16) + "...");
  // After a sync the index is rebuilt whatever index_stale said, since the catalogue it covers may
  // have changed.
  if (auto rebuilt = rebuild_search_index(conn, store_index_hash); !rebuilt)
    report_rebuild_failure(rebuilt.error());
  return {};
}

}  // namespace velmora::database
