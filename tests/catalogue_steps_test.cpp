/*
 * Tests the catalogue start-up steps that bring the seed filament files into the database. A seed
 * bundle hash covers all seed records and is stored in seed_state, and catalogue_steps compares it
 * to decide whether to sync the templates, rebuild the full-text index, or skip both. Console
 * output is captured line by line and compared exactly, and the stored hashes are read back after
 * each run. Failures are forced with triggers, a commit hook, killed child processes and a nearly
 * full file system, to check that a failed or cut-off start stores no hash and that the next start
 * finishes the work.
 */
#include "database/catalogue_steps.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "database/initial_filaments/seed_loader.hpp"
#include "database/keys.hpp"
#include "database/place.hpp"
#include "database/startup.hpp"
#include "records/colors.hpp"
#include "support/catalogue_fixture.hpp"
#include "support/console.hpp"
#include "support/faults.hpp"
#include "support/old_spools.hpp"
#include "support/temp_dir.hpp"

namespace velmora::database {
namespace {

using velmora::console::Capture;
using velmora::console::Line;
using velmora::console::Stream;
using namespace velmora::testing;

using Lines = std::vector<std::string>;

TEST(SeedBundleHash, LineAndOrderIndependence) {
  TemplateData r = seed("Red");
  r.variant_key = "red";
  r.color_name_de = "Rot";
  // A bundle line joins the record's fields with '|'. The empty field between the hex colour and
  // 250 stays in place, and a diameter of 3.0 is written "3".
  EXPECT_EQ(seed_bundle_line(r), "Maker|pla|red|PLA|1.75|Red|Rot|#FF0000||250|1000");
  r.diameter = 3.0;
  EXPECT_EQ(seed_bundle_line(r), "Maker|pla|red|PLA|3|Red|Rot|#FF0000||250|1000");

  const auto a = seed("Red"), b = seed("Blue", "#0000FF"), c = seed("Green", "#00FF00");
  const auto hash = compute_seed_bundle_hash({a, b, c});
  // Record order does not change the hash, but a repeated record does, so records are not
  // de-duplicated.
  EXPECT_EQ(hash, compute_seed_bundle_hash({c, a, b}));
  EXPECT_NE(hash, compute_seed_bundle_hash({a, b, c, a}));
  auto coloured = b;
  coloured.colors = velmora::records::colors_to_text({"#0000FF", "#FFFFFF"});
  // A changed colour list leaves the hash unchanged, so the colours field is not part of the line.
  EXPECT_EQ(hash, compute_seed_bundle_hash({a, coloured, c}));
  EXPECT_EQ(compute_seed_bundle_hash({}), sha256_hex(""));
  // The hash of {a, b} is the hash of b's line, a newline, then a's line, so the order records
  // arrive in does not fix the order they are hashed in.
  EXPECT_EQ(compute_seed_bundle_hash({a, b}),
            sha256_hex(seed_bundle_line(b) + "\n" + seed_bundle_line(a)));
}

class CatalogueSteps : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path seeds = dir / "resources" / "filaments";
  // Only the resources folder is set, which is where the seed files are read from.
  AppHandle app = AppHandle::fixed(std::nullopt, std::nullopt, dir / "resources");
  sql::Connection conn = open_catalogue_db(dir / "velmora.db");

  // Each test starts with one seed file holding two records, Red and Blue.
  void SetUp() override { write_seeds({seed("Red"), seed("Blue", "#0000FF")}); }

  void write_seeds(const std::vector<TemplateData>& records) {
    write_file(seeds / "maker.json", seed_file_text(records));
  }

  // Console output is captured for the whole run, and the steps must succeed.
  std::vector<Line> run() {
    Capture capture;
    auto r = catalogue_steps(conn, app);
    EXPECT_TRUE(r) << r.error();
    return capture.lines();
  }

