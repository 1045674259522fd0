/*
 * Checks the one-time moves of older catalogue data into the product and variant tables: templates
 * split into products and variants, seed keys added to a keyless catalogue, and both run from
 * start-up on an older database file. LegacyDb makes a database file in a temporary folder,
 * creates the old or current tables, inserts template rows and reads back each variant joined to
 * its product. Tests drive migrate_legacy_templates or migrate_seed_keys on that connection and
 * then compare the rows, the console lines captured while they ran, or the error text, which names
 * the step that failed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/keys.hpp"
#include "database/legacy_migrations.hpp"
#include "database/schema.hpp"
#include "database/startup.hpp"
#include "support/console.hpp"
#include "support/sqlite.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace schema = velmora::database::schema;
using velmora::console::Capture;
using velmora::console::Stream;
using velmora::database::key_collision_suffix;
using velmora::database::migrate_legacy_templates;
using velmora::database::migrate_seed_keys;
using velmora::sql::Connection;
using velmora::sql::OpenMode;

namespace {

// The template table as the generation before the product catalogue left it.
constexpr const char* kLegacyTemplates =
    "CREATE TABLE filament_templates (id INTEGER PRIMARY KEY AUTOINCREMENT, manufacturer TEXT NOT "
    "NULL, name TEXT NOT NULL, color_name TEXT NOT NULL DEFAULT '', color TEXT, material TEXT NOT "
    "NULL, diameter REAL NOT NULL, empty_weight INTEGER NOT NULL, initial_weight INTEGER NOT "
    "NULL, price REAL, product_code TEXT, is_system BOOLEAN NOT NULL DEFAULT 0, created_at "
    "DATETIME DEFAULT CURRENT_TIMESTAMP, color_name_en TEXT NOT NULL DEFAULT '', color_name_de "
    "TEXT NOT NULL DEFAULT '', version INTEGER DEFAULT 1, is_customized BOOLEAN DEFAULT 0, "
    "deprecated BOOLEAN DEFAULT 0, sync_hash VARCHAR(64), UNIQUE(manufacturer, name, material, "
    "diameter))";

// Products and variants as they were before the seed keys.
constexpr const char* kKeylessCatalogue =
    "CREATE TABLE filament_products (id INTEGER PRIMARY KEY AUTOINCREMENT, manufacturer TEXT NOT "
    "NULL, product_name TEXT NOT NULL, material TEXT NOT NULL, diameter REAL NOT NULL, "
    "default_empty_weight INTEGER NOT NULL, default_initial_weight INTEGER NOT NULL, is_system "
    "BOOLEAN NOT NULL DEFAULT 0, deprecated BOOLEAN NOT NULL DEFAULT 0, version INTEGER DEFAULT "
    "1, sync_hash VARCHAR(64));"
    "CREATE TABLE filament_variants (id INTEGER PRIMARY KEY AUTOINCREMENT, product_id INTEGER "
    "NOT NULL REFERENCES filament_products(id), variant_key TEXT NOT NULL, variant_label TEXT "
    "NOT NULL, color_name_en TEXT NOT NULL, color_name_de TEXT NOT NULL, color_hex TEXT NOT "
    "NULL, product_code TEXT, is_system BOOLEAN NOT NULL DEFAULT 0, is_customized BOOLEAN NOT "
    "NULL DEFAULT 0, deprecated BOOLEAN NOT NULL DEFAULT 0, version INTEGER DEFAULT 1);";

// A database file with the helpers to fill and read its catalogue.
struct LegacyDb {
  // Declared before conn so the folder exists when the database file is opened; members are built
  // in declaration order.
  velmora::testing::TempDir dir;
  // ReadWriteCreate makes the file, so each LegacyDb starts from an empty database.
  Connection conn = *Connection::open(dir / "velmora.db", OpenMode::ReadWriteCreate);

  // Old template table next to the current product and variant schema, the state
  // migrate_legacy_templates is given here.
  void with_catalogue_tables() {
    ASSERT_TRUE(conn.execute_batch(kLegacyTemplates));
    ASSERT_TRUE(conn.execute_batch(schema::kCreateFilamentProducts));
    ASSERT_TRUE(conn.execute_batch(schema::kCreateFilamentVariants));
  }

  // Manufacturer is always 'M', material 'PLA', weights 250 and 1000 and the German colour name
  // 'de', so only name, code, English colour name, colour and diameter vary between rows. An empty
  // optional colour is stored as NULL, which one failure case relies on.
  void add_template(const std::string& name, std::optional<std::string> code,
                    const std::string& color_name_en, std::optional<std::string> color,
                    double diameter = 1.75) {
    auto insert = conn.prepare(
        "INSERT INTO filament_templates (manufacturer, name, color, material, diameter, "
        "empty_weight, initial_weight, product_code, color_name_en, color_name_de) "
        "VALUES ('M', ?1, ?2, 'PLA', ?3, 250, 1000, ?4, ?5, 'de')");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind(1, name) && insert->bind(2, color) && insert->bind(3, diameter) &&
                insert->bind(4, code) && insert->bind(5, color_name_en));
    ASSERT_TRUE(insert->execute());
  }

  struct Variant {
    std::string product_name, product_seed_key, variant_key, variant_seed_key, label;
    bool operator==(const Variant&) const = default;
  };

  // Rows come in variant id order so they line up with the order the templates were added in.
  std::vector<Variant> variants() {
    auto stmt = conn.prepare(
        "SELECT p.product_name, p.product_seed_key, v.variant_key, v.variant_seed_key, "
        "v.variant_label FROM filament_variants v JOIN filament_products p ON p.id = v.product_id "
        "ORDER BY v.id");
    std::vector<Variant> rows;
    while (*stmt->step())
      rows.push_back({*stmt->get_text(0), *stmt->get_text(1), *stmt->get_text(2),
                      *stmt->get_text(3), *stmt->get_text(4)});
    return rows;
  }
};

// Fixture that gives each test its own LegacyDb.
struct Legacy : ::testing::Test, LegacyDb {};

// Lets gtest print a Variant field by field when a comparison fails.
void PrintTo(const LegacyDb::Variant& v, std::ostream* os) {
  *os << "{" << v.product_name << ", " << v.product_seed_key << ", " << v.variant_key << ", "
      << v.variant_seed_key << ", " << v.label << "}";
}

struct Example {
  std::string name;
  std::optional<std::string> code;
  std::string color_name_en;
  std::string color;
  double diameter;
  LegacyDb::Variant expected;
};

// Each example pairs one template with the variant it must become. When the name ends in ")", the
// product name is the text before the first " (", the product seed key joins manufacturer,
// product, material and diameter with "|", and a whole diameter is written with ".0" ("3.0"). A
// code, trimmed and lowercased, wins over the colour name for both variant keys, as the Silk row
// shows.
TEST_F(Legacy, TemplatesBecomeProductsAndVariants) {
  const std::vector<Example> examples = {
      {"PLA Basic (Galaxy Black)", {}, "Galaxy Black", "#000000", 1.75,
       {"PLA Basic", "M|PLA Basic|PLA|1.75", "galaxy-black", "galaxy-black", "Galaxy Black"}},
      {"PLA", {}, "Red", "#FF0000", 1.75, {"PLA", "M|PLA|PLA|1.75", "red", "red", "Red"}},
      // The label runs to the second "(", ends in a space, so no ")" is removed before trimming.
      {"PLA (Basic) (Red)", {}, "Basic", "#111111", 1.75,
       {"PLA", "M|PLA|PLA|1.75", "basic", "basic", "Basic)"}},
      // Not ending in ")": the whole name is the product.
      {"PLA Basic (Galaxy Black) ", {}, "Galaxy", "#222222", 1.75,
       {"PLA Basic (Galaxy Black) ", "M|PLA Basic (Galaxy Black) |PLA|1.75", "galaxy", "galaxy",
        "Galaxy Black)"}},
      {"PLA(Red)", {}, "Red", "#333333", 1.75, {"PLA(Red)", "M|PLA(Red)|PLA|1.75", "red", "red", "Red"}},
      {"Silk (Gold)", "  AB 12 ", "Gold", "#444444", 3.0,
       {"Silk", "M|Silk|PLA|3.0", "ab-12", "ab-12", "Gold"}},
      // No code and no colour name: the key falls back to the colour, the seed key to "variant".
      {"Matte", {}, "", "#FF0000", 2.85, {"Matte", "M|Matte|PLA|2.85", "ff0000", "variant", ""}},
  };
  // All templates are inserted before the migration runs, so it sees them in id order.
  with_catalogue_tables();
  for (const auto& e : examples) add_template(e.name, e.code, e.color_name_en, e.color, e.diameter);
  // Output is collected from here on, so only the migration's own lines are checked; a move
  // without collisions prints nothing.
  Capture capture;

  ASSERT_TRUE(migrate_legacy_templates(conn));

  std::vector<Variant> expected;
  for (const auto& e : examples) expected.push_back(e.expected);
  EXPECT_EQ(variants(), expected);
  EXPECT_TRUE(capture.lines().empty());
}

// Both names split into product "PLA" with colour name "Red", so both variants want the key "red"
// under the same product.
TEST_F(Legacy, CollidingKeysGetTheSuffixAndAWarningEach) {
  with_catalogue_tables();
  add_template("PLA (Red)", {}, "Red", "#FF0000");
  add_template("PLA (Red Matte)", {}, "Red", "#EE0000");
  Capture capture;

  ASSERT_TRUE(migrate_legacy_templates(conn));

  // The first row keeps the plain key; the second gets "red" plus a suffix computed from
  // "2#EE0000", its id followed by its colour.
  const std::string renamed = "red" + key_collision_suffix("2#EE0000");
  // Three letters, the dash and six hex digits.
  ASSERT_EQ(renamed.size(), 10u);
  EXPECT_EQ(variants(), (std::vector<Variant>{{"PLA", "M|PLA|PLA|1.75", "red", "red", "Red"},
                                              {"PLA", "M|PLA|PLA|1.75", renamed, renamed, "Red Matte"}}));
  // One warning goes to the error stream for the variant key and one for the seed key, each naming
  // the product id and the old and new key.
  EXPECT_EQ(capture.texts(Stream::Err),
            (std::vector<std::string>{
                "⚠️  Variant key collision for product_id=1: 'red' → '" + renamed + "'",
                "⚠️  Variant seed_key collision for product_id=1: 'red' → '" + renamed + "'"}));
}

TEST_F(Legacy, FailuresNameTheirStep) {
  struct Case {
    const char* what;
    // Works on the case's own LegacyDb, not the fixture's, so rows from one case never reach the
    // next.
    std::function<void(LegacyDb&)> arrange;
    std::string expected_error;
  };
  const std::vector<Case> cases = {
      {"a template without colour",
       [](LegacyDb& t) {
         // The valid template comes first, so a good row is read before the one whose colour is
         // NULL.
         t.add_template("PLA (Red)", {}, "Red", "#FF0000");
         t.add_template("PLA (Blue)", {}, "Blue", std::nullopt);
       },
       "Row parse failed: Invalid column type Null at index: 4, name: color"},
      {"a product that is already there",
       [](LegacyDb& t) {
         t.add_template("PLA (Red)", {}, "Red", "#FF0000");
         // Same manufacturer, name, material and diameter as the product the template will yield,
         // but another seed key, so the four-column unique constraint is what fails.
         ASSERT_TRUE(t.conn.execute_batch(
             "INSERT INTO filament_products (manufacturer, product_name, material, diameter, "
             "product_seed_key, default_empty_weight, default_initial_weight) "
             "VALUES ('M', 'PLA', 'PLA', 1.75, 'other', 1, 1)"));
       },
       "Migrate products failed: UNIQUE constraint failed: filament_products.manufacturer, "
       "filament_products.product_name, filament_products.material, filament_products.diameter"},
      // The only row fails while the query runs (its colour is evaluated only there): the
      // very first step failing is a row failure as well.
      {"a first row that fails while it is read",
       [](LegacyDb& t) {
         t.add_template("PLA (Red)", {}, "Red", "#FF0000");
         // The view takes the table's name, so the migration reads through it; json("#FF0000") is
         // not valid JSON and fails only when the row is stepped.
         ASSERT_TRUE(t.conn.execute_batch(
             "ALTER TABLE filament_templates RENAME TO legacy_rows;"
             "CREATE VIEW filament_templates AS SELECT id, manufacturer, name, color_name_en, "
             "color_name_de, json(color) AS color, material, diameter, empty_weight, "
             "initial_weight, price, product_code, is_system, is_customized, deprecated, version "
             "FROM legacy_rows"));
       },
       "Row parse failed: malformed JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder and database per case; the fixture's own database stays unused here.
    LegacyDb fresh;
    fresh.with_catalogue_tables();
    c.arrange(fresh);
    auto result = migrate_legacy_templates(fresh.conn);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected_error);
  }
}

TEST_F(Legacy, SeedKeysAreFilledAndMadeUniqueWithoutAWord) {
  // Tables without seed key columns, the state migrate_seed_keys adds them to.
  ASSERT_TRUE(conn.execute_batch(kKeylessCatalogue));
  ASSERT_TRUE(conn.execute_batch(
      "INSERT INTO filament_products (manufacturer, product_name, material, diameter, "
      "default_empty_weight, default_initial_weight) VALUES ('M', 'PLA', 'PLA', 3.0, 250, 1000);"
      // The code of the first and the colour name of the second give the same seed key.
      "INSERT INTO filament_variants (product_id, variant_key, variant_label, color_name_en, "
      "color_name_de, color_hex, product_code) VALUES "
      "(1, 'a', 'A', 'Whatever', 'x', '#000001', 'Red'), (1, 'b', 'B', 'Red', 'x', '#000002', NULL),"
      "(1, 'c', 'C', 'Blue', 'x', '#000003', '   ')"));
  Capture capture;

  ASSERT_TRUE(migrate_seed_keys(conn));

  // Start and end lines on the standard stream and nothing on the error stream: here a seed key
  // collision is renamed without the warning the template move prints.
  EXPECT_EQ(capture.texts(Stream::Out),
            (std::vector<std::string>{"🔄 Migration v3: Adding seed keys...", "✅ Migration v3 complete"}));
  EXPECT_TRUE(capture.texts(Stream::Err).empty());
  auto keys = conn.prepare(
      "SELECT p.product_seed_key, v.variant_seed_key FROM filament_variants v "
      "JOIN filament_products p ON p.id = v.product_id ORDER BY v.id");
  // The second variant's colour name "Red" repeats the first one's code, so it gets the suffix
  // from "2#000002", its id and hex colour; the third one's blank code falls back to its colour
  // name.
  std::vector<std::string> seen;
  while (*keys->step()) seen.push_back(*keys->get_text(0) + " " + *keys->get_text(1));
  EXPECT_EQ(seen, (std::vector<std::string>{"M|PLA|PLA|3.0 red",
                                            "M|PLA|PLA|3.0 red" + key_collision_suffix("2#000002"),
                                            "M|PLA|PLA|3.0 blue"}));
  // The new unique index holds from now on.
  EXPECT_FALSE(conn.execute_batch(
      "INSERT INTO filament_variants (product_id, variant_key, variant_seed_key, variant_label, "
      "color_name_en, color_name_de, color_hex) VALUES (1, 'd', 'blue', 'D', 'x', 'x', '#0')"));
}

// Two products with identical manufacturer, name, material and diameter get the same seed key, so
// building the unique index fails.
TEST_F(Legacy, EqualProductKeysStopTheIndex) {
  ASSERT_TRUE(conn.execute_batch(kKeylessCatalogue));
  ASSERT_TRUE(conn.execute_batch(
      "INSERT INTO filament_products (manufacturer, product_name, material, diameter, "
      "default_empty_weight, default_initial_weight) VALUES ('M', 'PLA', 'PLA', 1.75, 1, 1), "
      "('M', 'PLA', 'PLA', 1.75, 2, 2)"));
  Capture capture;
  auto result = migrate_seed_keys(conn);
  ASSERT_FALSE(result);
  // The error begins with the step's name and carries the database's own message after it.
  EXPECT_EQ(result.error(),
            "Create product seed_key index failed: UNIQUE constraint failed: "
            "filament_products.product_seed_key");
}

// A database of the older generation goes through the whole start-up: backed up, its template
// table widened by the additive statements, moved into the catalogue and kept under its old name.
TEST(LegacyStartup, OlderGenerationIsMigratedAtStartUp) {
  velmora::testing::TempDir dir;
  const fs::path local = dir / "local";
  // The resources folder holds only a filament list with no entries, so the variant read below
  // comes from the migrated template.
  velmora::testing::write_file(dir / "resources" / "filaments" / "none.json", "[]");
  {
    fs::create_directories(local);
    // The connection goes out of scope at the end of the block, before start-up opens the same
    // file.
    auto conn = *Connection::open(local / "velmora.db", OpenMode::ReadWriteCreate);
    // The oldest table: no English or German colour names, version or sync hash, which the
    // additive statements must add before the move.
    ASSERT_TRUE(conn.execute_batch(
        "CREATE TABLE filament_templates (id INTEGER PRIMARY KEY AUTOINCREMENT, manufacturer "
        "TEXT NOT NULL, name TEXT NOT NULL, color_name TEXT NOT NULL DEFAULT '', color TEXT, "
        "material TEXT NOT NULL, diameter REAL NOT NULL, empty_weight INTEGER NOT NULL, "
        "initial_weight INTEGER NOT NULL, price REAL, product_code TEXT, is_system BOOLEAN NOT "
        "NULL DEFAULT 0, UNIQUE(manufacturer, name, material, diameter));"
        "INSERT INTO filament_templates (manufacturer, name, color_name, color, material, "
        "diameter, empty_weight, initial_weight, price) "
        "VALUES ('M', 'PETG (Ocean Blue)', 'Ocean Blue', '#0055AA', 'PETG', 1.75, 230, 1000, 19.5)"));
  }
  Capture capture;

  auto result = velmora::database::init_database(
      velmora::AppHandle::fixed(local, dir / "roaming", dir / "resources"));

  ASSERT_TRUE(result) << result.error();
  // A backups folder shows a backup was made during start-up.
  EXPECT_TRUE(fs::exists(local / "backups"));
  auto conn = *Connection::open(local / "velmora.db", OpenMode::ReadWriteCreate);
  auto moved = conn.prepare(
      "SELECT p.product_name, p.default_empty_weight, v.variant_seed_key, v.variant_label, "
      "v.color_name_de, v.price, v.version FROM filament_variants v "
      "JOIN filament_products p ON p.id = v.product_id");
  ASSERT_TRUE(moved && *moved->step());
  EXPECT_EQ(*moved->get_text(0), "PETG");
  EXPECT_EQ(*moved->get_i64(1), 230);
  EXPECT_EQ(*moved->get_text(2), "ocean-blue");
  EXPECT_EQ(*moved->get_text(3), "Ocean Blue");
  EXPECT_EQ(*moved->get_text(4), "Ocean Blue");  // carried over from the old colour name
  EXPECT_EQ(*moved->get_f64(5), 19.5);
  // Version 1, though the old table had no version column.
  EXPECT_EQ(*moved->get_i64(6), 1);
  // The old table stays under a new name with its one row.
  auto old = conn.prepare("SELECT COUNT(*) FROM filament_templates_old");
  ASSERT_TRUE(old && *old->step());
  EXPECT_EQ(*old->get_i64(0), 1);
}

}  // namespace
