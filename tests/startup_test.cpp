/*
 * Tests the database start-up, init_database, by capturing its console lines and comparing them
 * with the expected sequence. That sequence is: two head lines, the stored schema version (absent
 * when there is no file), the backup decision, migrations v2 to v5, the catalogue steps that
 * startup_lines filters out, and the final version line. Afterwards each test checks user_version,
 * the tables and the backups folder. Further tests cover starts that fail or go their own way: an
 * unreadable file, seeds that do not load, a missing folder, a locked file, a name taken by an old
 * table, an engine refusing FTS5, and the command-line tool.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "database/spools.hpp"
#include "database/startup.hpp"
#include "support/console.hpp"
#include "support/old_spools.hpp"
#include "support/sqlite.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using velmora::AppHandle;
using velmora::console::Capture;
using velmora::console::Line;
using velmora::console::Stream;
using velmora::database::init_database;
using velmora::database::migrate_search_table;
using velmora::sql::Connection;
using velmora::sql::OpenMode;
using velmora::testing::read_file;
using velmora::testing::write_file;

namespace {

// The exact texts the start-up prints. kDone names schema version 4, which stored_version is
// expected to return after every successful start.
constexpr const char* kV2Start = "🔄 Migration v2: Creating Product + Variant tables...";
constexpr const char* kV2Done = "✅ Migration v2 complete";
constexpr const char* kV4Start = "🔄 Migration v4: Creating FTS5 search table...";
constexpr const char* kV4Done = "✅ Migration v4 complete";
constexpr const char* kV5Start = "🔄 Migration v5: Adding gradient colors...";
constexpr const char* kV5Done = "✅ Migration v5 complete";
constexpr const char* kNoBackup = "✅ Keine Migration nötig, kein Backup";
constexpr const char* kBackupNeeded = "🔄 Migration erforderlich → Erstelle Auto-Backup";
constexpr const char* kAutoBackup = "💾 Erstelle Backup (Grund: auto-migration)...";
constexpr const char* kBackupMade = "✅ Backup erstellt: <name>";
constexpr const char* kDone = "✅ DB initialisiert (Schema-Version: 4)";

// Build a captured line for standard output or standard error.
Line out(std::string text) { return {Stream::Out, std::move(text)}; }
Line err(std::string text) { return {Stream::Err, std::move(text)}; }

// The lines of the start-up itself: the catalogue steps' own lines between migration "v5" and
// the version line are left out, and a backup's time-stamped name becomes "<name>".
std::vector<Line> startup_lines(const Capture& capture) {
  std::vector<Line> lines;
  bool in_catalogue = false;
  for (auto line : capture.lines()) {
    // The done line clears the flag before the skip, so it is kept. The flag is set only after
    // kV5Done is pushed, so that line is kept too, and only the lines strictly between them are
    // dropped.
    if (line.text == kDone) in_catalogue = false;
    if (in_catalogue) continue;
    // A real backup name carries a time stamp, so every such line is rewritten to kBackupMade and
    // compares equal.
    if (line.text.starts_with("✅ Backup erstellt: velmora_")) line.text = kBackupMade;
    lines.push_back(line);
    if (line.text == kV5Done) in_catalogue = true;
  }
  return lines;
}

struct Startup : ::testing::Test {
  velmora::testing::TempDir dir;
  fs::path local = dir / "local";
  fs::path db = local / "velmora.db";
  AppHandle app = AppHandle::fixed(local, dir / "roaming", dir / "resources");

  // The resources folder holds one catalogue file containing an empty JSON array, so seeding finds
  // a file to read with no entries in it. The local folder exists, but no database does.
  void SetUp() override {
    write_file(dir / "resources" / "filaments" / "none.json", "[]");
    fs::create_directories(local);
  }

  Line path_line() const { return out(">>> DATENBANK DATEI (LOCAL): " + db.string()); }

  std::vector<Line> head() const { return {out("Initialisiere Datenbank..."), path_line()}; }

  Connection connect() const { return *Connection::open(db, OpenMode::ReadWriteCreate); }

  int stored_version() const {
    auto conn = connect();
    auto stmt = conn.prepare("PRAGMA user_version");
    EXPECT_TRUE(stmt && *stmt->step());
    return *stmt->get_i32(0);
  }

  // FTS5 keeps its own tables named after the search table, filament_search_*, and these are left
  // out.
  std::set<std::string> tables() const {
    auto conn = connect();
    auto stmt = conn.prepare(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'filament_search_%'");
    std::set<std::string> names;
    while (*stmt->step()) names.insert(*stmt->get_text(0));
    return names;
  }

  // Returns no names when the backups folder was never made; the order is the directory's own, not
  // sorted.
  std::vector<std::string> backups() const {
    std::vector<std::string> names;
    if (!fs::exists(local / "backups")) return names;
    for (const auto& entry : fs::directory_iterator(local / "backups"))
      names.push_back(entry.path().filename());
    return names;
  }
};

// Concatenates by value, so expected sequences can be written as sums.
std::vector<Line> operator+(std::vector<Line> a, const std::vector<Line>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// kBackupLines is a successful automatic backup. kFreshSchemaLines is the run on a file without
// tables, which prints no v3 lines.
const std::vector<Line> kBackupLines = {out(kBackupNeeded), out(kAutoBackup), out(kBackupMade)};
const std::vector<Line> kFreshSchemaLines = {out(kV2Start), out(kV2Done), out(kV4Start),
                                             out(kV4Done),  out(kV5Start), out(kV5Done),
                                             out(kDone)};

// With no file there is no version line and no backup. The schema comes with
// filament_templates_old and the sqlite_sequence table SQLite adds for AUTOINCREMENT.
TEST_F(Startup, FirstStartBuildsTheSchemaWithoutBackup) {
  Capture capture;
  auto result = init_database(app);

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(startup_lines(capture), (head() + std::vector{out(kNoBackup)} + kFreshSchemaLines));
  EXPECT_EQ(stored_version(), 4);
  EXPECT_TRUE(backups().empty());
  EXPECT_EQ(tables(), (std::set<std::string>{"spools", "seed_state", "filament_products",
                                             "filament_variants", "filament_templates_old",
                                             "filament_search", "sqlite_sequence"}));
}

// A stored version equal to the current one needs no backup and runs only v5 and the catalogue
// steps. These bring filament_templates back after the first start renamed it.
TEST_F(Startup, SecondStartOnlyRunsTheAlwaysStepsAndRecreatesTheTemplateTable) {
  ASSERT_TRUE(init_database(app));
  Capture capture;
  auto result = init_database(app);

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(startup_lines(capture),
            (head() + std::vector{out("📊 DB Schema-Version: 4 (aktuell: 4)"), out(kNoBackup),
                                  out(kV5Start), out(kV5Done), out(kDone)}));
  EXPECT_TRUE(tables().contains("filament_templates"));
  EXPECT_TRUE(backups().empty());
}

TEST_F(Startup, OlderVersionIsBackedUpBeforeAnythingIsTouched) {
  ASSERT_TRUE(init_database(app));
  // Lowering user_version to 3 makes this start see an older version and back up first.
  ASSERT_TRUE(connect().execute_batch("PRAGMA user_version = 3"));
  ASSERT_FALSE(tables().contains("filament_templates"));  // the first start renamed it
  Capture capture;

  ASSERT_TRUE(init_database(app));

  EXPECT_EQ(startup_lines(capture),
            (head() + std::vector{out("📊 DB Schema-Version: 3 (aktuell: 4)")} + kBackupLines +
             std::vector{out(kV5Start), out(kV5Done), out(kDone)}));
  ASSERT_EQ(backups().size(), 1u);
  // The backup is the database as it was: version 3, and without the table the start recreated.
  auto backup = *Connection::open(local / "backups" / backups()[0], OpenMode::ReadOnly);
  auto version = backup.prepare("PRAGMA user_version");
  ASSERT_TRUE(version && *version->step());
  EXPECT_EQ(*version->get_i32(0), 3);
  EXPECT_FALSE(backup.prepare("SELECT 1 FROM filament_templates"));
  EXPECT_TRUE(tables().contains("filament_templates"));
  EXPECT_EQ(stored_version(), 4);
}

TEST_F(Startup, ZeroByteFileReadsAsVersionZeroAndGetsTheSchema) {
  // An empty file reads as user_version 0, so it is backed up before the full schema is built.
  write_file(db, "");
  Capture capture;

  ASSERT_TRUE(init_database(app));

  EXPECT_EQ(startup_lines(capture), head() + std::vector{out("📊 DB Schema-Version: 0 (aktuell: 4)")} +
                                        kBackupLines + kFreshSchemaLines);
  EXPECT_EQ(backups().size(), 1u);
  EXPECT_EQ(stored_version(), 4);
}

// What SQLite cannot read is copied as it lies, as a damaged copy (never as a backup, which would
// push a sound one out of the five kept); the file itself stays as it is.
TEST_F(Startup, FileThatIsNotADatabaseIsCopiedAsDamagedAndThenFails) {
  // A fixed seed gives the same 20,000 bytes on every run.
  std::mt19937 random(26);
  std::string junk(20000, '\0');
  for (char& byte : junk) byte = static_cast<char>(random());
  write_file(db, junk);
  Capture capture;

  auto result = init_database(app);

  // The failed copy is only a warning, yet the start then fails with SQLite's own text. The copy
  // under the velmora-defekt- prefix and the database itself both keep exactly the written bytes.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "file is not a database");
  const auto kept = backups();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].starts_with("velmora-defekt-")) << kept[0];
  const std::vector<Line> expected = {
      err("⚠️ Konnte user_version nicht lesen: file is not a database → Migration annehmen"),
      out(kBackupNeeded), out(kAutoBackup),
      err("⚠️ Auto-Backup fehlgeschlagen (nicht kritisch): Backup fehlgeschlagen: Datenbank ist "
          "beschädigt (file is not a database), Kopie abgelegt unter: " +
          (local / "backups" / kept[0]).string())};
  EXPECT_EQ(startup_lines(capture), head() + expected);
  EXPECT_EQ(read_file(local / "backups" / kept[0]), junk);
  EXPECT_EQ(read_file(db), junk);
}

TEST_F(Startup, SeedsThatCannotBeLoadedLeaveTheVersionUnwrittenSoTheNextStartBacksUp) {
  // "[{" does not parse, so loading the seeds fails. The start ends without its done line and
  // user_version stays 0, which makes the next start back up first.
  write_file(dir / "resources" / "filaments" / "broken.json", "[{");
  {
    Capture capture;
    auto result = init_database(app);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("JSON ungültig (")) << result.error();
    EXPECT_NE(capture.lines().back().text, kDone);
  }
  EXPECT_EQ(stored_version(), 0);

  fs::remove(dir / "resources" / "filaments" / "broken.json");
  Capture capture;
  ASSERT_TRUE(init_database(app));
  EXPECT_EQ(backups().size(), 1u);
  EXPECT_EQ(stored_version(), 4);
}

TEST_F(Startup, UnresolvableFolderFailsAtOnce) {
  Capture capture;
  // With no local folder, the start fails after its first line, before the path line is printed.
  auto result = init_database(AppHandle::fixed(std::nullopt, dir / "roaming", dir / "resources"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Konnte LocalAppData Verzeichnis nicht finden: "));
  EXPECT_EQ(capture.lines(), std::vector{out("Initialisiere Datenbank...")});
}

// Another process holding the write lock: the statement waits out the busy timeout, then the
// engine's error ends the start-up.
TEST_F(Startup, LockedDatabaseFailsWithTheEnginesErrorAfterTheBusyTimeout) {
  write_file(db, "");
  // BEGIN IMMEDIATE takes the write lock on the empty file and holds it while init_database runs;
  // the rollback below releases it.
  auto holder = connect();
  ASSERT_TRUE(holder.execute_batch("BEGIN IMMEDIATE"));
  Capture capture;

  auto result = init_database(app);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "database is locked");
  EXPECT_EQ(backups().size(), 1u);  // reading for the copy is not blocked by a writer's lock
  (void)holder.execute_batch("ROLLBACK");
}

// Two starts leave filament_templates_old from the first and filament_templates again from the
// second. Dropping the catalogue tables makes v2 run once more, and the variant built from the
// inserted template stays after its rename fails on the taken name.
TEST_F(Startup, CatalogueRebuiltBesideAnOldTableCannotTakeItsName) {
  // The products table was dropped, so migration "v2" runs again while the old name is taken.
  ASSERT_TRUE(init_database(app));
  ASSERT_TRUE(init_database(app));
  ASSERT_TRUE(connect().execute_batch(
      "DROP TABLE filament_search; DROP TABLE filament_variants; DROP TABLE filament_products;"
      "INSERT INTO filament_templates (manufacturer, name, color, material, diameter, "
      "empty_weight, initial_weight, color_name_en) "
      "VALUES ('M', 'PLA (Red)', '#FF0000', 'PLA', 1.75, 250, 1000, 'Red')"));
  Capture capture;

  auto result = init_database(app);

  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Rename old table failed: ")) << result.error();
  EXPECT_TRUE(result.error().contains("filament_templates_old")) << result.error();
  auto conn = connect();
  auto moved = conn.prepare("SELECT variant_label FROM filament_variants");
  ASSERT_TRUE(moved && *moved->step());
  EXPECT_EQ(*moved->get_text(0), "Red");
}

// The stored version 2 makes the start back up and then run v3 before v4 and v5.
TEST_F(Startup, OlderCatalogueGetsItsSeedKeys) {
  // Catalogue tables of the generation before seed keys, one variant in them.
  ASSERT_TRUE(connect().execute_batch(
      "CREATE TABLE filament_products (id INTEGER PRIMARY KEY AUTOINCREMENT, manufacturer TEXT "
      "NOT NULL, product_name TEXT NOT NULL, material TEXT NOT NULL, diameter REAL NOT NULL, "
      "default_empty_weight INTEGER NOT NULL, default_initial_weight INTEGER NOT NULL, "
      "is_system BOOLEAN NOT NULL DEFAULT 0, deprecated BOOLEAN NOT NULL DEFAULT 0, version "
      "INTEGER DEFAULT 1, sync_hash VARCHAR(64), created_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
      "CREATE TABLE filament_variants (id INTEGER PRIMARY KEY AUTOINCREMENT, product_id INTEGER "
      "NOT NULL, variant_key TEXT NOT NULL, variant_label TEXT NOT NULL, color_name_en TEXT NOT "
      "NULL, color_name_de TEXT NOT NULL, color_hex TEXT NOT NULL, product_code TEXT, "
      "empty_weight INTEGER, initial_weight INTEGER, price REAL, is_system BOOLEAN NOT NULL "
      "DEFAULT 0, is_customized BOOLEAN NOT NULL DEFAULT 0, deprecated BOOLEAN NOT NULL DEFAULT "
      "0, version INTEGER DEFAULT 1, sync_hash VARCHAR(64), created_at DATETIME DEFAULT "
      "CURRENT_TIMESTAMP);"
      "INSERT INTO filament_products (manufacturer, product_name, material, diameter, "
      "default_empty_weight, default_initial_weight) VALUES ('M', 'PLA Basic', 'PLA', 1.75, 250, "
      "1000);"
      "INSERT INTO filament_variants (product_id, variant_key, variant_label, color_name_en, "
      "color_name_de, color_hex) VALUES (1, 'red', 'Red', 'Red', 'Rot', '#FF0000');"
      "PRAGMA user_version = 2"));
  Capture capture;

  auto result = init_database(app);

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(startup_lines(capture),
            (head() + std::vector{out("📊 DB Schema-Version: 2 (aktuell: 4)")} + kBackupLines +
             std::vector{out("🔄 Migration v3: Adding seed keys..."),
                         out("✅ Migration v3 complete"), out(kV4Start), out(kV4Done),
                         out(kV5Start), out(kV5Done), out(kDone)}));
  auto conn = connect();
  auto keys = conn.prepare(
      "SELECT p.product_seed_key, v.variant_seed_key FROM filament_variants v "
      "JOIN filament_products p ON p.id = v.product_id");
  ASSERT_TRUE(keys && *keys->step());
  // The product key joins manufacturer, product name, material and diameter with "|", giving
  // "M|PLA Basic|PLA|1.75". The variant key takes variant_key, "red".
  EXPECT_EQ(*keys->get_text(0), "M|PLA Basic|PLA|1.75");
  EXPECT_EQ(*keys->get_text(1), "red");
}

// Old colour names reach the two language columns in the start that adds them, and only then:
// a spool saved later with empty colour names keeps them empty, start after start.
TEST_F(Startup, OldColourNamesAreCarriedOverOnceAndLaterEmptyNamesStayEmpty) {
  // The column list is left open, so each case appends its own columns and values.
  const std::string insert =
      "INSERT INTO spools (manufacturer, name_en, material, color, diameter, weight_total, "
      "weight_empty, weight_remaining, location";
  const struct {
    std::string shape;
    std::vector<std::string> carried;  // "color_name|color_name_en|color_name_de" by id
  } cases[] = {
      {std::string(velmora::testing::kSpoolsBeforeColorNames) + insert +
           ") VALUES ('M', 'Mein Label', 'PLA', '#f00', 1.75, 1000, 250, 900, 'Regal')",
       {"Mein Label|Mein Label|Mein Label"}},
      {std::string(velmora::testing::kFirstSchemaSpools) + insert +
           ", color_name) VALUES ('M', 'Mein Label', 'PLA', '#f00', 1.75, 1000, 250, 900, "
           "'Regal', 'Rot'), ('M', 'Ohne Farbe', 'PLA', '#f00', 1.75, 1000, 250, 900, 'Regal', '')",
       // The label fills an empty `color_name` before it is carried over.
       {"Rot|Rot|Rot", "Ohne Farbe|Ohne Farbe|Ohne Farbe"}},
  };
  for (const auto& [shape, carried] : cases) {
    SCOPED_TRACE(shape);
    // Each case starts without a database, and the shape's SQL builds the old spools table and its
    // rows.
    fs::remove_all(local);
    fs::create_directories(local);
    ASSERT_TRUE(connect().execute_batch(shape));
    const auto names = [&] {
      auto conn = connect();
      auto stmt = conn.prepare(
          "SELECT color_name || '|' || color_name_en || '|' || color_name_de FROM spools "
          "ORDER BY id");
      std::vector<std::string> rows;
      while (stmt && *stmt->step()) rows.push_back(*stmt->get_text(0));
      return rows;
    };
    Capture quiet;
    ASSERT_TRUE(init_database(app));
    EXPECT_EQ(names(), carried);

    // The first spool saved again with its colour names cleared, and a new spool without any.
    velmora::records::Spool cleared;
    // Saved with id 1, this record updates the first row; its colour-name fields are never set, so
    // they are saved empty.
    cleared.id = 1;
    cleared.manufacturer = "M";
    cleared.name_en = "Mein Label";
    cleared.type = "PLA";
    cleared.color = "#f00";
    cleared.diameter = 1.75;
    cleared.weight_total = 1000;
    cleared.weight_empty = 250;
    cleared.weight_remaining = 900;
    cleared.location = "Regal";
    ASSERT_TRUE(velmora::database::save_spool(app, cleared));
    auto fresh = cleared;
    // Without an id, the copy is inserted as a new row.
    fresh.id.reset();
    fresh.name_en = "Neu";
    ASSERT_TRUE(velmora::database::save_spool(app, fresh));
    auto saved = names();
    ASSERT_EQ(saved.size(), carried.size() + 1);
    // A value ending in "||" has empty color_name_en and color_name_de.
    EXPECT_TRUE(saved.front().ends_with("||")) << saved.front();
    EXPECT_TRUE(saved.back().ends_with("||")) << saved.back();

    // Three more starts must not fill the emptied names again.
    for (int start = 0; start < 3; ++start) ASSERT_TRUE(init_database(app));
    EXPECT_EQ(names(), saved);
  }
}

// Stands in for an engine built without FTS5: creating any fts5 table is refused.
int refuse_fts5(void*, int action, const char*, const char* module, const char*, const char*) {
  // Returns SQLITE_DENY only for creating a virtual table of the fts5 module, so every other
  // statement runs as usual.
  if (action == SQLITE_CREATE_VTABLE && module && std::string_view(module) == "fts5")
    return SQLITE_DENY;
  return SQLITE_OK;
}

TEST_F(Startup, WithoutFts5TheSearchTableIsSkippedWithANotice) {
  auto conn = connect();
  // The authorizer is set on this one connection, the one migrate_search_table is given, and it is
  // removed before the table list is read.
  sqlite3_set_authorizer(conn.handle(), refuse_fts5, nullptr);
  Capture capture;

  auto result = migrate_search_table(conn);

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(capture.lines(),
            std::vector{out("⚠️  FTS5 not available (no such module: fts5), search will use LIKE "
                            "fallback")});
  sqlite3_set_authorizer(conn.handle(), nullptr, nullptr);
  EXPECT_FALSE(tables().contains("filament_search"));
}

// The tool runs the start-up as the set-up step does and prints its failure the same way.
TEST_F(Startup, InvokeToolPrintsAFailedStartUpAfterItsPrefix) {
  // The tool gets a local and a resources folder but no roaming one, so the start fails on that
  // folder. Its standard error goes to err.txt, and the tool still exits with 0.
  const std::string command = std::string(VELMORA_INVOKE_PATH) + " --local '" + local.string() +
                              "' --resources '" + (dir / "resources").string() + "' --startup 2>'" +
                              (dir / "err.txt").string() + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(read_file(dir / "err.txt")
                  .starts_with("Fehler beim Initialisieren der Datenbank: Konnte RoamingAppData "
                               "Verzeichnis nicht finden: "))
      << read_file(dir / "err.txt");
}

}  // namespace
