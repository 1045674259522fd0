/*
 * Tests the custom-template listing and search and the two dispatcher commands that expose them.
 * The fixture fills a catalogue with awkward rows: a deprecated variant, a deprecated product,
 * quotes in names, is_system 2, colour text that is not JSON, and a variant customised after the
 * search index was built. Search returns user templates first, then system ones, either from the
 * full-text index or by substring when there is none. It also checks that the listing written
 * straight from rows matches, byte for byte, a JSON tree written by the program's writer, both on
 * these rows and on the shipped catalogue.
 */
#include "database/templates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "database/place.hpp"
#include "database/search_index.hpp"
#include "database/startup.hpp"
#include "records/colors.hpp"
#include "records/template_list_item.hpp"
#include "support/answer.hpp"
#include "support/catalogue_fixture.hpp"
#include "support/console.hpp"
#include "support/json_write.hpp"
#include "support/temp_dir.hpp"

namespace velmora::database {
namespace {

using namespace velmora::testing;

// Products: 1 system PLA 1.75, 2 system PETG 3.0 (deprecated), 3 a user product.
// Variant 12 is a system template the user customised after the index was built.
constexpr const char* kCatalogue =
    "INSERT INTO filament_products (id, manufacturer, product_name, material, diameter, "
    "product_seed_key, default_empty_weight, default_initial_weight, is_system, deprecated) "
    "VALUES (1, 'Maker', 'PLA', 'PLA', 1.75, 'k1', 250, 1000, 1, 0),"
    "(2, 'Maker', 'PETG', 'PETG', 3.0, 'k2', 250, 1000, 1, 1),"
    "(3, 'Me', 'My PLA', 'PLA', 1.75, 'k3', 200, 800, 0, 0);"
    "INSERT INTO filament_variants (id, product_id, variant_key, variant_seed_key, variant_label, "
    "color_name_en, color_name_de, color_hex, product_code, empty_weight, initial_weight, price, "
    "is_system, is_customized, deprecated, colors) VALUES "
    "(10, 1, 'red', 'red', 'Red', 'Red', 'Rot', '#F00', 'C-10', NULL, NULL, NULL, 1, 0, 0, NULL),"
    "(11, 1, 'blue', 'blue', 'Blue', 'Blue', 'Blau \"Quote\"', '#00F', NULL, 0, 500, NULL, 1, 0, "
    "0, '[\"#00F\",\"#FFF\"]'),"
    "(12, 1, 'green', 'green', 'Green', 'Green', 'Grün', '#0F0', NULL, NULL, NULL, NULL, 1, 0, 0, "
    "''),"
    "(13, 1, 'old', 'old', 'Old', 'Old', 'Alt', '#222', NULL, NULL, NULL, NULL, 1, 0, 1, NULL),"
    "(20, 2, 'black', 'black', 'Black', 'Black', 'Schwarz', '#000', NULL, NULL, NULL, NULL, 1, 0, "
    "0, 'not json'),"
    "(30, 3, 'red', 'red', 'Red', 'Red', 'Rot', '#E00', NULL, NULL, NULL, 19.99, 0, 0, 0, ''),"
    "(31, 3, 'weird', 'weird', 'Weird \"Quote', 'Weird \"Quote', 'Seltsam', '#123', NULL, NULL, "
    "NULL, NULL, 2, 0, 0, NULL);";

class Templates : public ::testing::Test {
 protected:
  TempDir dir;
  // The handle has local and roaming folders but no resource folder.
  AppHandle app = AppHandle::fixed(dir / "local", dir / "roaming", std::nullopt);

  // Order matters. Rows go in and the index is built before variant 12 is customised, so the index
  // still treats it as a system template. Callers may drop the returned connection, since the rows
  // live in the file.
  sql::Connection catalogue(bool with_search) {
    auto conn = open_catalogue_db(get_db_path(app).value(), with_search);
    conn.execute_batch(kCatalogue).value();
    velmora::console::Capture quiet;
    rebuild_search_index(conn).value();
    conn.execute_batch("UPDATE filament_variants SET is_customized = 1 WHERE id = 12").value();
    return conn;
  }