  // The expected hash is computed by loading the seeds with the same loader the steps use.
  std::string bundle() { return compute_seed_bundle_hash(load_seed_products(app).value()); }
  std::string stored(const std::string& key) {
    // MAX over no rows gives NULL, so COALESCE turns a missing key into ''. The key is spliced
    // into the SQL text, so it must not contain quotes.
    return query_text(conn,
                      "SELECT COALESCE(MAX(value), '') FROM seed_state WHERE key = '" + key + "'");
  }
};

Lines texts(const std::vector<Line>& lines, Stream stream) {
  Lines out;
  for (const auto& line : lines) {
    if (line.stream == stream) out.push_back(line.text);
  }
  return out;
}

TEST_F(CatalogueSteps, FirstStartSynchronisesAndBuildsTheIndexLaterStartsSkip) {
  const auto hash = bundle();
  auto first = run();
  // Console lines show only the first 16 characters of the hash; both stored hashes are the bundle
  // hash.
  EXPECT_EQ(first, (std::vector<Line>{
                       {Stream::Out, "🔄 No seed hash found, running initial sync"},
                       {Stream::Out, "Starte Template-Sync (Product+Variant)..."},
                       {Stream::Out, "Template-Sync fertig."},
                       {Stream::Out, "✅ Seed hash updated: " + hash.substr(0, 16) + "..."},
                       {Stream::Out, "🔄 Rebuilding search index..."},
                       {Stream::Out, "✅ Search index rebuilt: 2 entries"},
                   }));
  EXPECT_EQ(stored("seed_bundle_hash"), hash);
  EXPECT_EQ(stored("fts_index_hash"), hash);

  const auto before = total_changes(conn);
  EXPECT_EQ(run(), (std::vector<Line>{{Stream::Out, "✅ Seeds unchanged, skipping sync"}}));
  // total_changes staying the same shows that a start with unchanged seeds writes nothing.
  EXPECT_EQ(total_changes(conn), before);
}

// How often each file of `folder` is opened while `work` runs.
std::map<std::string, int> opens_during(const std::filesystem::path& folder,
                                        const std::function<void()>& work) {
  // IN_NONBLOCK makes read fail once the queued events are used up, which ends the loop below
  // after `work` has run.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  EXPECT_GE(inotify_add_watch(watch, folder.c_str(), IN_OPEN), 0);
  work();
  std::map<std::string, int> opens;
  alignas(inotify_event) char buffer[1 << 16];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      // Events with len 0 concern the watched folder itself and carry no file name.
      if (event->len > 0) ++opens[event->name];
      // Each record is the fixed header followed by its padded name of event->len bytes.
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  return opens;
}

TEST_F(CatalogueSteps, EachSeedFileIsReadOnceAtEveryStart) {
  write_file(seeds / "other.json", seed_file_text({seed("Green", "#00FF00")}));
  const std::map<std::string, int> once = {{"maker.json", 1}, {"other.json", 1}};
  // Even when both hashing and syncing need the seed contents, each file is opened only once.
  EXPECT_EQ(opens_during(seeds, [&] { run(); }), once);  // hash and synchronisation
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM filament_variants"), 3);
  EXPECT_EQ(opens_during(seeds, [&] { run(); }), once);  // hash only
}

TEST_F(CatalogueSteps, AnEmptyOrStaleIndexIsRebuiltWithoutSync) {
  run();
  const Lines rebuild = {"✅ Seeds unchanged, skipping sync",
                         "🔄 FTS index needs rebuild (empty or stale)",
                         "🔄 Rebuilding search index...", "✅ Search index rebuilt: 2 entries",
                         "✅ FTS index rebuilt and hash updated"};
  // Three kinds of damage are tried: an empty index, a missing index hash, and a mismatched index
  // hash. Each triggers a rebuild without a sync and rewrites the index hash.
  for (const char* damage :
       {"DELETE FROM filament_search", "DELETE FROM seed_state WHERE key = 'fts_index_hash'",
        "UPDATE seed_state SET value = 'other' WHERE key = 'fts_index_hash'"}) {
    conn.execute_batch(damage).value();
    EXPECT_EQ(texts(run(), Stream::Out), rebuild) << damage;
    EXPECT_EQ(stored("fts_index_hash"), bundle()) << damage;
  }
}

TEST_F(CatalogueSteps, ChangedSeedsAreSynchronisedAgain) {
  run();
  const auto old_hash = bundle();
  write_seeds({seed("Red", "#EE0000"), seed("Blue", "#0000FF")});
  const auto new_hash = bundle();
  auto lines = texts(run(), Stream::Out);
  ASSERT_FALSE(lines.empty());
  // The change message shows the first 8 characters of the old and the new hash.
  EXPECT_EQ(lines.front(), "🔄 Seeds changed (hash " + old_hash.substr(0, 8) + "... → " +
                               new_hash.substr(0, 8) + "...), running sync");
  EXPECT_EQ(stored("seed_bundle_hash"), new_hash);
  EXPECT_EQ(query_text(conn, "SELECT color_hex FROM filament_variants WHERE variant_label = 'Red'"),
            "#EE0000");

  // A hand-edited stored hash shorter than 8 characters is shown whole.
  conn.execute_batch("UPDATE seed_state SET value = 'äbc' WHERE key = 'seed_bundle_hash'").value();
  lines = texts(run(), Stream::Out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(),
            "🔄 Seeds changed (hash äbc... → " + new_hash.substr(0, 8) + "...), running sync");

  // A change of the colour lists alone does not count as a change.
  auto coloured = seed("Blue", "#0000FF");
  coloured.colors = velmora::records::colors_to_text({"#0000FF", "#FFFFFF"});
  write_seeds({seed("Red", "#EE0000"), coloured});
  EXPECT_EQ(texts(run(), Stream::Out), Lines{"✅ Seeds unchanged, skipping sync"});
}

TEST_F(CatalogueSteps, AFailedSyncKeepsTheRowsBeforeItStoresNoHashAndIsRetried) {
  // The trigger aborts only the Blue variant's insert; the Red rows inserted before it remain.
  conn.execute_batch(
          "CREATE TRIGGER refuse BEFORE INSERT ON filament_variants "
          "WHEN NEW.color_name_en = 'Blue' BEGIN SELECT RAISE(ABORT, 'disk full'); END;")
      .value();
  auto lines = run();
  EXPECT_EQ(texts(lines, Stream::Err),
            (Lines{"❌ Fehler beim Sync der Templates: disk full",
                   "⚠️  Seed hash NOT updated (will retry on next start)"}));
  EXPECT_EQ(texts(lines, Stream::Out), (Lines{"🔄 No seed hash found, running initial sync",
                                              "Starte Template-Sync (Product+Variant)..."}));
  // What was written before the failing statement is committed: another connection sees it.
  auto other = sql::Connection::open(dir / "velmora.db", sql::OpenMode::ReadOnly).value();
  EXPECT_EQ(query_text(other, "SELECT group_concat(color_name_en) FROM filament_variants"), "Red");
  EXPECT_EQ(query_int(other, "SELECT COUNT(*) FROM filament_products"), 1);
  EXPECT_EQ(stored("seed_bundle_hash"), "");
  EXPECT_EQ(stored("fts_index_hash"), "");

  conn.execute_batch("DROP TRIGGER refuse").value();
  EXPECT_EQ(texts(run(), Stream::Out).front(), "🔄 No seed hash found, running initial sync");
  // The same `other` connection now sees both variants written by the retried sync.
  EXPECT_EQ(query_int(other, "SELECT COUNT(*) FROM filament_variants"), 2);
  EXPECT_EQ(stored("seed_bundle_hash"), bundle());
}

TEST_F(CatalogueSteps, ASyncWhoseCommitFailsIsAFailedSync) {
  // A commit hook that returns non-zero turns every commit into a rollback, which SQLite reports
  // as a constraint failure.
  sqlite3_commit_hook(conn.handle(), [](void*) { return 1; }, nullptr);  // every commit refused
  auto lines = run();
  // The hook is removed right after the run, so the queries below and later tests can commit
  // again.
  sqlite3_commit_hook(conn.handle(), nullptr, nullptr);
  EXPECT_EQ(lines, (std::vector<Line>{
                       {Stream::Out, "🔄 No seed hash found, running initial sync"},
                       {Stream::Out, "Starte Template-Sync (Product+Variant)..."},
                       {Stream::Err, "❌ Fehler beim Sync der Templates: constraint failed"},
                       {Stream::Err, "⚠️  Seed hash NOT updated (will retry on next start)"},
                   }));
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM filament_products"), 0);
  EXPECT_EQ(stored("seed_bundle_hash"), "");
}

TEST_F(CatalogueSteps, HashesThatCannotBeStoredAreCaughtUpAtTheNextStart) {
  conn.execute_batch(
          "CREATE TRIGGER refuse BEFORE INSERT ON seed_state "
          "BEGIN SELECT RAISE(ABORT, 'read-only'); END;")
      .value();
  // Storing the hashes fails without any error line, and the success line (fourth on Out) still
  // prints; yet no hash is stored, so the next start syncs from scratch.
  auto lines = run();
  EXPECT_TRUE(texts(lines, Stream::Err).empty());
  EXPECT_EQ(texts(lines, Stream::Out).at(3),
            "✅ Seed hash updated: " + bundle().substr(0, 16) + "...");
  EXPECT_EQ(stored("seed_bundle_hash"), "");
  EXPECT_EQ(stored("fts_index_hash"), "");

  conn.execute_batch("DROP TRIGGER refuse").value();
  EXPECT_EQ(texts(run(), Stream::Out).front(), "🔄 No seed hash found, running initial sync");
  EXPECT_EQ(stored("fts_index_hash"), bundle());
}

TEST_F(CatalogueSteps, WithoutFullTextTheIndexHashIsStillWritten) {
  TempDir other;
  // The connection is replaced by a fresh database opened with false as the second argument, which
  // by this test's name is the case without full text.
  conn = open_catalogue_db(other / "velmora.db", false);
  auto lines = texts(run(), Stream::Out);
  // The last line is the seed-hash line, so no index rebuild is printed; the index hash is still
  // stored, and no rebuild is asked for afterwards.
  EXPECT_EQ(lines.back(), "✅ Seed hash updated: " + bundle().substr(0, 16) + "...");
  EXPECT_EQ(stored("fts_index_hash"), bundle());
  EXPECT_FALSE(search_index_needs_rebuild(conn, "anything"));
}

TEST_F(CatalogueSteps, SeedFilesWithoutRecordsAndUnloadableSeeds) {
  // A file holding no records gives the hash of the empty text and no products.
  write_file(seeds / "maker.json", "[]");
  run();
  EXPECT_EQ(stored("seed_bundle_hash"), sha256_hex(""));
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM filament_products"), 0);

  write_file(seeds / "maker.json", "[1]");
  Capture capture;
  // An unloadable seed file fails the steps before they print anything.
  auto r = catalogue_steps(conn, app);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("JSON ungültig (")) << r.error();
  EXPECT_TRUE(capture.lines().empty());
}

