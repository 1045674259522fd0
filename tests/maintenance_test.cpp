/*
 * Runs the maintenance commands against a database made by start-up in a temporary folder:
 * importing a legacy spools.json list, making a manual backup, finding the backup folder and
 * calling the commands through the dispatcher. Each test starts with a fresh database, and
 * stored() reads the spools table back so a test can check what an import kept. The import tests
 * pin when the list is read, when it is moved aside to spools.json.bak, and that a failure leaves
 * both the table and the file as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/maintenance.hpp"
#include "database/startup.hpp"
#include "support/console.hpp"
#include "support/sqlite.hpp"
#include "support/answer.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using velmora::AppHandle;
using velmora::console::Capture;
using velmora::console::Stream;
using velmora::sql::Connection;
using velmora::sql::OpenMode;
using velmora::testing::read_file;
using velmora::testing::write_file;
namespace commands = velmora::commands;

namespace {

// Answer text of a finished import, also when the list was empty.
constexpr const char* kImported = "Migration erfolgreich abgeschlossen.";
// The only console line a successful import printed in these tests.
constexpr const char* kStartLine = "Starte manuelle Migration von spools.json nach SQLite...";

// One legacy record with its required keys; `extra` adds further keys (JSON members).
std::string record(const std::string& extra = "", const std::string& name_en = "PLA #1") {
  // Every required key is filled, so a record fails only through what extra adds.
  std::string text =
      R"({"manufacturer":"M","name_en":")" + name_en + R"(","type":"PLA","color":"#FF0000",)"
      R"("color_name_en":"Red","color_name_de":"Rot","diameter":1.75,"weight_total":1250,)"
      R"("weight_empty":250,"weight_remaining":1000,"location":"Shelf","in_stock_spools":1,)"
      R"("in_stock_refills":0)";
  if (!extra.empty()) text += "," + extra;
  return text + "}";
}

struct Maintenance : ::testing::Test {
  velmora::testing::TempDir dir;
  fs::path local = dir / "local";
  fs::path legacy = local / "spools.json";
  // Roaming and resources sit beside local, all under the temporary folder.
  AppHandle app = AppHandle::fixed(local, dir / "roaming", dir / "resources");

  // Start-up is given a filament list in resources; its output is captured and dropped so tests
  // see only their own lines.
  void SetUp() override {
    write_file(dir / "resources" / "filaments" / "none.json", "[]");
    Capture quiet;
    ASSERT_TRUE(velmora::database::init_database(app));
  }

  Connection connect() const {
    return *Connection::open(local / "velmora.db", OpenMode::ReadWriteCreate);
  }

  // id, label and whether colours were stored, in id order.
  std::vector<std::string> stored() const {
    auto conn = connect();
    // colors IS NULL yields 1 when no colours were stored, which stored() shows by leaving off "
    // +colors".
    auto stmt = conn.prepare("SELECT id, name_en, colors IS NULL FROM spools ORDER BY id");
    std::vector<std::string> rows;
    while (*stmt->step())
      rows.push_back(std::to_string(*stmt->get_i64(0)) + " " + *stmt->get_text(1) +
                     (*stmt->get_i64(2) ? "" : " +colors"));
    return rows;
  }
};

TEST_F(Maintenance, ImportsTheListAndMovesItAside) {
  // The first record brings id 7 and two colours, the second no id and a label of three spaces.
  write_file(legacy, "[" + record(R"("id":7,"colors":["#FF0000","#00FF00"])") + "," +
                         record("", "   ") + "]\n");
  // A leftover backup, which the successful import replaces with the imported list.
  write_file(local / "spools.json.bak", "an older list");
  Capture capture;

  auto result = commands::manual_migrate_json(app);

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, kImported);
  // Kept id, next id for the one without, blank label unchanged, colours not stored.
  EXPECT_EQ(stored(), (std::vector<std::string>{"7 PLA #1", "8    "}));
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(read_file(local / "spools.json.bak").substr(0, 1), "[");
  EXPECT_EQ(capture.texts(Stream::Out), std::vector<std::string>{kStartLine});
}

TEST_F(Maintenance, SkipsWithoutReadingWhenThereIsNothingToDo) {
  Capture capture;
  // With no list the command answers at once and prints nothing, not even the start line.
  EXPECT_EQ(commands::manual_migrate_json(app).value_or(""), "Keine spools.json gefunden.");
  EXPECT_TRUE(capture.lines().empty());

  // The list is not valid JSON; the skip below shows the non-empty table is checked before the
  // file is read.
  write_file(legacy, "not even JSON");
  ASSERT_TRUE(connect().execute_batch(
      "INSERT INTO spools (manufacturer, name_en, material, color, diameter, weight_total, "
      "weight_empty, weight_remaining, location) VALUES ('M', 'x', 'PLA', '#0', 1.75, 1, 1, 1, 'L')"));
  EXPECT_EQ(commands::manual_migrate_json(app).value_or(""),
            "Datenbank ist nicht leer. Migration übersprungen.");
  EXPECT_TRUE(fs::exists(legacy));
}

TEST_F(Maintenance, EmptyListIsASuccessfulImport) {
  write_file(legacy, "[]");
  EXPECT_EQ(commands::manual_migrate_json(app).value_or(""), kImported);
  EXPECT_TRUE(fs::exists(local / "spools.json.bak"));
  EXPECT_TRUE(stored().empty());
}

// Each case fails with the parse error prefix, keeps the list and leaves the table empty; the loop
// does not clear the table between cases, so each check also shows the earlier cases stored
// nothing.
TEST_F(Maintenance, UnreadableListsFailAndStayWhereTheyAre) {
  struct Case {
    const char* what;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"an object at the top", record()},
      {"text after the array", "[" + record() + "] x"},
      {"a byte-order mark", "\xEF\xBB\xBF[" + record() + "]"},
      // Records are inserted while the text is read: a broken end still fails the whole import
      // as a broken text, also after a record that the table refuses.
      {"a broken end", "[" + record() + "," + record() + ",{"},
      {"a refused record, then a broken end",
       "[" + record(R"("id":3)") + "," + record(R"("id":3)") + "," + record() + "] x"},
      {"an unreadable record after good ones", "[" + record() + "," + record() + ",5]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(legacy, c.content);
    auto result = commands::manual_migrate_json(app);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("JSON Parse Error: ")) << result.error();
    EXPECT_TRUE(fs::exists(legacy));
    EXPECT_TRUE(stored().empty());
  }
}

// A failing record rolls back every record before it and neither moves nor backs up the list, so
// the same file, once fixed, imports in full.
TEST_F(Maintenance, AFailingRecordImportsNothingAndTheFixedListThenImportsWhole) {
  struct Case {
    const char* what;
    std::string broken;
    std::string error;
    std::string fixed;
    std::vector<std::string> stored;
  };
  // The second case's id is one past the largest signed 64-bit value, so it cannot become a table
  // id.
  const std::vector<Case> cases = {
      {"a repeated id",
       "[" + record(R"("id":3)") + "," + record(R"("id":4)") + "," + record(R"("id":3)") + "]",
       "UNIQUE constraint failed: spools.id",
       "[" + record(R"("id":3)") + "," + record(R"("id":4)") + "," + record(R"("id":5)") + "]",
       {"3 PLA #1", "4 PLA #1", "5 PLA #1"}},
      {"an id beyond the signed range",
       "[" + record(R"("id":1)") + "," + record(R"("id":9223372036854775808)") + "]",
       "out of range integral type conversion attempted",
       "[" + record(R"("id":1)") + "," + record(R"("id":2)") + "]", {"1 PLA #1", "2 PLA #1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the rows and the backup the previous case's retry left, so each case starts from an
    // empty table and no .bak file.
    ASSERT_TRUE(connect().execute_batch("DELETE FROM spools"));
    fs::remove(local / "spools.json.bak");
    write_file(legacy, c.broken);
    Capture quiet;
    auto failed = commands::manual_migrate_json(app);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), c.error);
    EXPECT_TRUE(stored().empty());  // not even the records before the failing one
    EXPECT_TRUE(fs::exists(legacy));
    EXPECT_FALSE(fs::exists(local / "spools.json.bak"));

    write_file(legacy, c.fixed);
    auto retried = commands::manual_migrate_json(app);
    ASSERT_TRUE(retried) << retried.error();
    EXPECT_EQ(*retried, kImported);
    EXPECT_EQ(stored(), c.stored);
    EXPECT_FALSE(fs::exists(legacy));
  }
}

TEST_F(Maintenance, ListThatIsAFolderFailsWithTheSystemsText) {
  fs::create_directories(legacy);
  auto result = commands::manual_migrate_json(app);
  ASSERT_FALSE(result);
  // The error begins with the system's own text for reading a folder as a file.
  EXPECT_TRUE(result.error().starts_with("Is a directory")) << result.error();
}

TEST_F(Maintenance, ManualBackupAnswersTheFileName) {
  Capture capture;
  auto name = commands::create_manual_backup(app);
  ASSERT_TRUE(name) << name.error();
  // The answer is a bare file name, not a path; the file itself lies in local/backups.
  EXPECT_TRUE(name->starts_with("velmora_") && name->ends_with(".db")) << *name;
  EXPECT_EQ(name->find('/'), std::string::npos);
  EXPECT_TRUE(fs::exists(local / "backups" / *name));
  EXPECT_EQ(capture.texts(Stream::Out)[0], "💾 Erstelle Backup (Grund: manuell)...");

  // Without the database file there is nothing to copy, and the command answers an error instead.
  fs::remove(local / "velmora.db");
  EXPECT_EQ(commands::create_manual_backup(app).error(),
            "Datenbank existiert nicht, kein Backup möglich");
}

TEST_F(Maintenance, BackupFolderIsMadeWhenAskedFor) {
  velmora::testing::TempDir other;
  // Only a local folder is given; its backups folder does not exist yet and is made by the call.
  auto path = commands::get_backup_dir_path(AppHandle::fixed(other / "local", std::nullopt, std::nullopt));
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (other / "local" / "backups").string());
  EXPECT_TRUE(fs::is_directory(*path));
}

// The arguments are an empty object, an object with an unknown member and a byte list, and each
// command answers as it would without them.
TEST_F(Maintenance, DispatcherOffersTheCommandsWhateverTheArguments) {
  Capture quiet;
  // has_value means the dispatcher offers the name; a missing command becomes an error answer so
  // the checks below still run.
  const auto call = [&](std::string_view name, commands::Arguments args) {
    auto answer = commands::command_dispatcher(app, name, args);
    EXPECT_TRUE(answer.has_value()) << name;
    return velmora::testing::parsed(std::move(answer).value_or(commands::Answer(std::unexpected(std::string("not offered")))));
  };
  EXPECT_EQ(call("manual_migrate_json", nlohmann::json::object()).value(), "Keine spools.json gefunden.");
  EXPECT_EQ(call("get_backup_dir_path", nlohmann::json{{"x", 1}}).value(), (local / "backups").string());
  // The backup command answers its file name as a JSON string.
  auto name = call("create_manual_backup", std::vector<std::uint8_t>{1, 2});
  ASSERT_TRUE(name && name->is_string());
  EXPECT_TRUE(name->get<std::string>().starts_with("velmora_"));
}

}  // namespace
