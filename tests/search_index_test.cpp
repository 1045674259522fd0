/*
 * Tests rebuild_search_index. It fills filament_search from the system catalogue, gives the same
 * rows when run again, does nothing when the table is missing, and keeps the old rows when a step
 * fails. kCatalogue seeds products and variants that mix system, user, deprecated and customised
 * entries. `indexed` renders each search row as one pipe-joined string.
 */
#include "database/search_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/catalogue_fixture.hpp"
#include "support/console.hpp"
#include "support/temp_dir.hpp"

namespace velmora::database {
namespace {

using velmora::console::Capture;
using velmora::console::Stream;
using namespace velmora::testing;

// Products: 1 system 1.75, 2 system 3.0, 3 system deprecated, 4 user.
constexpr const char* kCatalogue =
    "INSERT INTO filament_products (id, manufacturer, product_name, material, diameter, "
    "product_seed_key, default_empty_weight, default_initial_weight, is_system, deprecated) "
    "VALUES (1, 'Maker', 'PLA', 'PLA', 1.75, 'k1', 250, 1000, 1, 0),"
    "(2, 'Maker', 'PETG', 'PETG', 3.0, 'k2', 250, 1000, 1, 0),"
    "(3, 'Maker', 'ABS', 'ABS', 1.75, 'k3', 250, 1000, 1, 1),"
    "(4, 'Me', 'PLA', 'PLA', 1.75, 'k4', 250, 1000, 0, 0);"
    "INSERT INTO filament_variants (id, product_id, variant_key, variant_seed_key, variant_label, "
    "color_name_en, color_name_de, color_hex, product_code, is_system, is_customized, deprecated) "
    "VALUES (10, 1, 'red', 'red', 'Red', 'Red', 'Rot', '#F00', 'C-10', 1, 0, 0),"
    "(11, 1, 'blue', 'blue', 'Blue', 'Blue', 'Blau', '#00F', NULL, 0, 0, 0),"
    "(12, 1, 'mine', 'mine', 'Mine', 'Mine', 'Meins', '#111', NULL, 1, 1, 0),"
    "(13, 1, 'old', 'old', 'Old', 'Old', 'Alt', '#222', NULL, 1, 0, 1),"
    "(20, 2, 'black', 'black', 'Black', 'Black', 'Schwarz', '#000', NULL, 1, 0, 0),"
    "(30, 3, 'grey', 'grey', 'Grey', 'Grey', 'Grau', '#888', NULL, 1, 0, 0),"
    "(40, 4, 'own', 'own', 'Own', 'Own', 'Eigen', '#444', NULL, 0, 0, 0);";

std::vector<std::string> indexed(sql::Connection& conn) {
  // COALESCE is needed because in SQLite `||` with NULL makes the whole row NULL. Ordering by
  // variant_id keeps the comparison stable.
  auto stmt = conn.prepare(
                      "SELECT variant_id || '|' || diameter || '|' || product_key || '|' || "
                      "variant_key || '|' || COALESCE(product_code, 'NULL') FROM filament_search "
                      "ORDER BY variant_id")
                  .value();
  std::vector<std::string> rows;
  while (stmt.step().value()) rows.push_back(stmt.get_text(0).value());
  return rows;
}

TEST(SearchIndex, HoldsTheSystemCatalogueOnceAfterEachRebuild) {
  TempDir dir;
  auto conn = open_catalogue_db(dir / "velmora.db");
  conn.execute_batch(kCatalogue).value();
  // Only variants 10, 11 and 20 appear. Variant 12 is customised and 13 is deprecated, 30 belongs
  // to deprecated product 3 and 40 to user product 4. Variant 11 is not a system variant, but its
  // product is, and it is kept. Diameter 3.0 comes back as the text "3.0".
  const std::vector<std::string> expected = {"10|1.75|k1|red|C-10", "11|1.75|k1|blue|NULL",
                                             "20|3.0|k2|black|NULL"};
  // The second run gives the same three rows, so a rebuild replaces the index instead of appending
  // to it.
  for (int run = 0; run < 2; ++run) {
    Capture capture;
    ASSERT_TRUE(rebuild_search_index(conn));
    EXPECT_EQ(capture.texts(Stream::Out),
              (std::vector<std::string>{"🔄 Rebuilding search index...",
                                        "✅ Search index rebuilt: 3 entries"}));
    EXPECT_EQ(indexed(conn), expected);
  }
}

TEST(SearchIndex, WithoutTheTableNothingHappens) {
  TempDir dir;
  // Passing false here opens the catalogue without a filament_search table. The call then succeeds
  // silently.
  auto conn = open_catalogue_db(dir / "velmora.db", false);
  conn.execute_batch(kCatalogue).value();
  Capture capture;
  EXPECT_TRUE(rebuild_search_index(conn));
  EXPECT_TRUE(capture.lines().empty());
}

TEST(SearchIndex, AFailedRebuildKeepsTheLastIndex) {
  TempDir dir;
  auto conn = open_catalogue_db(dir / "velmora.db");
  conn.execute_batch(kCatalogue).value();
  {
    Capture quiet;
    ASSERT_TRUE(rebuild_search_index(conn));
  }
  // Renaming the variants table makes the populate step fail. The three earlier rows survive, so
  // the clear that ran before it was undone.
  conn.execute_batch("ALTER TABLE filament_variants RENAME TO variants_elsewhere").value();
  Capture capture;
  auto r = rebuild_search_index(conn);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Populate search index failed");
  EXPECT_EQ(indexed(conn).size(), 3u);
  // Only the start line is printed; the success line never comes.
  EXPECT_EQ(capture.texts(Stream::Out), std::vector<std::string>{"🔄 Rebuilding search index..."});

  // A table that refuses to be cleared.
  TempDir other;
  auto plain = open_catalogue_db(other / "velmora.db", false);
  // A separate database whose filament_search has a trigger that aborts every delete, so the clear
  // step fails before anything is populated.
  plain
      .execute_batch(
          "CREATE TABLE filament_search (variant_id INTEGER);"
          "INSERT INTO filament_search VALUES (1);"
          "CREATE TRIGGER keep BEFORE DELETE ON filament_search BEGIN SELECT RAISE(ABORT, 'no'); "
          "END;")
      .value();
  auto cleared = rebuild_search_index(plain);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), "Clear search index failed");
  // The transaction was rolled back: a new one can start.
  EXPECT_TRUE(plain.execute_batch("BEGIN; COMMIT;"));
}

}  // namespace
}  // namespace velmora::database
