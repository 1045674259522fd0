/*
 * Tests the user-template commands end to end: a fixture opens the catalogue database for a fixed
 * app handle and seeds one system product with two system variants. Each test then sends
 * save_custom_template or delete_custom_template through the command dispatcher. It reads the
 * outcome back through for_each_custom_template and raw queries on its own connection. The seeded
 * rows serve as the system templates that saves and deletes must not touch, and as the baseline
 * row counts the assertions compare against.
 */
#include "database/user_templates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "database/place.hpp"
#include "database/sync.hpp"
#include "database/templates.hpp"
#include "support/answer.hpp"
#include "support/catalogue_fixture.hpp"
#include "support/temp_dir.hpp"

namespace velmora::database {
namespace {

using namespace velmora::testing;
using nlohmann::json;
using velmora::commands::command_dispatcher;

class UserTemplates : public ::testing::Test {
 protected:
  TempDir dir;
  AppHandle app = AppHandle::fixed(dir / "local", dir / "roaming", std::nullopt);
  // Built after dir and app because members initialise in declaration order. Product 1 and
  // variants 10 and 11 are all system rows, so later tests expect two variant rows and one product
  // before any save. Variant 11 is also flagged customised.
  sql::Connection conn = [this] {
    auto c = open_catalogue_db(get_db_path(app).value());
    c.execute_batch(
         "INSERT INTO filament_products (id, manufacturer, product_name, material, diameter, "
         "product_seed_key, default_empty_weight, default_initial_weight, is_system) VALUES "
         "(1, 'Maker', 'PLA', 'PLA', 1.75, 'k1', 250, 1000, 1);"
         "INSERT INTO filament_variants (id, product_id, variant_key, variant_seed_key, "
         "variant_label, color_name_en, color_name_de, color_hex, is_system, is_customized) VALUES "
         "(10, 1, 'red', 'red', 'Red', 'Red', 'Rot', '#F00', 1, 0),"
         "(11, 1, 'blue', 'blue', 'Blue', 'Blue', 'Blau', '#00F', 1, 1);")
        .value();
    return c;
  }();

  // What the spool editor sends.
  static json custom(const std::string& colour, const std::string& manufacturer = "Me") {
    // Unless a test overrides fields, every call gives the same manufacturer, name, material and
    // diameter, so templates differ only by their colour names. An empty weight of 180.4 is read
    // back as 180.
    return {{"manufacturer", manufacturer},
            {"name", "PETG"},
            {"color_name_en", colour},
            {"color_name_de", colour + " (de)"},
            {"color", "#123456"},
            {"material", "PETG"},
            {"diameter", 1.75},
            {"empty_weight", 180.4},
            {"initial_weight", 750},
            {"price", nullptr},
            {"is_system", false}};
  }

  // An unknown command fails the expectation and becomes an error answer, so the caller's own
  // checks fail instead of reading an empty value.
  std::expected<json, std::string> call(std::string_view name, json args) {
    auto answer = command_dispatcher(app, name, args);
    EXPECT_TRUE(answer.has_value()) << name << " is not offered";
    return velmora::testing::parsed(std::move(answer).value_or(commands::Answer(std::unexpected("not offered"))));
  }

  // The table name is pasted into the SQL, so only fixed names from these tests belong here.
  std::int64_t rows(const std::string& table) {
    return query_int(conn, "SELECT COUNT(*) FROM " + table);
  }

  // The user templates as the picker lists them.
  std::vector<records::TemplateListItem> own() {
    std::vector<records::TemplateListItem> out;
    EXPECT_TRUE(for_each_custom_template(app, [&out](const records::TemplateListItem& item) {
      if (!item.is_system) out.push_back(item);
    }));
    return out;
  }
};

// A successful save answers JSON null.
TEST_F(UserTemplates, ASavedTemplateComesBackAsAUserTemplate) {
  ASSERT_EQ(call("save_custom_template", {{"template", custom("Red")}}), json(nullptr));
  auto saved = own();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].manufacturer, "Me");
  EXPECT_EQ(saved[0].name, "PETG");
  EXPECT_EQ(saved[0].color_name_de, "Red (de)");
  EXPECT_EQ(saved[0].color, "#123456");
  EXPECT_EQ(saved[0].empty_weight, 180);
  EXPECT_EQ(saved[0].initial_weight, 750);
  EXPECT_FALSE(saved[0].price);
  EXPECT_EQ(query_text(conn,
                       "SELECT is_system || '|' || default_empty_weight || '|' || "
                       "default_initial_weight FROM filament_products WHERE manufacturer = "
                       "'Me'"),
            "0|180|750");

  // Another colour joins the same product; the same colour again replaces the first.
  auto blue = custom("Blue");
  blue["empty_weight"] = 200;
  ASSERT_TRUE(call("save_custom_template", {{"template", blue}}));
  auto red_again = custom("Red");
  red_again["price"] = 24.5;
  ASSERT_TRUE(call("save_custom_template", {{"template", red_again}}));
  saved = own();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].color_name_en, "Blue");
  EXPECT_EQ(saved[0].empty_weight, 200);
  EXPECT_EQ(saved[1].price, 24.5);
  EXPECT_EQ(rows("filament_products"), 2);
}

