/*
 * Tests how seed records are synced into the catalogue tables. Products and variants are looked up
 * by seed key or by slug, written only when their fingerprint lines change, versioned on each
 * update, and re-keyed around keys that other rows already hold. Each test gets a fresh database
 * in its own temp directory. total_changes before and after a run shows whether anything was
 * written. query helpers read single values back.
 */
#include "database/sync.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/keys.hpp"
#include "records/colors.hpp"
#include "support/catalogue_fixture.hpp"
#include "support/console.hpp"
#include "support/temp_dir.hpp"

namespace velmora::database {
namespace {

using velmora::console::Capture;
using velmora::console::Stream;
using namespace velmora::testing;

class Sync : public ::testing::Test {
 protected:
  TempDir dir;
  // Members initialise in order of declaration, so the directory exists before the database opens
  // and outlives the connection.
  sql::Connection conn = open_catalogue_db(dir / "velmora.db", false);

  void run(const SeedRecords& records) {
    auto r = sync_records(conn, records);
    // A fatal assertion here returns only from this helper, not from the test.
    ASSERT_TRUE(r) << r.error();
  }
  std::int64_t count(const std::string& table) {
    return query_int(conn, "SELECT COUNT(*) FROM " + table);
  }
  // One column of the single variant whose label is `label`.
  std::string variant(const std::string& label, const std::string& column) {
    // CAST to TEXT lets numbers such as version compare as strings.
    return query_text(conn, "SELECT CAST(" + column +
                                " AS TEXT) FROM filament_variants WHERE variant_label = '" + label +
                                "'");
  }
};

TEST(SyncLines, KeysAndFingerprintLines) {
  auto r = seed("Red");
  // The seed key uses the record's product key and the fingerprint line uses the product name, so
  // the two differ in the second field.
  EXPECT_EQ(product_seed_key(r), "Maker|pla|PLA|1.75");
  EXPECT_EQ(product_sync_line(r), "Maker|PLA|PLA|4610560118520545280|250|1000");
  r.diameter = 3.0;
  r.color_code = "C-1";
  // A diameter of 3.0 appears in the key as "3", and the change alters both lines. color_code
  // appears only in the variant line.
  EXPECT_EQ(product_seed_key(r), "Maker|pla|PLA|3");
  EXPECT_EQ(product_sync_line(r), "Maker|PLA|PLA|4613937818241073152|250|1000");
  EXPECT_EQ(variant_sync_line(r), "Red|Red (de)|#FF0000|C-1");
}

TEST_F(Sync, FillsAnEmptyCatalogueAndASecondRunWritesNothing) {
  auto blue = seed("Blue", "#0000FF");
  blue.colors = velmora::records::colors_to_text({"#0000FF", "#FFFFFF"});
  auto petg = seed("Black", "#000000");
  petg.material = "PETG";
  // Red and Blue share maker, material and diameter, so these three records make two products and
  // three variants.
  run({seed("Red"), blue, petg});

  EXPECT_EQ(count("filament_products"), 2);
  EXPECT_EQ(count("filament_variants"), 3);
  EXPECT_EQ(query_int(conn,
                      "SELECT COUNT(*) FROM filament_products WHERE is_system = 1 AND "
                      "version = 1 AND deprecated = 0 AND sync_hash IS NOT NULL"),
            2);
  EXPECT_EQ(query_int(conn,
                      "SELECT COUNT(*) FROM filament_variants WHERE is_system = 1 AND "
                      "version = 1 AND is_customized = 0 AND empty_weight IS NULL AND "
                      "initial_weight IS NULL AND price IS NULL"),
            3);
  EXPECT_EQ(query_text(conn,
                       "SELECT product_name || '/' || product_seed_key FROM "
                       "filament_products WHERE material = 'PETG'"),
            "PETG/Maker|pla|PETG|1.75");
  EXPECT_EQ(variant("Blue", "colors"), R"(["#0000FF","#FFFFFF"])");
  EXPECT_EQ(variant("Red", "colors"), "");
  EXPECT_EQ(variant("Red", "product_code"), "");

  const auto before = total_changes(conn);
  run({seed("Red"), blue, petg});
  // No change count on the second run shows that the fingerprints matched and nothing was
  // rewritten.
  EXPECT_EQ(total_changes(conn), before);
}

TEST_F(Sync, OnlyAGroupsFirstRecordShapesItsProduct) {
  auto other_line = seed("Blue", "#0000FF");
  other_line.product_key = "pla_basic";  // same maker, material and diameter: same product
  // The records have different product keys but share a product, and the product's seed key is
  // taken from the first record.
  run({seed("Red"), other_line});
  EXPECT_EQ(count("filament_products"), 1);
  EXPECT_EQ(query_text(conn, "SELECT product_seed_key FROM filament_products"),
            "Maker|pla|PLA|1.75");

  const auto before = total_changes(conn);
  other_line.empty_weight = 999;
  other_line.colors = velmora::records::colors_to_text({"#123456"});  // not part of any fingerprint
  run({seed("Red"), other_line});
  // Neither empty_weight nor colors is in the variant line, so nothing is written and Blue keeps
  // its stored colours.
  EXPECT_EQ(total_changes(conn), before);
  EXPECT_EQ(variant("Blue", "colors"), "");

  auto first = seed("Red");
  first.initial_weight = 750;
  // initial_weight is part of the product line. The product therefore moves to version 2, while
  // the Red variant, unchanged, stays at 1.
  run({first, other_line});
  EXPECT_EQ(query_text(conn,
                       "SELECT default_initial_weight || '/' || version FROM "
                       "filament_products"),
            "750/2");
  EXPECT_EQ(variant("Red", "version"), "1");
}

TEST_F(Sync, RecordsWithTheSameSlugShareOneVariant) {
  // Same variant key: the second record finds the row by its seed key.
  run({seed("Red"), seed("RED", "#EE0000")});
  EXPECT_EQ(count("filament_variants"), 1);
  EXPECT_EQ(variant("Red", "color_hex"), "#EE0000");
  // The first record inserts the row at version 1 and the second updates it to 2, keeping its
  // label but taking the new hex.
  EXPECT_EQ(variant("Red", "version"), "2");

  // Different variant keys: the second finds it by its slug and re-keys it.
  conn.execute_batch("DELETE FROM filament_products").value();
  auto upper = seed("RED", "#EE0000");
  upper.variant_key = "red_upper";
  // Red inserts a row keyed "red". `upper` then finds it by slug, changes its seed key to
  // "red_upper" and bumps it to version 2, while variant_key stays "red".
  run({seed("Red"), upper});
  EXPECT_EQ(count("filament_variants"), 1);
  EXPECT_EQ(query_text(conn,
                       "SELECT variant_key || '|' || variant_seed_key || '|' || "
                       "variant_label || '|' || color_name_en || '|' || version FROM "
                       "filament_variants"),
            "red|red_upper|Red|RED|2");

  // Every later run re-keys and updates it twice.
  run({seed("Red"), upper});
  EXPECT_EQ(query_text(conn,
                       "SELECT variant_seed_key || '|' || color_name_en || '|' || version "
                       "FROM filament_variants"),
            "red_upper|RED|4");
}

TEST_F(Sync, LeavesCustomisedVariantsAlone) {
  run({seed("Red"), seed("Blue", "#0000FF")});
  conn.execute_batch("UPDATE filament_variants SET is_customized = 1 WHERE variant_label = 'Red'")
      .value();
  run({seed("Red", "#AA0000"), seed("Blue", "#0000AA")});
  // The customised row keeps its old hex and version 1, while Blue in the same run moves to
  // version 2.
  EXPECT_EQ(variant("Red", "color_hex || '/' || version"), "#FF0000/1");
  EXPECT_EQ(variant("Blue", "color_hex || '/' || version"), "#0000AA/2");
}

TEST_F(Sync, AdoptsRowsThatPredateSeedKeys) {
  // As the legacy migrations leave them: the key ends in the engine's text of the diameter,
  // no fingerprint, and a variant keyed by its slug.
  conn.execute_batch(
          "INSERT INTO filament_products (id, manufacturer, product_name, material, diameter, "
          "product_seed_key, default_empty_weight, default_initial_weight, is_system, version) "
          "VALUES (7, 'Maker', 'PLA', 'PLA', 3.0, 'Maker|PLA|PLA|3.0', 200, 800, 1, 3);"
          "INSERT INTO filament_variants (id, product_id, variant_key, variant_seed_key, "
          "variant_label, color_name_en, color_name_de, color_hex, is_system, version) "
          "VALUES (40, 7, 'red', 'old-red', 'Red', 'Red', 'Rot', '#111111', 1, 5);")
      .value();
  auto record = seed("Red");
  record.diameter = 3.0;
  run({record});
  EXPECT_EQ(count("filament_products"), 1);
  // The same row, with id unchanged and count 1, takes the new key form and the record's weights,
  // and its version goes from 3 to 4.
  EXPECT_EQ(query_text(conn,
                       "SELECT product_seed_key || '|' || default_empty_weight || '|' || "
                       "version FROM filament_products"),
            "Maker|pla|PLA|3|250|4");
  // The variant's seed key "old-red" matches nothing, so the row is found by its slug and keeps id
  // 40, moving from version 5 to 6.
  EXPECT_EQ(query_text(conn,
                       "SELECT id || '|' || variant_seed_key || '|' || color_hex || '|' || "
                       "version FROM filament_variants"),
            "40|red|#FF0000|6");
}

TEST_F(Sync, ReKeyingAroundTakenKeys) {
  // Rows whose version cannot be read are missed by the seed-key lookups but still hold their
  // keys, so the adopted rows must take other ones.
  conn.execute_batch(
          "INSERT INTO filament_products (id, manufacturer, product_name, material, diameter, "
          "product_seed_key, default_empty_weight, default_initial_weight, is_system, version) "
          "VALUES (1, 'Other', 'X', 'X', 1.0, 'Maker|pla|PLA|1.75', 1, 1, 1, NULL),"
          "(2, 'Maker', 'PLA', 'PLA', 1.75, 'legacy', 1, 1, 1, 1);"
          "INSERT INTO filament_variants (id, product_id, variant_key, variant_seed_key, "
          "variant_label, color_name_en, color_name_de, color_hex, version) VALUES "
          "(10, 2, 'red', 'legacy-red', 'Red', 'Red', 'Rot', '#1', 1),"
          "(11, 2, 'other', 'red', 'Other', 'Other', 'Andere', '#2', NULL);")
      .value();
  Capture capture;
  run({seed("Red")});
  // Row 1 already holds the new product key, so row 2 takes it with "-2" appended and a warning is
  // printed on stderr.
  EXPECT_EQ(capture.texts(Stream::Err),
            std::vector<std::string>{"⚠️  Product seed_key migration collision: "
                                     "'Maker|pla|PLA|1.75' → 'Maker|pla|PLA|1.75-2'"});
  EXPECT_EQ(query_text(conn, "SELECT product_seed_key FROM filament_products WHERE id = 2"),
            "Maker|pla|PLA|1.75-2");
  // Variant 11 holds "red", so variant 10 gets a suffix built from its id and new hex, as
  // key_collision_suffix produces it.
  EXPECT_EQ(query_text(conn,
                       "SELECT variant_seed_key || '|' || color_hex FROM filament_variants "
                       "WHERE id = 10"),
            "red" + key_collision_suffix("10#FF0000") + "|#FF0000");
}

TEST_F(Sync, AFailingWriteEndsTheRunAndKeepsEarlierRows) {
  conn.execute_batch(
          "CREATE TRIGGER refuse BEFORE INSERT ON filament_variants "
          "WHEN NEW.color_name_en = 'Boom' BEGIN SELECT RAISE(ABORT, 'boom'); END;")
      .value();
  // The trigger aborts the Boom insert. Red has already been written and stays, while Blue is
  // never reached.
  auto r = sync_records(conn, {seed("Red"), seed("Boom"), seed("Blue")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "boom");
  EXPECT_EQ(count("filament_variants"), 1);
}

TEST_F(Sync, PrintsItsLinesAroundTheRun) {
  {
    Capture capture;
    // With no records, only the start and end lines are printed and the database is untouched.
    ASSERT_TRUE(sync_templates(conn, SeedRecords{}));
    EXPECT_EQ(capture.texts(Stream::Out),
              (std::vector<std::string>{"Starte Template-Sync (Product+Variant)...",
                                        "Template-Sync fertig."}));
    EXPECT_EQ(total_changes(conn), 0);
  }
  {
    // Only to keep the seeded run's lines off the test output.
    Capture quiet;
    ASSERT_TRUE(sync_templates(conn, {seed("Red")}));
  }
  EXPECT_EQ(count("filament_variants"), 1);
}

}  // namespace
}  // namespace velmora::database