// The steps inside the start-up, with the catalogue that ships with the program.
TEST(CatalogueStartup, ShippedCatalogueIsSynchronisedAndIndexed) {
  TempDir dir;
  const auto app = AppHandle::fixed(dir / "local", dir / "roaming", std::nullopt);
  Capture capture;
  auto r = init_database(app);
  ASSERT_TRUE(r) << r.error();
  auto conn = sql::Connection::open(get_db_path(app).value(), sql::OpenMode::ReadOnly).value();
  const auto variants = query_int(conn, "SELECT COUNT(*) FROM filament_variants");
  // At least 300 shipped variants are expected, each with one search row, across two distinct
  // diameters.
  EXPECT_GE(variants, 300);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM filament_search"), variants);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(DISTINCT diameter) FROM filament_products"), 2);
  const auto out = capture.texts(Stream::Out);
  EXPECT_NE(std::find(out.begin(), out.end(),
                      "✅ Search index rebuilt: " + std::to_string(variants) + " entries"),
            out.end());
  EXPECT_TRUE(capture.texts(Stream::Err).empty());
}

// A first start cut off by a killed process, at a known statement: on every connection the
// process opens, SQLite's statement trace kills it when that statement starts for the nth time.
struct KillPoint {
  const char* statement;  // its first words
  // Counted over the child's whole run; statements_seen starts at 0 in each child, since the
  // parent never increments it.
  int nth;
  std::int64_t variants_left;  // -1: not even the table is left
  // A line the start after the kill must print.
  const char* next_start_line;
};