  std::vector<std::int64_t> search(const std::string& query,
                                   std::optional<std::int64_t> limit = std::nullopt) {
    auto found = search_custom_templates(app, query, limit);
    EXPECT_TRUE(found) << found.error();
    // A failed search has already been recorded, and it yields an empty list so later comparisons
    // still run.
    return found ? ids(*found) : std::vector<std::int64_t>{};
  }

  // The listing the command writes, row by row as the dispatcher takes it.
  std::expected<TemplateList, std::string> listed() {
    TemplateList items;
    auto read = for_each_custom_template(app, [&items](const records::TemplateListItem& t) {
      items.push_back(t);
    });
    if (!read) return std::unexpected(read.error());
    return items;
  }

  static std::vector<std::int64_t> ids(const TemplateList& items) {
    std::vector<std::int64_t> out;
    for (const auto& item : items) out.push_back(item.id);
    return out;
  }
};

using Ids = std::vector<std::int64_t>;

TEST_F(Templates, AnEmptyCatalogueListsNothing) {
  // Creates the schema only, so all three readers see an empty catalogue.
  open_catalogue_db(get_db_path(app).value());
  EXPECT_TRUE(listed().value().empty());
  EXPECT_EQ(commands::command_dispatcher(app, "get_custom_templates", nlohmann::json::object())->value().str(), "[]");
  EXPECT_TRUE(search_custom_templates(app, "PLA", std::nullopt).value().empty());
}

TEST_F(Templates, ListsEveryVariantThatIsNotDeprecated) {
  catalogue(true);
  auto list = listed();
  ASSERT_TRUE(list) << list.error();
  // By manufacturer, product name, English colour name; the deprecated product's variant stays.
  EXPECT_EQ(ids(*list), (Ids{20, 11, 12, 10, 30, 31}));

  std::string first;
  records::serialize_template_item((*list)[0], first);
  // "not json" colour text becomes an empty array, the NULL weights take product 2's defaults, and
  // "deprecated" is the variant's own flag even though product 2 is deprecated.
  EXPECT_EQ(first,
            R"({"id":20,"manufacturer":"Maker","name":"PETG","color_name_en":"Black",)"
            R"("color_name_de":"Schwarz","color":"#000","color_code":"","colors":[],)"
            R"("material":"PETG","diameter":3.0,"empty_weight":250,"initial_weight":1000,)"
            R"("price":null,"is_system":true,"deprecated":false})");
  const auto& blue = (*list)[1];
  EXPECT_EQ(blue.colors, (std::vector<std::string>{"#00F", "#FFF"}));
  EXPECT_EQ(blue.empty_weight, 0);  // a variant's own 0 is kept
  EXPECT_EQ(blue.initial_weight, 500);
  const auto& red = (*list)[3];
  EXPECT_EQ(red.color_code, "C-10");
  EXPECT_EQ(red.empty_weight, 250);  // NULL falls back to the product's defaults
  EXPECT_EQ(red.initial_weight, 1000);
  const auto& own = (*list)[4];
  EXPECT_FALSE(own.is_system);
  EXPECT_EQ(own.price, 19.99);
  EXPECT_FALSE((*list)[5].is_system);  // 2 is not 1
}

TEST_F(Templates, AnUnreadableRowFailsTheListButIsSkippedBySearch) {
  auto conn = catalogue(true);
  // The value is too large for the field it is read into. The listing fails on this row, but the
  // search skips it, leaving only 10 among the "Rot" matches.
  conn.execute_batch("UPDATE filament_variants SET is_system = 4294967296 WHERE id = 30").value();
  auto list = listed();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "Integer 4294967296 out of range at index 12");
  EXPECT_EQ(search("Rot"), Ids{10});
}

TEST_F(Templates, SearchListsUserTemplatesFirstAndEachTemplateOnce) {
  catalogue(true);
  // 30 is a user template and comes first, then the system 10.
  EXPECT_EQ(search("Red"), (Ids{30, 10}));
  // Customised but still in the index: only among the user templates.
  EXPECT_EQ(search("Green"), Ids{12});
  // Customised 12 leads as a user template. 20's product is deprecated and is not found here,
  // unlike in the substring search.
  EXPECT_EQ(search("Maker"), (Ids{12, 11, 10}));
  // A NULL product code never matches, the other columns still do.
  EXPECT_EQ(search("Blau"), Ids{11});
  // Matches variant 10's product code "C-10".
  EXPECT_EQ(search("10"), Ids{10});
}

TEST_F(Templates, TheLimitBoundsEachQuery) {
  catalogue(true);
  struct Case {
    std::optional<std::int64_t> limit;
    Ids expected;
  };
  // The limit applies to the user and system queries separately. Because 12 is still in the index,
  // a system hit can repeat it; the repeat is not listed twice, so a limit of 2 still yields two
  // ids. Negative and absent limits impose no bound.
  const Case cases[] = {{0, {}},           {1, {12, 11}},      {2, {12, 11}},
                        {3, {12, 11, 10}}, {-1, {12, 11, 10}}, {std::nullopt, {12, 11, 10}}};
  for (const auto& c : cases) {
    EXPECT_EQ(search("Maker", c.limit), c.expected) << c.limit.value_or(999);
  }
}

TEST_F(Templates, BlankAndUnusualSearchTexts) {
  catalogue(true);
  // Ordinary and ideographic blanks alike give no results.
  EXPECT_EQ(search(" \t\u3000"), Ids{});
  // The full-text query takes the text as it is; its tokenizer drops the blank.
  EXPECT_EQ(search(" Red"), Ids{10});
  // Not a valid full-text expression: the user templates alone.
  EXPECT_EQ(search("\"Quote"), Ids{31});

  // The database is located and opened before the text is looked at.
  const auto unplaced = AppHandle::fixed(dir / "local", std::nullopt, std::nullopt);
  // The unplaced handle has no roaming folder, so the call fails before the blank text is
  // considered.
  EXPECT_FALSE(search_custom_templates(unplaced, "  ", std::nullopt));
}

TEST_F(Templates, WithoutTheIndexSystemTemplatesMatchBySubstring) {
  catalogue(false);
  // 11 matches through its German name, which contains the quoted word, after the user template
  // 31.
  EXPECT_EQ(search("\"Quote"), (Ids{31, 11}));
  // The product's deprecated flag is not consulted.
  EXPECT_EQ(search("maker", 1), (Ids{12, 20}));
  EXPECT_EQ(search("Gr_n"), Ids{12});  // "_" is a wildcard
  // Blanks around the text stay in the pattern.
  EXPECT_EQ(search(" Red"), Ids{});
  EXPECT_EQ(search("Red"), (Ids{30, 10}));
}

TEST_F(Templates, TheDispatcherAnswersBothCommands) {
  catalogue(true);
  using nlohmann::json;
  auto call = [&](std::string_view name, const json& args) {
    // Ordered JSON keeps the answer's key order so it can be checked.
    return velmora::testing::parsed<nlohmann::ordered_json>(commands::command_dispatcher(app, name, args).value());
  };
  auto listed = call("get_custom_templates", json::object());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->size(), 6u);
  // Checks that "id" is the first key as written, not re-sorted.
  EXPECT_EQ((*listed)[0].begin().key(), "id");

