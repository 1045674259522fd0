// The data store under real faults: a writer killed inside a transaction, a damaged header, a
// full file system, a backup killed half-way, start after start on an unreadable database. What
// counts is what the user keeps: the rows still read (in the database or in the file kept aside)
// and every file named like a backup is a sound database.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/maintenance.hpp"
#include "database/backup.hpp"
#include "database/place.hpp"
#include "database/search_index.hpp"
#include "database/startup.hpp"
#include "support/catalogue_fixture.hpp"
#include "support/console.hpp"
#include "support/faults.hpp"
#include "support/pid_namespace.hpp"
#include "support/sqlite.hpp"
#include "support/stepped_writer.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using velmora::AppHandle;
using velmora::console::Capture;
using velmora::console::Stream;
using velmora::sql::Connection;
using velmora::sql::OpenMode;
using velmora::testing::read_file;
using velmora::testing::unsound_backups;
using velmora::testing::write_file;
namespace db = velmora::database;
namespace faults = velmora::testing;

namespace {

const std::vector<std::string> kRows = {"first", "second", "third"};

// 2020-01-01 plus `day` days, at noon: the moment of one of the good backups.
std::chrono::system_clock::time_point day(int n) {
  return std::chrono::sys_days{std::chrono::January / 1 / 2020} + std::chrono::days(n) +
         std::chrono::hours(12);
}
const auto kMoment = day(100);

// The user's database: three rows, the stored `version`, and `bulk` kilobytes besides.
void make_user_db(const fs::path& path, int version, int bulk = 0) {
  fs::create_directories(path.parent_path());
  auto conn = Connection::open(path, OpenMode::ReadWriteCreate);
  ASSERT_TRUE(conn) << conn.error();
  ASSERT_TRUE(conn->execute_batch(
      "CREATE TABLE mine(name TEXT); INSERT INTO mine VALUES ('first'), ('second'), ('third');"
      "CREATE TABLE bulk(b BLOB);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(bulk) + ") INSERT INTO bulk SELECT zeroblob(1000) FROM n WHERE " +
      std::to_string(bulk) + " > 0;"
      "PRAGMA user_version = " + std::to_string(version)));
}

// The rows of the user's table, or nothing when the file does not read.
std::vector<std::string> rows_of(const fs::path& path) {
  std::vector<std::string> rows;
  auto conn = Connection::open(path, OpenMode::ReadOnly);
  if (!conn) return rows;
  auto stmt = conn->prepare("SELECT name FROM mine ORDER BY rowid");
  if (!stmt) return rows;
  while (stmt->step().value_or(false)) rows.push_back(stmt->get_text(0).value_or(""));
  return rows;
}

// Sixty more tables, so that the schema fills several pages beyond the first.
void add_many_tables(const fs::path& path) {
  auto conn = Connection::open(path, OpenMode::ReadWriteCreate);
  ASSERT_TRUE(conn) << conn.error();
  std::string sql;
  for (int i = 0; i < 60; ++i)
    sql += "CREATE TABLE filler_table_with_a_rather_long_name_" + std::to_string(i) +
           "(column_one TEXT, column_two INTEGER, column_three BLOB, column_four REAL);";
  ASSERT_TRUE(conn->execute_batch(sql));
}

// Cuts the file off after `bytes`, as a copy stopped part-way leaves it.
void cut_off(const fs::path& path, std::uintmax_t bytes) { fs::resize_file(path, bytes); }

bool has_table(const fs::path& path, const std::string& table) {
  auto conn = Connection::open(path, OpenMode::ReadOnly);
  return conn && conn->prepare("SELECT 1 FROM " + table).has_value();
}

// The names of the entries that count as backups ("velmora_" ... ".db"), sorted.
std::vector<std::string> backup_names(const fs::path& folder);

// The names in `folder` that start with `prefix`, sorted.
std::vector<std::string> names_in(const fs::path& folder, const std::string& prefix = "") {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with(prefix)) names.push_back(it->path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> backup_names(const fs::path& folder) {
  auto names = names_in(folder, "velmora_");
  std::erase_if(names, [](const std::string& n) { return fs::path(n).extension() != ".db"; });
  return names;
}

// The error text of a result, empty on success.
template <typename T>
std::string error_of(const std::expected<T, std::string>& result) {
  return result ? std::string() : result.error();
}

bool printed(const Capture& capture, Stream stream, const std::string& start) {
  const auto texts = capture.texts(stream);
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.starts_with(start); });
}

struct StoreFaults : ::testing::Test {
  velmora::testing::TempDir dir;
  fs::path local_dir = dir / "local";
  fs::path roaming_dir = dir / "roaming";

  void SetUp() override { write_file(dir / "resources" / "filaments" / "none.json", "[]"); }

  AppHandle app() const { return AppHandle::fixed(local_dir, roaming_dir, dir / "resources"); }
  fs::path local() const { return local_dir / "velmora.db"; }
  fs::path backups() const { return local_dir / "backups"; }

  void make_roaming_db() const {
    fs::create_directories(roaming_dir);
    auto conn = Connection::open(roaming_dir / "velmora.db", OpenMode::ReadWriteCreate);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE old(x)"));
  }