// Globals, because the trace callback is registered with a null context.
KillPoint kill_point;
int statements_seen = 0;

// With SQLITE_TRACE_STMT the third argument is the statement. SIGKILL ends the process without
// rollback or cleanup, leaving the database as a crash would.
int kill_at_point(unsigned, void*, void* stmt, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql && std::string_view(sql).starts_with(kill_point.statement) &&
      ++statements_seen == kill_point.nth)
    raise(SIGKILL);
  return 0;
}

// Registered as an auto extension, this runs for every connection opened afterwards, so each
// connection init_database opens is traced.
int trace_connection(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, kill_at_point, nullptr);
  return SQLITE_OK;
}

// Every table's rows, all columns but the time stamps, in row order.
std::string end_state(const std::filesystem::path& db_path) {
  // Opened read-write so that any half-done transaction the killed process left is rolled back
  // before reading.
  auto conn = sql::Connection::open(db_path, sql::OpenMode::ReadWriteCreate).value();
  std::string state = "version " + std::to_string(query_int(conn, "PRAGMA user_version")) + "\n";
  for (const char* table : {"filament_products", "filament_variants", "filament_search",
                            "seed_state", "sqlite_sequence", "spools"}) {
    auto stmt = conn.prepare(std::string("SELECT * FROM ") + table + " ORDER BY rowid").value();
    state += table;
    state += "\n";
    while (stmt.step().value()) {
      for (int c = 0; c < stmt.column_count(); ++c) {
        const auto name = stmt.column_name(c);
        // Time stamps are left out because they differ between runs.
        if (name == "created_at" || name == "updated_at") continue;
        const auto* text = sqlite3_column_text(stmt.handle(), c);
        // sqlite3_column_text returns null for SQL NULL, which is written out as "NULL".
        state += text ? reinterpret_cast<const char*>(text) : "NULL";
        state += "|";
      }
      state += "\n";
    }
  }
  return state;
}