TEST_F(UserTemplates, OnlyTheSameColourNamesReplaceATemplate) {
  // Blank English names, or names that slug alike, are still different templates.
  struct Names {
    const char* en;
    const char* de;
  };
  // Five pairs are saved twice, first with initial weight 500 and then 501. Five templates with
  // weight 501 prove that each second save replaced exactly its own twin. Red and RED count as
  // different names, and so do the blank English names.
  const Names names[] = {{"", "Rot"}, {"", "Blau"}, {"", ""}, {"Red", "Rot"}, {"RED", "Rot"}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& n : names) {
      auto t = custom("x");
      t["color_name_en"] = n.en;
      t["color_name_de"] = n.de;
      t["initial_weight"] = 500 + round;
      ASSERT_TRUE(call("save_custom_template", {{"template", t}})) << n.en << "/" << n.de;
    }
  }
  const auto saved = own();
  ASSERT_EQ(saved.size(), std::size(names));
  for (const auto& t : saved) EXPECT_EQ(t.initial_weight, 501) << t.color_name_de;
}

// The user's hex code, German name and weight survive the synchronisation, so the adopted rows
// keep the user's values.
TEST_F(UserTemplates, ALaterSeedOfTheSameProductLeavesTheTemplateAlone) {
  ASSERT_TRUE(call("save_custom_template", {{"template", custom("Red")}}));
  // The seeds gain the same product; the synchronisation adopts the user's rows.
  auto seeded = seed("Red", "#FF0000");
  seeded.manufacturer = "Me";
  seeded.material = "PETG";
  ASSERT_TRUE(sync_records(conn, {seeded}));
  const auto saved = own();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].color, "#123456");
  EXPECT_EQ(saved[0].color_name_de, "Red (de)");
  EXPECT_EQ(saved[0].initial_weight, 750);
}

// Maker/PLA is the fixture's system product. The save is refused with kSystemProductTaken, the
// variant count stays at 2, and the connection's change total is unchanged.
TEST_F(UserTemplates, ASystemProductCannotBeSavedOver) {
  auto system = custom("Green", "Maker");
  system["name"] = "PLA";
  system["material"] = "PLA";
  const auto before = total_changes(conn);
  auto r = call("save_custom_template", {{"template", system}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kSystemProductTaken);
  EXPECT_EQ(rows("filament_variants"), 2);
  EXPECT_EQ(total_changes(conn), before);
}

TEST_F(UserTemplates, DeletesOnlyUserTemplates) {
  ASSERT_TRUE(call("save_custom_template", {{"template", custom("Red")}}));
  ASSERT_TRUE(call("save_custom_template", {{"template", custom("Blue")}}));
  const auto ids = [&] {
    std::vector<std::int64_t> out;
    for (const auto& t : own()) out.push_back(t.id);
    return out;
  }();
  ASSERT_EQ(ids.size(), 2u);

  struct Refusal {
    json id;
    std::string error;
  };
  // 18446744073709551615 is the largest u64: it passes argument decoding but matches no row.
  const Refusal refusals[] = {
      {10, kSystemTemplateNotDeletable},
      {11, kSystemTemplateNotDeletable},  // customised, still the catalogue's
      {999, kTemplateNotFound},
      {json(18446744073709551615ull), kTemplateNotFound}};
  for (const auto& refusal : refusals) {
    auto r = call("delete_custom_template", {{"id", refusal.id}});
    ASSERT_FALSE(r) << refusal.id;
    EXPECT_EQ(r.error(), refusal.error) << refusal.id;
  }
  // The two system variants plus the two user templates: no refusal removed anything.
  EXPECT_EQ(rows("filament_variants"), 4);

  ASSERT_EQ(call("delete_custom_template", {{"id", ids[0]}}), json(nullptr));
  EXPECT_EQ(own().size(), 1u);
  // The user product stays while one of its variants remains; deleting the last one also removes
  // the product, leaving only the system product.
  EXPECT_EQ(rows("filament_products"), 2);  // one variant is left
  ASSERT_TRUE(call("delete_custom_template", {{"id", ids[1]}}));
  EXPECT_TRUE(own().empty());
  EXPECT_EQ(rows("filament_products"), 1);  // the emptied user product went with it
}

// Every case fails while its arguments are decoded, and the variant count stays at the fixture's
// 2, so no save body ran. The id -1 is rejected because ids decode as u64.
TEST_F(UserTemplates, ArgumentsAreDecodedBeforeTheBodyRuns) {
  const std::string save = "invalid args `template` for command `save_custom_template`: ";
  auto no_weight = custom("Red");
  no_weight.erase("initial_weight");
  auto nan_weight = custom("Red");
  nan_weight["empty_weight"] = nullptr;  // how the page writes a weight that is not a number
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"save_custom_template", json::object(),
       save + "command save_custom_template missing required key template"},
      {"save_custom_template",
       {{"template", nullptr}},
       save + "invalid type: null, expected struct CustomTemplate"},
      {"save_custom_template", {{"template", no_weight}}, save + "missing field `initial_weight`"},
      {"save_custom_template",
       {{"template", nan_weight}},
       save + "invalid type: null, expected f64"},
      {"delete_custom_template",
       {{"id", -1}},
       "invalid args `id` for command `delete_custom_template`: invalid value: integer `-1`, "
       "expected u64"},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    ASSERT_FALSE(r) << c.args;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(rows("filament_variants"), 2);
}

}  // namespace
}  // namespace velmora::database