  // Moves the local data folder to a folder of its own, on a small file system (4 MiB) when
  // asked for; the error says why none can be mounted here.
  std::expected<std::unique_ptr<faults::SmallFileSystem>, std::string> move_local_dir(
      const std::string& name, bool on_small_file_system) {
    local_dir = dir / name;
    if (!on_small_file_system) return nullptr;
    return faults::SmallFileSystem::mount(local_dir, 4 << 20);
  }

  // Runs `act` in a child whose files may not grow beyond 64 KiB: a larger copy is killed
  // part-way (SIGXFSZ). How the child ended.
  static int killed_while_writing(const std::function<void()>& act) {
    return faults::run_in_child([&] {
      const rlimit no_core{0, 0}, small{64 * 1024, 64 * 1024};
      setrlimit(RLIMIT_CORE, &no_core);
      setrlimit(RLIMIT_FSIZE, &small);
      Capture quiet;
      act();
    });
  }

  // Five backups of the user's database, made on five days of 2020; their names.
  std::vector<std::string> make_good_backups() const {
    std::vector<std::string> names;
    Capture quiet;
    for (int n = 1; n <= 5; ++n) {
      auto name = db::create_backup(app(), "manuell", day(n));
      EXPECT_TRUE(name) << name.error();
      names.push_back(name.value_or(""));
    }
    return names;
  }
};

