/*
 * Drives command_dispatcher with names and argument payloads. The outer result is false when no
 * command has that name. Otherwise the inner result holds either the answer's JSON text or an
 * error text. Argument errors are reported before any command body runs, which the tests check by
 * seeing that the local folder was never created. Answers keep the record's key order, and
 * listings are written row by row.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "database/schema.hpp"
#include "support/sqlite.hpp"
#include "support/json_write.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using velmora::AppHandle;
using velmora::commands::Arguments;
using velmora::commands::command_dispatcher;
using velmora::commands::not_found_text;
using nlohmann::json;

namespace {

// All the application's folders lie in a fresh temporary directory, and there is no resources
// folder.
struct Dispatcher : ::testing::Test {
  velmora::testing::TempDir dir;
  // Nothing exists yet: any command body that ran would create the local folder.
  AppHandle app = AppHandle::fixed(dir / "local", dir / "roaming", std::nullopt);
};

TEST_F(Dispatcher, NamesAreComparedExactly) {
  // Each name misses: a different case, surrounding spaces, a plural and the empty name. A miss
  // gives a false outer result, not an error text.
  for (const char* name : {"Get_spools", "get_spools ", " greet", "GREET", "delete_spools", ""})
    EXPECT_FALSE(command_dispatcher(app, name, json::object())) << name;
  // The not-found text keeps the name exactly as it was given.
  EXPECT_EQ(not_found_text("get_Spools"), "Command get_Spools not found");
}

TEST_F(Dispatcher, RejectionsNeverReachTheBody) {
  // A bytes payload instead of a JSON value, for the command that needs a key.
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  // Each case holds the name, the arguments and the exact error, always in the form "invalid args
  // `key` for command `name`: reason".
  const std::tuple<const char*, Arguments, std::string> cases[] = {
      {"delete_spool", json{{"id", -1}},
       "invalid args `id` for command `delete_spool`: invalid value: integer `-1`, expected u64"},
      {"delete_spool", json{{"id", "5"}},
       "invalid args `id` for command `delete_spool`: invalid type: string \"5\", expected u64"},
      {"delete_spool", json{{"id", 1.5}},
       "invalid args `id` for command `delete_spool`: invalid type: floating point `1.5`, expected u64"},
      {"delete_spool", json::object(),
       "invalid args `id` for command `delete_spool`: command delete_spool missing required key id"},
      {"delete_spool", json::array({5}),
       "invalid args `id` for command `delete_spool`: command delete_spool missing required key id"},
      {"delete_spool", bytes,
       "invalid args `id` for command `delete_spool`: command delete_spool expected a value for "
       "key id but the IPC call used a bytes payload"},
      {"save_spool", json{{"spool", nullptr}},
       "invalid args `spool` for command `save_spool`: invalid type: null, expected struct Spool"},
      {"save_spool", json{{"spool", json::object()}},
       "invalid args `spool` for command `save_spool`: missing field `manufacturer`"},
      {"save_spool", json{{"Spool", json::object()}},
       "invalid args `spool` for command `save_spool`: command save_spool missing required key spool"},
      {"search_custom_templates", json{{"query", "PLA"}, {"limit", 1.5}},
       "invalid args `limit` for command `search_custom_templates`: invalid type: floating point "
       "`1.5`, expected i64"},
      // `query` is decoded first: its absence is reported although `limit` is bad as well.
      {"search_custom_templates", json{{"limit", "x"}},
       "invalid args `query` for command `search_custom_templates`: command "
       "search_custom_templates missing required key query"},
      {"greet", json{{"name", 5}},
       "invalid args `name` for command `greet`: invalid type: integer `5`, expected a borrowed string"},
      {"greet", json{{"name", nullptr}},
       "invalid args `name` for command `greet`: invalid type: null, expected a borrowed string"},
  };
  for (const auto& [name, args, text] : cases) {
    auto answer = command_dispatcher(app, name, args);
    // A true outer result means the command was found. The false inner result means it was
    // rejected.
    ASSERT_TRUE(answer) << name;
    ASSERT_FALSE(*answer) << text;
    EXPECT_EQ(answer->error(), text);
  }
  // With no local folder created, no command body ran for any rejected case.
  EXPECT_FALSE(fs::exists(dir / "local"));
}

TEST_F(Dispatcher, AnswersInTheRecordsKeyOrder) {
  const json spool = json::parse(R"({"manufacturer":"Acme","name_en":"","type":"PLA","color":"#fff",
    "color_name_en":"White","color_name_de":"Weiß","diameter":1.75,"weight_total":1000,
    "weight_empty":250,"weight_remaining":800,"location":"Regal","in_stock_spools":1,
    "in_stock_refills":0,"label":"ignored"})");
  // Without the start-up there is no table yet: the body's error text comes back unchanged.
  auto failed = command_dispatcher(app, "get_spools", json{{"extra", 1}});
  // The command was found and its body ran and failed; the unknown "extra" argument did not stop
  // it.
  ASSERT_TRUE(failed && !*failed);
  EXPECT_EQ(failed->error(), "no such table: spools");

  // The local folder exists here only because the failed get_spools body above created it.
  auto conn = velmora::sql::Connection::open(dir / "local/velmora.db",
                                             velmora::sql::OpenMode::ReadWriteCreate);
  ASSERT_TRUE(conn) << conn.error();
  ASSERT_TRUE(conn->execute_batch(velmora::database::schema::kCreateSpools));
  // A failing additive statement is ignored, as the (void) shows.
  for (auto statement : velmora::database::schema::kSpoolsAdditive) (void)conn->execute_batch(statement);

  auto saved = command_dispatcher(app, "save_spool", json{{"spool", spool}});
  ASSERT_TRUE(saved && *saved) << saved->error();
  // The first row gets id 1. Integer weights come back as reals (1000 becomes 1000.0), colours as
  // an empty array, and unsent optional fields as null.
  const std::string expected =
      R"({"id":1,"manufacturer":"Acme","name_en":"PLA #1","name_de":null,"type":"PLA",)"
      R"("color":"#fff","color_name_en":"White","color_name_de":"Weiß","color_code":null,)"
      R"("colors":[],"diameter":1.75,"weight_total":1000.0,"weight_empty":250.0,)"
      R"("weight_remaining":800.0,"location":"Regal","in_stock_spools":1,"in_stock_refills":0,)"
      R"("price":null,"purchase_date":null})";
  EXPECT_EQ((**saved).str(), expected);
  // A command without arguments accepts any arguments, even a bytes payload.
  auto listed = command_dispatcher(app, "get_spools", std::vector<std::uint8_t>{});
  EXPECT_EQ((**listed).str(), "[" + expected + "]");
  // The first delete answers null. The second finds no row with id 1 and fails with the body's own
  // text.
  EXPECT_EQ((**command_dispatcher(app, "delete_spool", json{{"id", 1}})).str(), "null");
  EXPECT_EQ(command_dispatcher(app, "delete_spool", json{{"id", 1}})->error(), "Spool ID nicht gefunden");
}

// The listing is written row by row into one text: a row's absent values must not carry over
// from the row before, and stored values the page never sent (an integer diameter, text that is
// not UTF-8, a colour list in another layout) come out as the record writer writes them.
TEST_F(Dispatcher, ListingRowsAreWrittenOneByOne) {
  // No command body runs before this, so the folder has to be created by the test.
  fs::create_directories(dir / "local");
  auto conn = velmora::sql::Connection::open(dir / "local/velmora.db",
                                             velmora::sql::OpenMode::ReadWriteCreate);
  ASSERT_TRUE(conn) << conn.error();
  ASSERT_TRUE(conn->execute_batch(velmora::database::schema::kCreateSpools));
  for (auto statement : velmora::database::schema::kSpoolsAdditive) (void)conn->execute_batch(statement);
  ASSERT_TRUE(conn->execute_batch(
      "INSERT INTO spools (id, manufacturer, name_en, name_de, material, color, color_name_en, "
      "color_name_de, color_code, colors, diameter, weight_total, weight_empty, weight_remaining, "
      "location, in_stock_spools, in_stock_refills, price, purchase_date) VALUES "
      "(1, 'A', 'a', 'de', 'PLA', '#f00', 'Red', 'Rot', 'c1', ' [\"#f00\", \"\\u0041\"] ', 2, "
      "1e16, 0.000015, 100000, 'Regal', 4294967295, 0, 19.99, '2025-01-31'), "
      "(2, 'B', CAST(x'41FF0A22' AS TEXT), NULL, 'PLA', '', '', '', NULL, NULL, 1.75, 1000, 250, "
      "-2.5, '', 0, 1, NULL, NULL), "
      "(3, 'C', 'c', NULL, 'PETG', '#fff', 'White', 'Weiß', NULL, '[1,2]', 1.75, 1e-7, 0.1, 0.2, "
      "'x', 2, 3, 0, NULL)"))
      << conn->last_error();

  auto listed = command_dispatcher(app, "get_spools", json::object());
  ASSERT_TRUE(listed && *listed) << listed->error();
  // Row 2's name_de and color_code are null rather than row 1's "de" and "c1", so nothing carries
  // over between rows. Row 2's bad byte is replaced and its newline and quote are escaped.
  EXPECT_EQ((**listed).str(),
            R"([{"id":1,"manufacturer":"A","name_en":"a","name_de":"de","type":"PLA","color":"#f00",)"
            R"("color_name_en":"Red","color_name_de":"Rot","color_code":"c1","colors":["#f00","A"],)"
            R"("diameter":2.0,"weight_total":1e16,"weight_empty":0.000015,"weight_remaining":100000.0,)"
            R"("location":"Regal","in_stock_spools":4294967295,"in_stock_refills":0,"price":19.99,)"
            R"("purchase_date":"2025-01-31"},)"
            R"({"id":2,"manufacturer":"B","name_en":"A)" "\xEF\xBF\xBD" R"(\n\"","name_de":null,)"
            R"("type":"PLA","color":"","color_name_en":"","color_name_de":"","color_code":null,)"
            R"("colors":[],"diameter":1.75,"weight_total":1000.0,"weight_empty":250.0,)"
            R"("weight_remaining":-2.5,"location":"","in_stock_spools":0,"in_stock_refills":1,)"
            R"("price":null,"purchase_date":null},)"
            R"({"id":3,"manufacturer":"C","name_en":"c","name_de":null,"type":"PETG","color":"#fff",)"
            R"("color_name_en":"White","color_name_de":"Weiß","color_code":null,"colors":[],)"
            R"("diameter":1.75,"weight_total":1e-7,"weight_empty":0.1,"weight_remaining":0.2,)"
            R"("location":"x","in_stock_spools":2,"in_stock_refills":3,"price":0.0,"purchase_date":null}])");

  // One unreadable row fails the whole listing, however many rows were written before it.
  ASSERT_TRUE(conn->execute_batch("UPDATE spools SET in_stock_spools = -1 WHERE id = 3"));
  auto failed = command_dispatcher(app, "get_spools", json::object());
  ASSERT_TRUE(failed && !*failed);
  // Index 15 is the place of in_stock_spools in the column order, counting id as 0. The value -1
  // is refused there, while 4294967295 in row 1 was accepted.
  EXPECT_EQ(failed->error(), "Integer -1 out of range at index 15");
}

TEST_F(Dispatcher, GreetAnswersAFixedSentence) {
  auto ada = command_dispatcher(app, "greet", json{{"name", "Ada"}});
  auto nobody = command_dispatcher(app, "greet", json{{"name", ""}});
  ASSERT_TRUE(ada && *ada && nobody && *nobody);
  const auto a = json::parse((**ada).str()).get<std::string>();
  const auto n = json::parse((**nobody).str()).get<std::string>();
  EXPECT_TRUE(a.starts_with("Hey, Ada! ")) << a;
  EXPECT_TRUE(n.starts_with("Hey, ! ")) << n;
  // "Hey, Ada! " is 10 characters long and "Hey, ! " is 7, so both substrings are the fixed tail
  // after the name, which must match.
  EXPECT_EQ(a.substr(10), n.substr(7));
  // Greeting never creates the local folder.
  EXPECT_FALSE(fs::exists(dir / "local"));
}

}  // namespace
