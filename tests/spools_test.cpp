/*
 * Tests the spool store against a fresh spools table built from the schema constants. Records are
 * saved with db::save_spool and removed with db::delete_spool. The listing is read the way the
 * page gets it: the dispatcher's "get_spools" answer, parsed back into Spool records. The
 * fixture's raw connection opens the same velmora.db in the local folder, so rows it writes by
 * hand appear in that listing.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "database/place.hpp"
#include "database/schema.hpp"
#include "database/spools.hpp"
#include "records/spool.hpp"
#include "support/answer.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace db = velmora::database;
namespace schema = velmora::database::schema;
using velmora::AppHandle;
using velmora::records::Spool;
using velmora::sql::Connection;
using velmora::sql::OpenMode;

namespace {

// Fills every field the tests compare, so each test varies only manufacturer, label and material;
// the id is not set here, so saving the record inserts it.
Spool spool(std::string manufacturer, std::string name, std::string type = "PLA") {
  Spool s;
  s.manufacturer = std::move(manufacturer);
  s.name_en = std::move(name);
  s.type = std::move(type);
  s.color = "#ffffff";
  s.color_name_en = "White";
  s.color_name_de = "Weiß";
  s.diameter = 1.75;
  s.weight_total = 1000;
  s.weight_empty = 250;
  s.weight_remaining = 1000;
  s.location = "Regal";
  s.in_stock_spools = 1;
  return s;
}

// A database with the spools table as the start-up leaves it.
struct Spools : ::testing::Test {
  velmora::testing::TempDir dir;
  fs::path local_dir = dir / "local";
  AppHandle app = AppHandle::fixed(local_dir, dir / "roaming", std::nullopt);
  // Runs during member initialisation, after dir and local_dir, because members initialise in
  // declaration order. The folder must exist before the open, and the results of the schema
  // statements are discarded.
  Connection conn = [&] {
    fs::create_directories(local_dir);
    auto c = *Connection::open(local_dir / "velmora.db", OpenMode::ReadWriteCreate);
    (void)c.execute_batch(schema::kCreateSpools);
    for (auto statement : schema::kSpoolsAdditive) (void)c.execute_batch(statement);
    return c;
  }();

  // A failed save is reported but still returns an empty Spool, so the test goes on and fails on
  // its own comparisons.
  Spool saved(Spool s) {
    auto r = db::save_spool(app, std::move(s));
    EXPECT_TRUE(r) << r.error();
    return r.value_or(Spool{});
  }
  // The listing as the page receives it: through the dispatcher, read back into records.
  std::expected<std::vector<Spool>, std::string> get_spools() {
    // A dispatcher failure throws through value(), and an answer that does not parse becomes this
    // function's error. An item that spool_from_json cannot read throws in the loop below.
    auto answer = velmora::testing::parsed(
        velmora::commands::command_dispatcher(app, "get_spools", nlohmann::json::object()).value());
    if (!answer) return std::unexpected(answer.error());
    std::vector<Spool> spools;
    for (const auto& item : *answer) spools.push_back(velmora::records::spool_from_json(item).value());
    return spools;
  }
  std::vector<std::string> listed_names() {
    std::vector<std::string> names;
    auto listed = get_spools();
    EXPECT_TRUE(listed) << listed.error();
    for (const auto& s : listed.value_or(std::vector<Spool>{}))
      names.push_back(s.manufacturer + "/" + s.name_en);
    return names;
  }
};

TEST_F(Spools, EmptyTableListsEmpty) { EXPECT_TRUE(get_spools()->empty()); }

// Plain byte order puts every uppercase ASCII letter before every lowercase one: "Acme" < "Zeta" <
// "acme" < "alpha". Within Acme, the label "B" (0x42) comes before "b" (0x62).
TEST_F(Spools, ListedByManufacturerThenLabelInByteOrder) {
  for (auto [m, n] : {std::pair{"alpha", "b"}, {"Zeta", "x"}, {"acme", "a"}, {"Acme", "b"},
                      {"Acme", "B"}})
    saved(spool(m, n));
  EXPECT_EQ(listed_names(),
            (std::vector<std::string>{"Acme/B", "Acme/b", "Zeta/x", "acme/a", "alpha/b"}));
}

// An id of 0 counts as new: the answer carries the fresh non-zero id and otherwise equals what was
// sent, and the listing returns the same record.
TEST_F(Spools, InsertAnswersTheNewIdAndListsTheSameRecord) {
  Spool s = spool("Acme", "Mine");
  s.id = 0;
  s.colors = {"#f00", "#00f"};
  s.price = 19.99;
  s.name_de = "Meins";
  s.purchase_date = "2024-05-01";
  Spool stored = saved(s);
  ASSERT_TRUE(stored.id);
  EXPECT_NE(*stored.id, 0u);
  s.id = stored.id;
  EXPECT_EQ(stored, s);
  EXPECT_EQ(get_spools()->at(0), s);

  auto text = conn.prepare("SELECT colors FROM spools");
  ASSERT_TRUE(text && *text->step());
  EXPECT_EQ(*text->get_text(0), R"(["#f00","#00f"])");
}

// A blank label, Unicode blanks included, becomes "<material> #<n>", where n is one more than the
// spools of exactly that material, case counted. So two "PETG" give "PETG #3", one "petg" gives
// "petg #2" and one empty material gives " #2". A label with other characters is kept untrimmed.
TEST_F(Spools, AutomaticLabelCountsExactlyTheSameMaterial) {
  saved(spool("A", "x", "PETG"));
  saved(spool("A", "y", "PETG"));
  saved(spool("A", "z", "petg"));
  saved(spool("A", "e", ""));
  EXPECT_EQ(saved(spool("A", "", "PETG")).name_en, "PETG #3");
  EXPECT_EQ(saved(spool("A", " \t\u00a0\u3000", "petg")).name_en, "petg #2");  // Unicode blanks
  EXPECT_EQ(saved(spool("A", "", "")).name_en, " #2");
  EXPECT_EQ(saved(spool("A", " kept ", "PETG")).name_en, " kept ");
}

// The spool being updated is counted too: two PLA spools, itself among them, give "PLA #3".
TEST_F(Spools, UpdateWithClearedLabelCountsItself) {
  saved(spool("A", "one", "PLA"));
  Spool s = saved(spool("A", "two", "PLA"));
  s.name_en = "";
  s.location = "Keller";
  EXPECT_EQ(saved(s).name_en, "PLA #3");
  auto listed = *get_spools();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name_en, "PLA #3");  // "P" sorts before "o"
  EXPECT_EQ(listed[0].location, "Keller");
}

// An id with no row is neither inserted nor reported as an error: the answer echoes the record,
// and the table still holds only the first spool.
TEST_F(Spools, UpdateOfAnUnknownIdChangesNothingAndSucceeds) {
  saved(spool("A", "one"));
  Spool ghost = spool("B", "ghost");
  ghost.id = 999;
  EXPECT_EQ(saved(ghost), ghost);
  EXPECT_EQ(listed_names(), std::vector<std::string>{"A/one"});
}

// 2^63 is one above the largest signed 64-bit integer SQLite stores, so save and delete both fail
// at binding with the conversion's text.
TEST_F(Spools, IdsAboveTheSignedRangeCannotBeBound) {
  Spool s = spool("A", "one");
  s.id = 1ull << 63;
  EXPECT_EQ(db::save_spool(app, s).error(), "out of range integral type conversion attempted");
  EXPECT_EQ(db::delete_spool(app, 1ull << 63).error(),
            "out of range integral type conversion attempted");
}

// Deleting the same id twice, or id 0, answers the not-found text instead of succeeding.
TEST_F(Spools, DeleteOnlyWhatExists) {
  const auto a = *saved(spool("A", "one")).id;
  const auto b = *saved(spool("A", "two")).id;
  ASSERT_TRUE(db::delete_spool(app, b));
  EXPECT_EQ(db::delete_spool(app, b).error(), "Spool ID nicht gefunden");
  EXPECT_EQ(db::delete_spool(app, 0).error(), "Spool ID nicht gefunden");
  // Ids are never reused, not even the highest one after its row is gone.
  EXPECT_GT(*saved(spool("A", "three")).id, b);
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"A/one", "A/three"}));
  (void)a;
}

// For rows inserted by raw SQL, NULL colours and an array of numbers both read as no colours, and
// an integer diameter reads as 2.0.
TEST_F(Spools, RowsWrittenByOthersAreReadStrictly) {
  const std::string insert =
      "INSERT INTO spools (manufacturer, name_en, material, color, diameter, weight_total, "
      "weight_empty, weight_remaining, location, in_stock_spools, colors) VALUES ";
  ASSERT_TRUE(conn.execute_batch(insert + "('A', 'null colors', 'PLA', '#fff', 1.75, 1000, 250, 9, 'x', 1, NULL);" +
                                 insert + "('A', 'odd colors', 'PLA', '#fff', 2, 1000, 250, 9, 'x', 1, '[1,2]')"));
  auto listed = get_spools();
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->at(0).colors.empty());
  EXPECT_TRUE(listed->at(1).colors.empty());
  EXPECT_EQ(listed->at(1).diameter, 2.0);  // an integer reads as floating point

  // Each pair is a change to the second row and the exact error it must cause. The indexes follow
  // the listing's column order: id 0, name_de 3, colors 9, diameter 10, in_stock_spools 15,
  // in_stock_refills 16, price 17. 4294967296 is one above the unsigned 32-bit maximum.
  const std::pair<const char*, const char*> bad_rows[] = {
      {"in_stock_spools = -1", "Integer -1 out of range at index 15"},
      {"in_stock_refills = 4294967296", "Integer 4294967296 out of range at index 16"},
      {"diameter = 'thick'", "Invalid column type Text at index: 10, name: diameter"},
      {"colors = x'00'", "Invalid column type Blob at index: 9, name: colors"},
      {"price = 'cheap'", "Invalid column type Text at index: 17, name: price"},
      {"name_de = x'41'", "Invalid column type Blob at index: 3, name: name_de"},
      {"id = -5", "Integer -5 out of range at index 0"},
      // `colors` is read before the other columns, so its error wins over an earlier column's.
      {"id = -5, colors = x'00'", "Invalid column type Blob at index: 9, name: colors"},
  };
  for (const auto& [change, text] : bad_rows) {
    ASSERT_TRUE(conn.execute_batch("UPDATE spools SET " + std::string(change) +
                                   " WHERE name_en = 'odd colors'"));
    auto failed = get_spools();
    ASSERT_FALSE(failed) << change;
    EXPECT_EQ(failed.error(), text);  // one bad row fails the whole list
    // The row is deleted and inserted anew, so the next change starts from a valid row rather than
    // adding to the last one.
    ASSERT_TRUE(conn.execute_batch("DELETE FROM spools WHERE name_en = 'odd colors';" + insert +
                                   "('A', 'odd colors', 'PLA', '#fff', 2, 1000, 250, 9, 'x', 1, '[1,2]')"));
  }
}

// The answer's room was once sized from the first record: a long text in the first row of many
// spools asked for tens of gigabytes and the listing failed.
TEST_F(Spools, ALongTextInTheFirstRowOfManySpoolsListsFine) {
  // 2 << 20 is 2,097,152 bytes; sized from this row, 20,000 records would need about 42 GB.
  const std::string place(std::size_t{2} << 20, 'x');
  auto insert = conn.prepare(
      "INSERT INTO spools (manufacturer, name_en, material, color, diameter, weight_total, "
      "weight_empty, weight_remaining, location, in_stock_spools) "
      "VALUES (?1, 'n', 'PLA', '#fff', 1.75, 1000, 250, 9, ?2, 1)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(conn.execute_batch("BEGIN"));
  for (int i = 0; i < 20000; ++i) {
    ASSERT_TRUE(insert->reset());
    // Only the first row has manufacturer "A", which sorts before "B", so the long text is at the
    // front of the listing.
    ASSERT_TRUE(insert->bind(1, std::string(i == 0 ? "A" : "B")));
    ASSERT_TRUE(insert->bind(2, i == 0 ? place : std::string("Regal")));
    ASSERT_TRUE(insert->execute());
  }
  ASSERT_TRUE(conn.execute_batch("COMMIT"));
  auto listed = get_spools();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 20000u);
  EXPECT_EQ(listed->front().location, place);
  EXPECT_EQ(listed->back().location, "Regal");
}

}  // namespace