// Before, a read-only look at a file with a hot journal failed and took it for empty: the
// roaming copy deleted it, and a backup copied the half-written file without its journal.
TEST_F(StoreFaults, WriterKilledInsideATransactionLosesNothing) {
  const struct {
    const char* name;
    std::function<std::string(const AppHandle&)> act;  // the error text, empty on success
    bool makes_backup;
  } cases[] = {
      {"roaming copy due",
       [](const AppHandle& a) { return error_of(db::ensure_local_db(a)); },
       false},
      {"start-up of an older version",
       [](const AppHandle& a) { return error_of(db::init_database(a)); },
       true},
      {"manual backup",
       [](const AppHandle& a) { return error_of(velmora::commands::create_manual_backup(a)); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(local_dir);
    fs::remove_all(roaming_dir);
    make_user_db(local(), 3);
    make_roaming_db();
    ASSERT_TRUE(faults::kill_writer_mid_transaction(local()));
    Capture capture;

    ASSERT_EQ(c.act(app()), "");
    EXPECT_EQ(rows_of(local()), kRows);
    EXPECT_FALSE(has_table(local(), "unfinished_write"));  // rolled back, not replayed
    EXPECT_FALSE(fs::exists(db::side_file_path(local(), "db-journal")));
    EXPECT_FALSE(printed(capture, Stream::Out, "🔄 Roaming → Local DB Migration: "));
    EXPECT_EQ(unsound_backups(backups()), std::vector<std::string>{});
    const auto made = backup_names(backups());
    ASSERT_EQ(made.size(), c.makes_backup ? 1u : 0u);
    if (c.makes_backup) {
      EXPECT_EQ(rows_of(backups() / made[0]), kRows);
    }
  }
}

// A reader that holds its lock past the busy timeout refuses the index rebuild's COMMIT. The
// rebuild goes on as if it had succeeded, but its transaction must not stay open: the writes
// after it (the index's bundle hash, the schema version) would be lost with the connection.
TEST_F(StoreFaults, ARebuildWhoseCommitMeetsAReaderLeavesNoTransactionOpen) {
  const fs::path path = dir / "catalogue.db";
  {
    auto conn = faults::open_catalogue_db(path);
    ASSERT_TRUE(conn.execute_batch(
        "INSERT INTO filament_products (id, manufacturer, product_name, material, diameter, "
        "product_seed_key, default_empty_weight, default_initial_weight, is_system, deprecated) "
        "VALUES (1, 'Maker', 'PLA', 'PLA', 1.75, 'k1', 250, 1000, 1, 0);"
        "INSERT INTO filament_variants (id, product_id, variant_key, variant_seed_key, "
        "variant_label, color_name_en, color_name_de, color_hex, is_system, is_customized, "
        "deprecated) VALUES (10, 1, 'red', 'red', 'Red', 'Red', 'Rot', '#F00', 1, 0, 0),"
        "(11, 1, 'blue', 'blue', 'Blue', 'Blue', 'Blau', '#00F', 1, 0, 0);"));
    Capture quiet;
    ASSERT_TRUE(db::rebuild_search_index(conn));
    ASSERT_TRUE(conn.execute_batch("DELETE FROM filament_variants WHERE id = 11"));
  }
  int locked[2];
  ASSERT_EQ(pipe(locked), 0);
  faults::BackgroundChild reader([&] {
    close(locked[0]);
    auto conn = Connection::open(path, OpenMode::ReadOnly);
    if (!conn || !conn->execute_batch("BEGIN; SELECT COUNT(*) FROM filament_search;")) _exit(1);
    (void)!::write(locked[1], "x", 1);
    pause();  // holds its shared lock until killed
  });
  close(locked[1]);
  char byte = 0;
  ASSERT_EQ(::read(locked[0], &byte, 1), 1);
  close(locked[0]);

  {
    auto conn = *Connection::open(path, OpenMode::ReadWriteCreate);
    sqlite3_busy_timeout(conn.handle(), 50);
    Capture capture;
    EXPECT_TRUE(db::rebuild_search_index(conn));  // a refused COMMIT is not a failure
    EXPECT_EQ(capture.texts(Stream::Out).back(), "✅ Search index rebuilt: 2 entries");
    EXPECT_NE(sqlite3_get_autocommit(conn.handle()), 0);
    reader.kill();
    ASSERT_TRUE(conn.execute_batch("PRAGMA user_version = 7"));
  }
  auto conn = *Connection::open(path, OpenMode::ReadOnly);
  EXPECT_EQ(faults::query_int(conn, "PRAGMA user_version"), 7);
  // The index keeps the rows of its last successful rebuild.
  EXPECT_EQ(faults::query_int(conn, "SELECT COUNT(*) FROM filament_search"), 2);
}

// Damage done to a database file whose schema fills several pages, and what SQLite reports.
const struct {
  const char* name;
  std::function<void(const fs::path&)> damage;
  const char* error;
} kDamages[] = {
    {"damaged header", [](const fs::path& p) { faults::damage_header(p); },
     "file is not a database"},
    {"cut off part-way", [](const fs::path& p) { cut_off(p, 8192); },
     "database disk image is malformed"},
    // Behind a readable header: the online backup would copy the page as it is.
    {"damaged b-tree page",
     [](const fs::path& p) { (void)faults::damage_btree_page(p, "sqlite_schema"); },
     "database disk image is malformed"},
};

// A file SQLite reports as damaged ("not a database" or "malformed") may be replaced by the
// roaming copy: the bytes go aside with their side files, never deleted, and the next calls
// find the copy in use.
TEST_F(StoreFaults, DamagedLocalFileIsKeptAsideByTheRoamingCopy) {
  for (const auto& c : kDamages) {
    SCOPED_TRACE(c.name);
    fs::remove_all(local_dir);
    fs::remove_all(roaming_dir);
    make_user_db(local(), 4);
    add_many_tables(local());
    c.damage(local());
    const std::string damaged = read_file(local());
    // (A "-wal" or "-journal" would be taken up by SQLite itself before the look.)
    write_file(db::side_file_path(local(), "db-shm"), "side file of the damaged database");
    make_roaming_db();
    Capture capture;

    for (int call = 0; call < 3; ++call) ASSERT_TRUE(db::ensure_local_db(app()));

    EXPECT_TRUE(has_table(local(), "old"));
    EXPECT_FALSE(fs::exists(db::side_file_path(local(), "db-shm")));
    const auto kept = names_in(local_dir, "velmora-defekt-");
    ASSERT_EQ(kept.size(), 2u);  // the file and its "-shm", once
    const fs::path aside = local_dir / kept[0];
    EXPECT_EQ(read_file(aside), damaged);
    EXPECT_EQ(read_file(db::side_file_path(aside, "db-shm")), "side file of the damaged database");
    EXPECT_EQ(capture.texts(Stream::Err),
              std::vector<std::string>{"⚠️ Lokale DB nicht lesbar (" + std::string(c.error) +
                                       ") → beiseitegelegt: " + aside.string()});
    EXPECT_TRUE(printed(capture, Stream::Out, "✅ Roaming DB nach Local kopiert."));
  }
}

// A copy stopped part-way: how, and whether the local folder lies on a small file system for it.
struct CutOff {
  const char* name;
  bool on_small_file_system;
  std::function<void(StoreFaults&, const faults::SmallFileSystem*)> fail;
};

// A copy that is killed or runs out of space leaves the local folder as it was; the next call
// copies the roaming database whole.
TEST_F(StoreFaults, RoamingCopyCutOffLeavesTheLocalFolderAsItWas) {
  const CutOff cases[] = {
      {"killed while copying", false,
       [](StoreFaults& t, const faults::SmallFileSystem*) {
         EXPECT_EQ(killed_while_writing([&] { (void)db::ensure_local_db(t.app()); }),
                   128 + SIGXFSZ);
         EXPECT_EQ(read_file(t.local()), "");
       }},
      {"full file system", true,
       [](StoreFaults& t, const faults::SmallFileSystem* small) {
         small->fill(t.local_dir / "filler");
         const auto before = names_in(t.local_dir);
         Capture capture;
         auto result = db::ensure_local_db(t.app());
         ASSERT_FALSE(result);
         EXPECT_TRUE(result.error().starts_with("Roaming→Local Copy (DB) fehlgeschlagen: "))
             << result.error();
         EXPECT_EQ(names_in(t.local_dir), before);
         EXPECT_EQ(read_file(t.local()), "");
         fs::remove(t.local_dir / "filler");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(roaming_dir);
    auto small = move_local_dir(c.name, c.on_small_file_system);
    if (!small) GTEST_SKIP() << "no small file system here, so no full disk: " << small.error();
    make_user_db(roaming_dir / "velmora.db", 4, 1000);
    fs::create_directories(local_dir);
    write_file(local(), "");

    c.fail(*this, small->get());
    EXPECT_EQ(names_in(local_dir, "velmora-defekt-"), std::vector<std::string>{});

    Capture capture;
    ASSERT_TRUE(db::ensure_local_db(app()));
    EXPECT_EQ(rows_of(local()), kRows);
    EXPECT_EQ(faults::integrity_of(local()), "ok");
    EXPECT_EQ(names_in(local_dir, "velmora.db"), std::vector<std::string>{"velmora.db"});
    EXPECT_TRUE(printed(capture, Stream::Out, "✅ Roaming DB nach Local kopiert."));
  }
}

// A writer died inside a transaction on the roaming database. Where its journal can be rolled
// back, the copy is the last committed state; in a folder nobody may write to (a read-only
// mount, which holds even for root) it cannot be, and nothing is copied until it can.
TEST_F(StoreFaults, RoamingDbWithAHotJournalIsNeverCopiedHalfWritten) {
  const fs::path roaming = roaming_dir / "velmora.db";
  make_user_db(roaming, 4, 100);
  ASSERT_TRUE(faults::kill_writer_mid_transaction(roaming));
  const std::string half_written = read_file(roaming);

  auto view = faults::ReadOnlyView::mount(roaming_dir, dir / "roaming-read-only");
  if (view) {
    const AppHandle read_only = AppHandle::fixed(local_dir, (*view)->path(), dir / "resources");
    Capture capture;
    auto result = db::ensure_local_db(read_only);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Roaming→Local Copy (DB) fehlgeschlagen: "))
        << result.error();
    EXPECT_EQ(names_in(local_dir), std::vector<std::string>{});
    EXPECT_EQ(read_file(roaming), half_written);
    view->reset();
  }

  Capture capture;
  ASSERT_TRUE(db::ensure_local_db(app()));
  EXPECT_EQ(rows_of(local()), kRows);
  EXPECT_FALSE(has_table(local(), "unfinished_write"));
  EXPECT_EQ(faults::integrity_of(local()), "ok");
  EXPECT_EQ(names_in(local_dir), std::vector<std::string>{"velmora.db"});
  if (!view) GTEST_SKIP() << "no read-only mount here, so no read-only folder: " << view.error();
}

// Another process writes to the roaming database while it is copied, the two taking turns: the
// writer has put the changed pages of its transaction into the file (a page cache of a few
// pages) when the copy starts, and commits while the copy waits for its lock. Every copy is the
// state that commit made, never a mix of two nor the half-written file.
TEST_F(StoreFaults, RoamingCopyDuringCommitsIsOneCommittedState) {
  const fs::path roaming = roaming_dir / "velmora.db";
  make_user_db(roaming, 4);
  {
    auto conn = Connection::open(roaming, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(conn->execute_batch(
        "CREATE TABLE counted(v INTEGER, pad BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
        " INSERT INTO counted SELECT 0, randomblob(400) FROM n"));
  }
  faults::SteppedWriter writer(roaming, 20000);  // made before the copy's thread
  const std::string unchanged = read_file(roaming);

  for (int copy = 1; copy <= 4; ++copy) {
    SCOPED_TRACE("copy " + std::to_string(copy));
    fs::remove_all(local_dir);
    ASSERT_EQ(writer.run("PRAGMA synchronous = OFF; PRAGMA cache_size = 4;"
                         "BEGIN IMMEDIATE; UPDATE counted SET v = v + 1"),
              SQLITE_OK);
    if (copy == 1) {
      ASSERT_NE(read_file(roaming), unchanged);  // the file is half-written
    }
    std::expected<void, std::string> copied;
    std::thread copying([&] {
      Capture capture;
      copied = db::ensure_local_db(app());
    });
    // The copy's turn: it comes to the writer's lock (the roaming file's checkpoint first) and
    // waits there, for up to 5 s. Had it not come so far yet, it still could not read before the
    // commit: the outcome is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(writer.run("COMMIT"), SQLITE_OK);
    copying.join();
    ASSERT_TRUE(copied) << copied.error();

    auto conn = Connection::open(local(), OpenMode::ReadOnly);
    auto stmt = conn->prepare("SELECT COUNT(*), COUNT(DISTINCT v), MIN(v) FROM counted");
    ASSERT_TRUE(stmt && stmt->step().value_or(false));
    EXPECT_EQ(stmt->get_i64(0).value_or(0), 2000);
    EXPECT_EQ(stmt->get_i64(1).value_or(0), 1) << "the copy mixes commits";
    EXPECT_EQ(stmt->get_i64(2).value_or(0), copy);  // the state the writer's commit made
    EXPECT_EQ(faults::integrity_of(local()), "ok");
  }
}

// Two programs starting at once on a fresh machine both find no local database. The first to
// finish the roaming copy writes to it at once; the other must not put its own copy over it.
TEST_F(StoreFaults, TwoFirstStartsKeepEveryAcknowledgedWrite) {
  make_user_db(roaming_dir / "velmora.db", 4, 20000);
  for (const int offset_ms : {5, 40, 120}) {
    SCOPED_TRACE("second start " + std::to_string(offset_ms) + " ms later");
    fs::remove_all(local_dir);
    const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    // Exits 0 once its row is committed; 4 when it could not write (then nothing was promised).
    const auto writer = [&](int delay_ms, const std::string& row) {
      return [&, delay_ms, row] {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(delay_ms));
        Capture quiet;
        auto conn = db::open_command_connection(app());
        if (!conn || !conn->execute_batch("INSERT INTO mine VALUES ('" + row + "')")) _exit(4);
      };
    };
    faults::BackgroundChild first(writer(0, "from the first")),
        second(writer(offset_ms, "from the second"));
    const int first_end = first.wait(), second_end = second.wait();
    std::vector<std::string> expected = kRows;
    if (first_end == 0) expected.push_back("from the first");
    if (second_end == 0) expected.push_back("from the second");
    auto rows = rows_of(local());
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected) << "ends " << first_end << ", " << second_end;
    EXPECT_EQ(faults::integrity_of(local()), "ok");
    EXPECT_EQ(names_in(local_dir, "velmora.db"), std::vector<std::string>{"velmora.db"});
  }
}

// Each start on a damaged database of an older version asks for a backup; none may push a sound
// backup out of the five kept, wherever the damage is. The damaged file's first and newest copies
// are kept beside them under names the clean-up never counts (one, while the starts fall within a
// second).
TEST_F(StoreFaults, RepeatedStartsOnADamagedDatabaseKeepEveryGoodBackup) {
  for (const auto& c : kDamages) {
    SCOPED_TRACE(c.name);
    fs::remove_all(local_dir);
    make_user_db(local(), 3);
    add_many_tables(local());
    const auto good = make_good_backups();
    c.damage(local());
    const std::string damaged = read_file(local());

    std::vector<std::string> kept;
    for (int start = 0; start < 6; ++start) {
      Capture capture;
      auto result = db::init_database(app());
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
      kept = names_in(backups(), "velmora-defekt-");
      ASSERT_GE(kept.size(), 1u);
      ASSERT_LE(kept.size(), 2u);
      const std::string why = "Datenbank ist beschädigt (" + std::string(c.error) +
                              "), Kopie abgelegt unter: " + (backups() / kept.back()).string();
      EXPECT_TRUE(printed(capture, Stream::Err,
                          "⚠️ Auto-Backup fehlgeschlagen (nicht kritisch): Backup fehlgeschlagen: " +
                              why));
    }

    auto expected = good;
    expected.insert(expected.begin(), kept.begin(), kept.end());
    EXPECT_EQ(names_in(backups()), expected);  // and nothing else
    EXPECT_EQ(unsound_backups(backups()), std::vector<std::string>{});
    EXPECT_EQ(read_file(local()), damaged);
  }
}

// Two processes back up at once (two start-ups of a database that needs its migration, or two
// backups within one second): both succeed, each success names a sound file, and no partial
// file stays behind.
TEST_F(StoreFaults, ConcurrentBackupsNeverShareAFile) {
  constexpr std::string_view kMade = "✅ Backup erstellt: ";
  const struct {
    const char* name;
    // The backup's name; empty when none was due (the other start had migrated already), nothing
    // when the backup failed.
    std::function<std::optional<std::string>(const AppHandle&)> back_up;
  } cases[] = {
      {"two start-ups",
       [&](const AppHandle& a) -> std::optional<std::string> {
         Capture capture;
         (void)db::init_database(a);
         if (printed(capture, Stream::Err, "⚠️ Auto-Backup fehlgeschlagen")) return std::nullopt;
         for (const auto& text : capture.texts(Stream::Out))
           if (text.starts_with(kMade)) return text.substr(kMade.size());
         return std::string();
       }},
      {"two backups in one second",
       [](const AppHandle& a) -> std::optional<std::string> {
         Capture quiet;
         auto made = db::create_backup(a, "manuell", kMoment);
         return made ? std::optional(*made) : std::nullopt;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 4; ++round) {
      fs::remove_all(local_dir);
      make_user_db(local(), 3, 2000);
      const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      const auto backer = [&] {
        std::this_thread::sleep_until(start);
        const auto name = c.back_up(app());
        if (!name) _exit(2);
        if (!name->empty() && faults::integrity_of(backups() / *name) != "ok") _exit(3);
      };
      faults::BackgroundChild first(backer), second(backer);
      EXPECT_EQ(first.wait(), 0) << "round " << round;
      EXPECT_EQ(second.wait(), 0) << "round " << round;
      EXPECT_FALSE(backup_names(backups()).empty());
      EXPECT_EQ(unsound_backups(backups()), std::vector<std::string>{});
      for (const auto& name : names_in(backups()))
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
      EXPECT_EQ(rows_of(local()), kRows);
    }
  }
}

// Folders whose names look like URI syntax ("//" at the start, "?", "#", "%") are plain paths to
// every connection: the in-use look, the rollback of a hot journal and the backup all work.
TEST_F(StoreFaults, FoldersThatLookLikeUriSyntaxArePlainPaths) {
  for (const fs::path& folder :
       {fs::path("/" + (dir / "doubled").string()), dir / "odd?mode=ro#frag%41"}) {
    SCOPED_TRACE(folder.string());
    local_dir = folder;
    fs::remove_all(roaming_dir);
    make_user_db(local(), 3);
    make_roaming_db();
    ASSERT_TRUE(faults::kill_writer_mid_transaction(local()));
    Capture capture;

    ASSERT_TRUE(db::ensure_local_db(app()));
    EXPECT_FALSE(printed(capture, Stream::Out, "🔄 Roaming → Local DB Migration: "));
    EXPECT_FALSE(has_table(local(), "unfinished_write"));
    auto name = db::create_backup(app(), "manuell", kMoment);
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(rows_of(backups() / *name), kRows);
    EXPECT_EQ(rows_of(local()), kRows);
  }
}

// A backup that fails half-way leaves no file that counts as a backup, deletes none of the kept
// ones, and the next backup is whole again.
TEST_F(StoreFaults, BackupFailingHalfWayLeavesNothingThatCountsAsABackup) {
  const CutOff cases[] = {
      {"killed while copying", false,
       [](StoreFaults& t, const faults::SmallFileSystem*) {
         EXPECT_EQ(killed_while_writing([&] { (void)db::create_backup(t.app(), "manuell", kMoment); }),
                   128 + SIGXFSZ);
       }},
      {"full file system", true,
       [](StoreFaults& t, const faults::SmallFileSystem* small) {
         small->fill(t.local_dir / "filler");
         Capture capture;
         auto result = db::create_backup(t.app(), "manuell", kMoment);
         ASSERT_FALSE(result);
         EXPECT_TRUE(result.error().starts_with("Backup fehlgeschlagen: ")) << result.error();
         EXPECT_EQ(names_in(t.backups()).size(), 5u);  // nor a partial file under any name
         fs::remove(t.local_dir / "filler");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto small = move_local_dir(c.name, c.on_small_file_system);
    if (!small) GTEST_SKIP() << "no small file system here, so no full disk: " << small.error();
    make_user_db(local(), 4, 300);
    const auto good = make_good_backups();

    c.fail(*this, small->get());

    EXPECT_EQ(backup_names(backups()).size(), 5u);
    EXPECT_EQ(unsound_backups(backups()), std::vector<std::string>{});
    for (const auto& name : good) EXPECT_EQ(rows_of(backups() / name), kRows) << name;

    Capture capture;
    auto next = db::create_backup(app(), "manuell", kMoment);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(rows_of(backups() / *next), kRows);
    EXPECT_EQ(backup_names(backups()).size(), 5u);
    EXPECT_EQ(unsound_backups(backups()), std::vector<std::string>{});
  }
}

// ---- Copies complete in their one file, held by a lock, keeping the source's mode ----

// A child that holds `body`'s hold (a lock of some kind) from the moment it reports ready until
// it is killed.
std::unique_ptr<faults::BackgroundChild> holding(const std::function<bool()>& take) {
  int ready[2];
  if (pipe(ready) != 0) return nullptr;
  auto child = std::make_unique<faults::BackgroundChild>([&] {
    close(ready[0]);
    if (!take()) _exit(1);
    (void)!::write(ready[1], "x", 1);
    for (;;) pause();
  });
  close(ready[1]);
  char byte = 0;
  const bool held = ::read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  return held ? std::move(child) : nullptr;
}

// Another process holding the database's exclusive lock: every reader waits for it.
std::unique_ptr<faults::BackgroundChild> exclusive_lock_on(const fs::path& db) {
  return holding([db] {
    sqlite3* conn = nullptr;
    return sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
           sqlite3_exec(conn, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
  });
}

// The first name in `folder` ending in ".part" that is not in `known`, waited for up to 5 s.
std::string new_part_in(const fs::path& folder, const std::vector<std::string>& known = {}) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& name : names_in(folder))
      if (name.ends_with(".part") && std::find(known.begin(), known.end(), name) == known.end())
        return name;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return "";
}

std::vector<std::string> parts_in(const fs::path& folder) {
  auto names = names_in(folder);
  std::erase_if(names, [](const std::string& n) { return n.find(".part") == std::string::npos; });
  return names;
}

// A second process writes to a database in write-ahead-log mode, its log checkpointed and
// restarted again and again, while backups are made: each backup is its one complete file, and
// reads sound as it lies. Side files of the live log copied beside one would be replayed onto it.
TEST_F(StoreFaults, WalBackupsDuringCommitsAreSoundAsTheyLie) {
  make_user_db(local(), 4, 2000);
  {
    auto conn = Connection::open(local(), OpenMode::ReadWriteCreate);
    ASSERT_TRUE(conn->execute_batch("PRAGMA journal_mode=WAL"));
  }
  // Rows come and go, so that pages split, merge and move through the free list: pages of a later
  // log over an earlier copy do not fit together.
  faults::CommittingWriter writer(
      local(), "PRAGMA wal_autocheckpoint = 16;"
               "INSERT INTO bulk SELECT randomblob(900 + abs(random()) % 200) FROM bulk LIMIT 40;"
               "DELETE FROM bulk WHERE rowid IN (SELECT rowid FROM bulk ORDER BY random() LIMIT 40)");
  for (int n = 1; n <= 8; ++n) {
    Capture quiet;
    auto name = db::create_backup(app(), "manuell", day(n));
    ASSERT_TRUE(name) << name.error();
  }

  const auto made = backup_names(backups());
  EXPECT_EQ(made.size(), 5u);
  EXPECT_EQ(names_in(backups()), made);  // no side file beside any of them
  EXPECT_EQ(unsound_backups(backups()), std::vector<std::string>{});
  for (const auto& name : made) EXPECT_EQ(rows_of(backups() / name), kRows) << name;
}

// Damages the user's database inside: 200 more rows and an index over them, of which a leaf page
// becomes garbage, while SQLite still reads all 203 rows of the table.
void damage_inside(const fs::path& path) {
  {
    auto conn = Connection::open(path, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(conn->execute_batch(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
        " INSERT INTO mine SELECT printf('spool %03d ', i) || hex(randomblob(40)) FROM n;"
        "CREATE INDEX mine_by_name ON mine(name)"));
  }
  (void)faults::damage_btree_page(path, "mine_by_name");
  ASSERT_EQ(rows_of(path).size(), 203u);
  ASSERT_NE(faults::integrity_of(path), "ok");
}

// A database damaged inside is still copied before anything touches it: the copy is kept under a
// name the clean-up never counts (so no sound backup is pushed out of the five), the line or the
// answer says that the database is damaged and where the copy lies, and backup after backup of
// the same damaged file keeps only the newest such copy.
TEST_F(StoreFaults, DamagedDatabaseIsStillCopiedAndSaysWhere) {
  const struct {
    const char* name;
    std::function<std::string(StoreFaults&)> act;  // the failure as the user sees it
  } cases[] = {
      {"start-up",
       [](StoreFaults& t) {
         Capture capture;
         (void)db::init_database(t.app());
         const std::string prefix = "⚠️ Auto-Backup fehlgeschlagen (nicht kritisch): ";
         for (const auto& text : capture.texts(Stream::Err))
           if (text.starts_with(prefix)) return text.substr(prefix.size());
         return std::string("no warning");
       }},
      {"manual backup",
       [](StoreFaults& t) {
         Capture quiet;
         return error_of(velmora::commands::create_manual_backup(t.app()));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(local_dir);
    make_user_db(local(), 0);
    const auto good = make_good_backups();
    damage_inside(local());
    const auto rows = rows_of(local());

    const std::string said = c.act(*this);

    const auto kept = names_in(backups(), "velmora-defekt-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(said, "Backup fehlgeschlagen: Datenbank ist beschädigt (database disk image is "
                    "malformed), Kopie abgelegt unter: " + (backups() / kept[0]).string());
    EXPECT_EQ(rows_of(backups() / kept[0]), rows);
    EXPECT_EQ(backup_names(backups()), good);
  }

  // Start after start on the same damaged file: the first copy (made before anything touched
  // it) and the newest stay, and a user's own files of like names are not the program's.
  for (const auto& name : names_in(backups(), "velmora-defekt-")) fs::remove(backups() / name);
  const std::vector<std::string> users_own = {"velmora-defekt-notizen.db",
                                              "velmora-defekt-2020-01-01_000000.db.txt"};
  for (const auto& name : users_own) write_file(backups() / name, "mine");
  const auto copy_of_day = [](int n) {
    return "velmora-defekt-" + db::local_time_stamp(day(n)) + ".db";
  };
  for (int n = 10; n < 13; ++n) {
    Capture quiet;
    auto result = db::create_backup(app(), "auto-migration", day(n));
    ASSERT_FALSE(result);
    auto expected = users_own;
    expected.push_back(copy_of_day(10));
    if (n > 10) expected.push_back(copy_of_day(n));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(backups(), "velmora-defekt-"), expected);
  }
  for (const auto& name : users_own) EXPECT_EQ(read_file(backups() / name), "mine");
}

// Writers are told apart by a lock on their part file, not by their process id, which means
// nothing in another pid namespace (a sandbox or a container sharing the data folder): a backup
// made in one never takes the live part of a backup outside it, and the part of a killed writer
// that was process 1 of its namespace is cleared like any other.
TEST_F(StoreFaults, PartsAreToldApartByTheirLockAcrossPidNamespaces) {
  make_user_db(local(), 4, 2000);
  const auto back_up_at = [this](int n) {
    return [this, n] {
      Capture quiet;
      if (!db::create_backup(app(), "manuell", day(n))) _exit(3);
    };
  };
  {
    auto probe = faults::PidNamespaceChild::start([] {});
    if (!probe) GTEST_SKIP() << "no second pid namespace here: " << probe.error();
  }

  // A backup outside waits for the database's lock with its part made; it is stopped there while
  // a backup runs inside a second namespace.
  auto lock = exclusive_lock_on(local());
  ASSERT_TRUE(lock);
  faults::BackgroundChild outside(back_up_at(1));
  const std::string live = new_part_in(backups());
  ASSERT_NE(live, "");
  ::kill(outside.pid(), SIGSTOP);
  lock->kill();
  {
    auto inside = faults::PidNamespaceChild::start(back_up_at(2));
    ASSERT_TRUE(inside) << inside.error();
    EXPECT_EQ((*inside)->wait(), 0);
  }
  EXPECT_TRUE(fs::exists(backups() / live));
  ::kill(outside.pid(), SIGCONT);
  EXPECT_EQ(outside.wait(), 0);

  // A backup inside a second namespace, as its process 1, is killed with its part made.
  lock = exclusive_lock_on(local());
  ASSERT_TRUE(lock);
  {
    auto inside = faults::PidNamespaceChild::start(back_up_at(3));
    ASSERT_TRUE(inside) << inside.error();
    ASSERT_NE(new_part_in(backups()), "");
    (*inside)->kill();
  }
  lock->kill();
  ASSERT_FALSE(parts_in(backups()).empty());
  {
    Capture quiet;
    ASSERT_TRUE(db::create_backup(app(), "manuell", day(4)));
  }
  EXPECT_EQ(parts_in(backups()), std::vector<std::string>{});

  EXPECT_EQ(backup_names(backups()),
            (std::vector<std::string>{db::backup_file_name(day(1)), db::backup_file_name(day(2)),
                                      db::backup_file_name(day(4))}));
  EXPECT_EQ(unsound_backups(backups()), std::vector<std::string>{});
  for (const auto& name : backup_names(backups())) EXPECT_EQ(rows_of(backups() / name), kRows);
}

// Another instance holds the local folder's copy lock and is stopped (or stuck): the roaming copy
// waits a bounded time, says on standard error what it waits for, then fails and copies nothing.
TEST_F(StoreFaults, RoamingCopyWaitsBoundedForAStoppedInstance) {
  make_user_db(roaming_dir / "velmora.db", 4);
  fs::create_directories(local_dir);
  auto other = holding([this] {
    const int fd = ::open(local_dir.c_str(), O_RDONLY | O_DIRECTORY);
    return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
  });
  ASSERT_TRUE(other);
  ::kill(other->pid(), SIGSTOP);

  {
    Capture capture;
    auto result = db::ensure_local_db(app(), std::chrono::seconds(1));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Roaming→Local Copy (DB) fehlgeschlagen: eine andere Instanz kopiert "
                              "die Datenbank noch (Wartezeit abgelaufen)");
    EXPECT_EQ(capture.lines(),
              (std::vector<velmora::console::Line>{
                  {Stream::Err, "⏳ Warte auf die Roaming-Kopie einer anderen Instanz..."}}));
    EXPECT_EQ(names_in(local_dir), std::vector<std::string>{});
  }

  other->kill();
  Capture capture;
  ASSERT_TRUE(db::ensure_local_db(app(), std::chrono::seconds(1)));
  EXPECT_EQ(rows_of(local()), kRows);
  EXPECT_TRUE(capture.texts(Stream::Err).empty());
}

// A roaming database without tables of its own brings nothing and is never copied: not at the
// first start, and not over the local file another process opened since.
TEST_F(StoreFaults, RoamingDbWithoutTablesIsNeverCopiedOverAnOpenLocalDb) {
  fs::create_directories(roaming_dir);
  {
    auto conn = Connection::open(roaming_dir / "velmora.db", OpenMode::ReadWriteCreate);
    ASSERT_TRUE(
        conn->execute_batch("CREATE TABLE gone(x); DROP TABLE gone; PRAGMA user_version = 2"));
  }
  ASSERT_GT(fs::file_size(roaming_dir / "velmora.db"), 0u);
  Capture capture;

  auto first = db::open_command_connection(app());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(db::ensure_local_db(app()));  // a second start, while the first has the file open
  ASSERT_TRUE(
      first->execute_batch("CREATE TABLE mine(name TEXT); INSERT INTO mine VALUES ('first')"));

  EXPECT_EQ(rows_of(local()), std::vector<std::string>{"first"});
  EXPECT_TRUE(capture.lines().empty());
}

// Under umask 022 every copy keeps its source's permission bits: a database only its owner may
// read gives copies only its owner may read.
// A backup keeps its source's permission bits as they are; the working copy of a roaming database
// keeps them too, with its owner's read and write added, since the program writes to it.
TEST_F(StoreFaults, CopiesKeepTheSourcesMode) {
  const mode_t umask_before = ::umask(022);
  const struct {
    const char* name;
    fs::path source;
    std::function<fs::path(StoreFaults&)> copy;  // the copy's path
    fs::perms added;
  } cases[] = {
      {"roaming copy", roaming_dir / "velmora.db",
       [](StoreFaults& t) {
         EXPECT_TRUE(db::ensure_local_db(t.app()));
         return t.local();
       },
       fs::perms(0600)},
      {"backup", local(),
       [](StoreFaults& t) {
         auto name = db::create_backup(t.app(), "manuell", kMoment);
         EXPECT_TRUE(name) << name.error();
         return t.backups() / name.value_or("");
       },
       fs::perms::none},
  };
  for (const auto& c : cases) {
    for (const auto mode : {fs::perms(0600), fs::perms(0640), fs::perms(0444)}) {
      SCOPED_TRACE(std::string(c.name) + " of a file of mode " +
                   std::to_string(static_cast<int>(mode)));
      fs::remove_all(local_dir);
      fs::remove_all(roaming_dir);
      make_user_db(c.source, 4);
      fs::permissions(c.source, mode);
      Capture quiet;

      const fs::path copy = c.copy(*this);

      EXPECT_EQ(fs::status(copy).permissions(), mode | c.added);
      EXPECT_EQ(rows_of(copy), kRows);
    }
  }
  ::umask(umask_before);
}

// A roaming database its owner made read-only: an unprivileged user's program starts on the copy
// and saves to it, and the roaming file stays as it was.
TEST_F(StoreFaults, ReadOnlyRoamingDbGivesAWorkingCopyThatSaves) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  make_user_db(roaming_dir / "velmora.db", 4);
  fs::permissions(roaming_dir / "velmora.db", fs::perms(0444));
  fs::create_directories(local_dir);
  for (const fs::path& folder : {dir.path(), roaming_dir, local_dir, dir / "resources"})
    ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(::chown((roaming_dir / "velmora.db").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string roaming_bytes = read_file(roaming_dir / "velmora.db");

  const int ended = faults::run_in_child([&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0)
      _exit(2);
    Capture quiet;
    if (auto started = db::init_database(app()); !started) _exit(3);
    auto conn = db::open_command_connection(app());
    if (!conn || !conn->execute_batch("INSERT INTO mine VALUES ('fourth')")) _exit(4);
  });

  EXPECT_EQ(ended, 0);
  EXPECT_EQ(rows_of(local()), (std::vector<std::string>{"first", "second", "third", "fourth"}));
  EXPECT_EQ(fs::status(local()).permissions(), fs::perms(0644));
  EXPECT_EQ(read_file(roaming_dir / "velmora.db"), roaming_bytes);
}

}  // namespace