// A spools table of the first schema (a colour name, no language columns) with one spool: the
// start that adds the language columns carries its colour name into them.
void plant_first_schema_spools(const std::filesystem::path& db_path) {
  std::filesystem::create_directories(db_path.parent_path());
  auto conn = sql::Connection::open(db_path, sql::OpenMode::ReadWriteCreate).value();
  // The planted spool has color_name 'Rot', so the later migration must copy it into both language
  // columns.
  conn.execute_batch(std::string(kFirstSchemaSpools) +
                     "INSERT INTO spools (manufacturer, name_en, material, color, color_name, "
                     "diameter, weight_total, weight_empty, weight_remaining, location) VALUES "
                     "('M', 'Mein Label', 'PLA', '#f00', 'Rot', 1.75, 1000, 250, 900, 'Regal')")
      .value();
}

TEST(CatalogueStartup, AKilledFirstStartLeavesNoHalfCatalogueAndTheNextStartFinishesIt) {
  TempDir dir;
  std::vector<TemplateData> records;
  // Eight records: four colours for each of two materials.
  for (const char* material : {"PLA", "PETG"}) {
    for (const char* colour : {"Red", "Blue", "Green", "Black"}) {
      records.push_back(seed(colour));
      records.back().material = material;
    }
  }
  write_file(dir / "resources" / "filaments" / "maker.json", seed_file_text(records));
  // Each name gets its own folders holding the old spools table, so every start runs the same
  // migration from the first schema.
  auto app_in = [&](const std::string& name) {
    const auto app =
        AppHandle::fixed(dir / name / "local", dir / name / "roaming", dir / "resources");
    plant_first_schema_spools(get_db_path(app).value());
    return app;
  };
  const auto reference = app_in("uninterrupted");
  const auto uninterrupted = get_db_path(reference).value();
  {
    Capture quiet;
    ASSERT_TRUE(init_database(reference));
  }
  const auto expected = end_state(uninterrupted);
  {
    auto conn = sql::Connection::open(uninterrupted, sql::OpenMode::ReadOnly).value();
    // The uninterrupted start carried 'Rot' into color_name_en and color_name_de.
    ASSERT_EQ(query_text(conn, "SELECT color_name_en || color_name_de FROM spools"), "RotRot");
  }

  const std::int64_t all = static_cast<std::int64_t>(records.size());
  // Kills during the migration leave no variants table, and the next start redoes migration v2. A
  // kill at the fifth variant insert or at the seed-hash insert leaves no variants, so the sync's
  // rows are lost with the hash. A kill at the first search insert keeps all variants, and the
  // next start rebuilds only the index.
  const KillPoint points[] = {
      // The language columns are added, their carry-over has not run yet.
      {"UPDATE spools SET color_name_en = color_name", 1, -1,
       "🔄 Migration v2: Creating Product + Variant tables..."},
      {"CREATE VIRTUAL TABLE filament_search", 1, -1,
       "🔄 Migration v2: Creating Product + Variant tables..."},
      {"INSERT INTO filament_variants", 5, 0, "🔄 No seed hash found, running initial sync"},
      {"INSERT OR REPLACE INTO seed_state (key, value, updated_at) VALUES ('seed_bundle_hash'", 1,
       0, "🔄 No seed hash found, running initial sync"},
      {"INSERT INTO filament_search", 1, all, "🔄 FTS index needs rebuild (empty or stale)"},
  };
  for (const auto& point : points) {
    SCOPED_TRACE(point.statement);
    // The element's index in `points` names its folder, so each kill point gets a fresh database.
    const auto app = app_in("killed-" + std::to_string(&point - points));
    const int ended = run_in_child([&] {
      kill_point = point;
      sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace_connection));
      Capture quiet;
      (void)init_database(app);  // returns only when the statement never ran
    });
    // Checks that the child died from SIGKILL and did not return.
    ASSERT_EQ(ended, 128 + SIGKILL);

    const auto db_path = get_db_path(app).value();
    {
      // Opening it read-write rolls back what the killed process left half-done.
      auto conn = sql::Connection::open(db_path, sql::OpenMode::ReadWriteCreate).value();
      const bool tables =
          query_int(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'filament_variants'");
      EXPECT_EQ(tables ? query_int(conn, "SELECT COUNT(*) FROM filament_variants") : -1,
                point.variants_left);
      if (tables) {
        // Compares a count with a bool: seed_state holds exactly one row when variants survived
        // and none otherwise, so rows and hash persist together.
        EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM seed_state"), point.variants_left > 0);
      }
    }
    Capture capture;
    ASSERT_TRUE(init_database(app));
    const auto out = capture.texts(Stream::Out);
    EXPECT_NE(std::find(out.begin(), out.end(), point.next_start_line), out.end());
    // After the following start, every table matches the uninterrupted run.
    EXPECT_EQ(end_state(db_path), expected);
  }
}

