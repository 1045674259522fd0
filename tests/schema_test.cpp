#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/schema.hpp"
#include "support/sqlite.hpp"
#include "support/temp_dir.hpp"

namespace schema = velmora::database::schema;
using velmora::sql::Connection;
using velmora::sql::OpenMode;

namespace {

// A database shaped by the statements alone, in the order a first start runs them.
struct Schema : ::testing::Test {
  velmora::testing::TempDir dir;
  // Members are initialised in declaration order, so `dir` exists before the file is opened. The
  // dereference assumes the open succeeds.
  Connection conn = *Connection::open(dir / "velmora.db", OpenMode::ReadWriteCreate);

  void SetUp() override {
    ASSERT_TRUE(conn.execute_batch(schema::kCreateSpools));
    // Results of the additive statements are discarded, so one that fails does not stop SetUp.
    // Only the column list at 507 would show a column that never arrived.
    for (auto statement : schema::kSpoolsAdditive) (void)conn.execute_batch(statement);
    ASSERT_TRUE(conn.execute_batch(schema::kCreateFilamentProducts));
    ASSERT_TRUE(conn.execute_batch(schema::kCreateFilamentVariants));
    // Indexes are created only after both catalogue tables exist.
    for (auto statement : schema::kCatalogueIndexes) ASSERT_TRUE(conn.execute_batch(statement));
    // Runs after the additive spools statements, which is why variant_id is the last spools column
    // at 507.
    ASSERT_TRUE(conn.execute_batch(schema::kAddSpoolsVariantId));
    ASSERT_TRUE(conn.execute_batch(schema::kAddVariantsColors));
    ASSERT_TRUE(conn.execute_batch(schema::kCreateSeedState));
    ASSERT_TRUE(conn.execute_batch(schema::kCreateFilamentTemplates));
    for (auto statement : schema::kFilamentTemplatesAdditive) (void)conn.execute_batch(statement);
    ASSERT_TRUE(conn.execute_batch(schema::kCreateFilamentSearch));
  }
  std::vector<std::string> columns(const std::string& table) {
    std::vector<std::string> names;
    // The table name is spliced into the SQL text, so it must be one of the fixed names used here.
    auto stmt = conn.prepare("SELECT name FROM pragma_table_info('" + table + "')");
    while (stmt && stmt->step().value_or(false)) names.push_back(*stmt->get_text(0));
    return names;
  }
  std::string error_of(const std::string& sql) {
    auto r = conn.execute_batch(sql);
    // An empty string means success, so a statement that should have failed shows up as a mismatch
    // against the expected error.
    return r ? std::string() : r.error();
  }
};

TEST_F(Schema, FreshTablesHaveTheirColumnsInOrder) {
  EXPECT_EQ(columns("spools"),
            (std::vector<std::string>{
                "id", "manufacturer", "name_en", "name_de", "material", "color", "color_name",
                "color_code", "diameter", "weight_total", "weight_empty", "weight_remaining",
                "location", "in_stock_spools", "in_stock_refills", "price", "product_code",
                "purchase_date", "created_at", "updated_at", "color_name_en", "color_name_de",
                "colors", "variant_id"}));
  const auto variants = columns("filament_variants");
  // There are 19 columns, and colors is last because kAddVariantsColors adds it after the table is
  // created.
  ASSERT_EQ(variants.size(), 19u);
  EXPECT_EQ(variants.back(), "colors");
  EXPECT_EQ(columns("filament_templates").size(), 19u);
  EXPECT_EQ(columns("filament_search").size(), 12u);
}

TEST_F(Schema, ConstraintsHold) {
  // Seeds product 1 with variant 'red' so that each case below clashes with it.
  ASSERT_TRUE(conn.execute_batch(
      "INSERT INTO filament_products (manufacturer, product_name, material, diameter, "
      "product_seed_key, default_empty_weight, default_initial_weight) "
      "VALUES ('M', 'P', 'PLA', 1.75, 'k1', 250, 1000);"
      "INSERT INTO filament_variants (product_id, variant_key, variant_seed_key, variant_label, "
      "color_name_en, color_name_de, color_hex) VALUES (1, 'red', 'red', 'Red', 'Red', 'Rot', '#f00')"));
  const std::string product =
      "INSERT INTO filament_products (manufacturer, product_name, material, diameter, "
      "product_seed_key, default_empty_weight, default_initial_weight) VALUES ";
  const std::string variant =
      "INSERT INTO filament_variants (product_id, variant_key, variant_seed_key, variant_label, "
      "color_name_en, color_name_de, color_hex) VALUES ";
  // Each case breaks one rule. Product 2 does not exist, so the foreign key fails. The next two
  // reuse 'red' as variant_key or as variant_seed_key within product 1. The fourth repeats the
  // manufacturer, name, material and diameter set. The last reuses seed key k1 even though its
  // diameter differs.
  const std::pair<std::string, std::string> cases[] = {
      {variant + "(2, 'blue', 'blue', 'B', 'B', 'B', '#00f')", "FOREIGN KEY constraint failed"},
      {variant + "(1, 'red', 'other', 'R', 'R', 'R', '#f00')",
       "UNIQUE constraint failed: filament_variants.product_id, filament_variants.variant_key"},
      {variant + "(1, 'other', 'red', 'R', 'R', 'R', '#f00')",
       "UNIQUE constraint failed: filament_variants.product_id, filament_variants.variant_seed_key"},
      {product + "('M', 'P', 'PLA', 1.75, 'k2', 250, 1000)",
       "UNIQUE constraint failed: filament_products.manufacturer, filament_products.product_name, "
       "filament_products.material, filament_products.diameter"},
      {product + "('M', 'P', 'PLA', 2.85, 'k1', 250, 1000)",
       "UNIQUE constraint failed: filament_products.product_seed_key"},
  };
  // A rejected insert adds nothing, so every case meets the same seed rows.
  for (const auto& [sql, error] : cases) EXPECT_EQ(error_of(sql), error) << sql;
  // Deleting a product takes its variants with it.
  ASSERT_TRUE(conn.execute_batch("DELETE FROM filament_products WHERE id = 1"));
  auto left = conn.prepare("SELECT count(*) FROM filament_variants");
  // count(*) always yields one row; the check is that stepping succeeds and produces it.
  ASSERT_TRUE(left && *left->step());
  EXPECT_EQ(*left->get_i64(0), 0);
}

}  // namespace