  // A null limit is taken as no limit.
  auto found = call("search_custom_templates", {{"query", "Red"}, {"limit", nullptr}});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->size(), 2u);

  const std::string frame = "invalid args `limit` for command `search_custom_templates`: ";
  auto fraction = call("search_custom_templates", {{"query", "Red"}, {"limit", 1.5}});
  ASSERT_FALSE(fraction);
  // Only the prefix is compared, since the rest is the argument parser's own message.
  EXPECT_TRUE(fraction.error().starts_with(frame)) << fraction.error();
  auto missing = call("search_custom_templates", {{"limit", 1}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `query` for command `search_custom_templates`: command "
            "search_custom_templates missing required key query");
}

// How the template lists were written before they were written straight from the rows: a JSON
// tree of each item in key order, then the program's writer.
std::string tree_written(const TemplateList& items) {
  using ordered = nlohmann::ordered_json;
  // Builds each item in the listing's key order, so the text should match the direct writer byte
  // for byte.
  ordered list = ordered::array();
  for (const auto& t : items) {
    ordered o = ordered::object();
    o["id"] = t.id;
    o["manufacturer"] = t.manufacturer;
    o["name"] = t.name;
    o["color_name_en"] = t.color_name_en;
    o["color_name_de"] = t.color_name_de;
    o["color"] = t.color;
    o["color_code"] = t.color_code;
    o["colors"] = t.colors;
    o["material"] = t.material;
    o["diameter"] = t.diameter;
    o["empty_weight"] = t.empty_weight;
    o["initial_weight"] = t.initial_weight;
    // An absent price is written as null, not omitted.
    o["price"] = t.price ? ordered(*t.price) : ordered(nullptr);
    o["is_system"] = t.is_system;
    o["deprecated"] = t.deprecated;
    list.push_back(std::move(o));
  }
  return velmora::json::to_text(list);
}