TEST(CatalogueStartup, AFullDiskFailsTheSyncAndTheStartAfterItFinishesIt) {
  TempDir dir;
  std::vector<TemplateData> records;
  // 2000 records across 20 materials, enough to overflow the free space left below.
  for (int i = 0; i < 2000; ++i) {
    records.push_back(seed("Colour " + std::to_string(i)));
    records.back().material = "Material " + std::to_string(i % 20);
  }
  write_file(dir / "resources" / "filaments" / "maker.json", seed_file_text(records));
  const auto reference = AppHandle::fixed(dir / "reference", dir / "roaming", dir / "resources");
  {
    Capture quiet;
    ASSERT_TRUE(init_database(reference));
  }

  // The database on a file system with room for the schema but not for the catalogue: a filler
  // takes all but 512 KiB of it, and goes before the next start.
  auto disk = SmallFileSystem::mount(dir / "disk", 16 << 20);
  // The test is skipped when the small file system cannot be mounted here.
  if (!disk) GTEST_SKIP() << disk.error();
  const auto filler = (*disk)->path() / "filler";
  (*disk)->fill(filler);
  // The filler fills the disk, then gives back 512 KiB, room for the schema but not the catalogue.
  std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - (512 << 10));
  const auto app = AppHandle::fixed((*disk)->path() / "local", dir / "roaming", dir / "resources");
  {
    Capture capture;
    // init_database still succeeds; the sync failure is reported only on the error stream.
    ASSERT_TRUE(init_database(app));
    EXPECT_EQ(capture.texts(Stream::Err),
              (Lines{"❌ Fehler beim Sync der Templates: database or disk is full",
                     "⚠️  Seed hash NOT updated (will retry on next start)"}));
  }
  {
    auto conn = sql::Connection::open(get_db_path(app).value(), sql::OpenMode::ReadOnly).value();
    // No hash was stored, so the next start must sync again.
    EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM seed_state"), 0);
  }

  std::filesystem::remove(filler);
  Capture capture;
  ASSERT_TRUE(init_database(app));
  const auto out = capture.texts(Stream::Out);
  EXPECT_NE(std::find(out.begin(), out.end(), "🔄 No seed hash found, running initial sync"),
            out.end());
  // Once the filler is gone, the next start ends with the same tables as the reference run.
  EXPECT_EQ(end_state(get_db_path(app).value()), end_state(get_db_path(reference).value()));
}

}  // namespace
}  // namespace velmora::database