TEST_F(Templates, TheListingKeepsItsBytesOnTheShippedCatalogueAndOddRows) {
  // Compares the dispatcher's listing and a search for "a", which reaches most rows, against the
  // tree form of the same items.
  const auto check = [&](const AppHandle& on) {
    TemplateList items;
    ASSERT_TRUE(for_each_custom_template(on, [&items](const auto& t) { items.push_back(t); }));
    // The dispatcher's result is dereferenced first, then checked as an expected answer.
    auto answer = *commands::command_dispatcher(on, "get_custom_templates", nlohmann::json::object());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->str(), tree_written(items));
    // The search answers the same way.
    auto found = search_custom_templates(on, "a", std::nullopt);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(records::serialize_template_list(*found).str(), tree_written(*found));
  };
  catalogue(true);
  check(app);

  // A fresh location seeded by init_database from the source tree's resources.
  const AppHandle shipped = AppHandle::fixed(dir / "shipped", dir / "roaming-shipped",
                                             std::filesystem::path(VELMORA_SOURCE_DIR) / "resources");
  {
    velmora::console::Capture quiet;
    ASSERT_TRUE(init_database(shipped));
  }
  TemplateList items;
  ASSERT_TRUE(for_each_custom_template(shipped, [&items](const auto& t) { items.push_back(t); }));
  // Over 50 rows shows that the shipped seed actually ran.
  EXPECT_GT(items.size(), 50u);
  check(shipped);
}

// The first start from the shipped catalogue stores each record's colour list as the program's
// writer writes that list (nothing for none), whatever the form the file gives it in.
TEST_F(Templates, TheShippedCatalogueStoresItsColourListsAsWritten) {
  const std::filesystem::path resources = std::filesystem::path(VELMORA_SOURCE_DIR) / "resources";
  std::vector<std::string> expected;
  for (const auto& entry : std::filesystem::directory_iterator(resources / "filaments")) {
    const auto file = nlohmann::json::parse(read_file(entry.path()));
    for (const auto& r : file) {
      // Records come either as arrays, with the colour list at position 7, or as objects, where
      // missing "colors" counts as an empty list.
      const auto list = r.is_array() ? r.at(7) : r.value("colors", nlohmann::json::array());
      expected.push_back(records::colors_to_text(list.get<std::vector<std::string>>()));
    }
  }
  const AppHandle shipped = AppHandle::fixed(dir / "shipped", dir / "roaming-shipped", resources);
  {
    velmora::console::Capture quiet;
    ASSERT_TRUE(init_database(shipped));
  }
  auto conn = open_existing_database(get_db_path(shipped).value()).value();
  // COALESCE makes NULL read as "", which is how an empty list is written.
  auto stmt = conn.prepare("SELECT COALESCE(colors, '') FROM filament_variants WHERE is_system = 1")
                  .value();
  std::vector<std::string> stored;
  while (stmt.step().value()) stored.push_back(stmt.get_opt_text(0).value().value());

  // Directory iteration and row order differ, so both sides are sorted before comparing.
  std::sort(expected.begin(), expected.end());
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, expected);
  // Guards against the comparison passing only because every list is empty.
  EXPECT_NE(std::count_if(stored.begin(), stored.end(), [](const auto& c) { return !c.empty(); }),
            0);
}

}  // namespace
}  // namespace velmora::database
