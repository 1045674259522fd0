#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "database/backup.hpp"
#include "database/place.hpp"
#include "support/console.hpp"
#include "support/faults.hpp"
#include "support/sqlite.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using velmora::AppHandle;
using velmora::console::Capture;
using velmora::console::Line;
using velmora::console::Stream;
using velmora::database::backup_file_name;
using velmora::database::clean_up_backups;
using velmora::database::create_backup;
using velmora::database::local_time_stamp;
using velmora::sql::Connection;
using velmora::sql::OpenMode;
using velmora::testing::integrity_of;
using velmora::testing::read_file;
using velmora::testing::write_file;

namespace {

// 2025-01-31 14:25:01 UTC.
const auto kMoment = std::chrono::sys_days{std::chrono::January / 31 / 2025} +
                     std::chrono::hours(14) + std::chrono::minutes(25) + std::chrono::seconds(1);

// Sets the process's time zone for one test and restores it afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    if (previous_) setenv("TZ", previous_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

struct Backups : ::testing::Test {
  velmora::testing::TempDir dir;
  fs::path local = dir / "local";
  fs::path backups = local / "backups";
  AppHandle app = AppHandle::fixed(local, dir / "roaming", dir / "resources");
  TimeZone utc{"UTC0"};
  std::string name = backup_file_name(kMoment);

  void SetUp() override { store("database bytes"); }

  Connection connect(const fs::path& db) const {
    return *Connection::open(db, OpenMode::ReadWriteCreate);
  }

  // The database holds one text; a backup is a copy of it.
  void store(const std::string& text) const {
    fs::create_directories(local);
    ASSERT_TRUE(connect(local / "velmora.db")
                    .execute_batch("CREATE TABLE IF NOT EXISTS content(t TEXT); DELETE FROM content;"
                                   "INSERT INTO content VALUES ('" + text + "')"));
  }

  std::string stored(const fs::path& db) const {
    auto conn = Connection::open(db, OpenMode::ReadOnly);
    if (!conn) return conn.error();
    auto stmt = conn->prepare("SELECT t FROM content");
    if (!stmt) return stmt.error();
    return stmt->step().value_or(false) ? stmt->get_text(0).value_or("") : "no row";
  }

  // Switches the database to write-ahead logging and keeps a connection open on it, so that its
  // "-wal" and "-shm" side files stay while the backup is made.
  Connection hold_in_wal_mode() const {
    auto holder = connect(local / "velmora.db");
    EXPECT_TRUE(holder.execute_batch("PRAGMA journal_mode=WAL; UPDATE content SET t = 'in the wal'"));
    EXPECT_TRUE(fs::exists(local / "velmora.db-wal"));
    return holder;
  }

  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(backups)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(BackupFileName, IsTheLocalTime) {
  {
    TimeZone utc("UTC0");
    EXPECT_EQ(backup_file_name(kMoment), "velmora_2025-01-31_142501.db");
  }
  {
    TimeZone east("XXX-1");  // one hour east of UTC
    EXPECT_EQ(backup_file_name(kMoment), "velmora_2025-01-31_152501.db");
  }
}

// The copy holds what the log held, in its one file: no side file of the database lies beside it.
TEST_F(Backups, CopiesTheFileAloneAndAnswersTheName) {
  auto holder = hold_in_wal_mode();
  Capture capture;

  auto result = create_backup(app, "manuell", kMoment);

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "velmora_2025-01-31_142501.db");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{name});
  EXPECT_EQ(stored(backups / name), "in the wal");
  EXPECT_EQ(integrity_of(backups / name), "ok");
  EXPECT_EQ(capture.lines(), (std::vector<Line>{
                                 {Stream::Out, "💾 Erstelle Backup (Grund: manuell)..."},
                                 {Stream::Out, "✅ Backup erstellt: velmora_2025-01-31_142501.db"},
                             }));
}

TEST_F(Backups, SameSecondOverwritesThePreviousBackup) {
  Capture capture;
  ASSERT_TRUE(create_backup(app, "manuell", kMoment));
  store("changed bytes");

  ASSERT_EQ(create_backup(app, "manuell", kMoment).value_or(""), name);

  EXPECT_EQ(folder_entries(), std::vector<std::string>{name});
  EXPECT_EQ(stored(backups / name), "changed bytes");
  // Without side files there are only the two lines per backup.
  EXPECT_EQ(capture.lines().size(), 4u);
}

// A backup of the same second left by an earlier version had a "-wal" beside it; beside the new
// one it would be replayed onto a copy it does not belong to.
TEST_F(Backups, SameSecondLeavesNoSideFileOfThePreviousBackup) {
  {
    auto holder = hold_in_wal_mode();
    ASSERT_TRUE(create_backup(app, "manuell", kMoment));
    write_file(backups / (name + "-wal"), read_file(local / "velmora.db-wal"));
    write_file(backups / (name + "-shm"), read_file(local / "velmora.db-shm"));
  }  // the last connection folds the log into the file and removes it
  store("changed bytes");
  ASSERT_FALSE(fs::exists(local / "velmora.db-wal"));

  ASSERT_TRUE(create_backup(app, "manuell", kMoment));

  EXPECT_EQ(folder_entries(), std::vector<std::string>{name});
  EXPECT_EQ(stored(backups / name), "changed bytes");
  EXPECT_EQ(integrity_of(backups / name), "ok");
}

TEST_F(Backups, KeepsTheFiveNewestByNameAndTouchesNothingElse) {
  const std::vector<std::string> old = {"velmora_2020-01-01_000000.db", "velmora_2020-01-02_000000.db",
                                        "velmora_2020-01-03_000000.db", "velmora_2020-01-04_000000.db",
                                        "velmora_2020-01-05_000000.db"};
  for (const auto& file : old) write_file(backups / file, "old");
  write_file(backups / "velmora_2020-01-01_000000.db-wal", "old wal");
  write_file(backups / "velmora_2020-01-02_000000.db-shm", "old shm");
  // Counts as a backup and sorts after every time stamp, so it behaves as the newest.
  write_file(backups / "velmora_notes.db", "notes");
  // Not backups: never touched.
  write_file(backups / "Velmora_x.db", "x");
  write_file(backups / "velmora_x.DB", "x");
  write_file(backups / "velmora_2019-01-01_000000.db-wal", "orphan side file");
  Capture capture;

  ASSERT_TRUE(create_backup(app, "manuell", kMoment));

  EXPECT_EQ(folder_entries(),
            (std::vector<std::string>{"Velmora_x.db", "velmora_2019-01-01_000000.db-wal",
                                      "velmora_2020-01-03_000000.db", "velmora_2020-01-04_000000.db",
                                      "velmora_2020-01-05_000000.db", name, "velmora_notes.db",
                                      "velmora_x.DB"}));
  EXPECT_EQ(capture.texts(Stream::Out),
            (std::vector<std::string>{"💾 Erstelle Backup (Grund: manuell)...",
                                      "✅ Backup erstellt: " + name,
                                      "🗑️ Altes Backup gelöscht: velmora_2020-01-01_000000.db",
                                      "🗑️ Altes Backup gelöscht: velmora_2020-01-02_000000.db"}));
  EXPECT_TRUE(capture.texts(Stream::Err).empty());
}

// Backups named by a clock that ran ahead sort after the new one; the new one stays all the same
// and the oldest of the others goes.
TEST_F(Backups, CleanUpNeverDeletesTheBackupItFollows) {
  for (int day = 1; day <= 5; ++day)
    write_file(backups / ("velmora_2099-01-0" + std::to_string(day) + "_000000.db"), "ahead");
  Capture capture;

  auto result = create_backup(app, "manuell", kMoment);

  ASSERT_EQ(result.value_or(""), name);
  EXPECT_EQ(stored(backups / name), "database bytes");
  EXPECT_EQ(folder_entries(),
            (std::vector<std::string>{name, "velmora_2099-01-02_000000.db",
                                      "velmora_2099-01-03_000000.db", "velmora_2099-01-04_000000.db",
                                      "velmora_2099-01-05_000000.db"}));
  EXPECT_EQ(capture.texts(Stream::Out).back(),
            "🗑️ Altes Backup gelöscht: velmora_2099-01-01_000000.db");
}

// Part files nobody holds (left by backups that were killed, or by earlier versions, whatever
// their names say of a process) go, with the journals SQLite kept for them; a part another
// process holds stays with its journal, and so does every other file.
TEST_F(Backups, StalePartFilesGoAndHeldOnesStay) {
  const std::string live = "velmora_2025-01-31_142501.db.0123456789abcdef.part";
  const std::string stale = "velmora_2025-01-30_000000.db.fedcba9876543210.part";
  const std::vector<std::string> removed = {
      stale, stale + "-journal",
      "velmora_2025-01-29_000000.db.part",          // earlier versions, without an owner
      "velmora_2025-01-29_000000.db." + std::to_string(getpid()) + "-7.part",  // ... or by pid
      "velmora_2025-01-29_000000.db-wal.1-2.part",
      "velmora_2025-01-28_000000.db.0000000000000000.part-wal",  // its part is gone
  };
  // A user's own files of like names are not parts of this program's.
  const std::vector<std::string> users_own = {"velmora_notes.part", "other.db.1-1.part",
                                              "velmora_notes.db.part", "velmora_notes.db.mine.part",
                                              "velmora_2025-01-29_000000.db.Entwurf.part"};
  std::vector<std::string> kept = {live, live + "-journal"};
  kept.insert(kept.end(), users_own.begin(), users_own.end());
  for (const auto& file : removed) write_file(backups / file, "partial");
  for (const auto& file : kept) write_file(backups / file, "partial");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  velmora::testing::BackgroundChild holder([&] {
    const int fd = ::open((backups / live).c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!::write(ready[1], "x", 1);
    pause();
  });
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  Capture capture;

  ASSERT_TRUE(create_backup(app, "manuell", kMoment));

  auto expected = kept;
  expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_entries(), expected);

  holder.kill();
  ASSERT_TRUE(create_backup(app, "manuell", kMoment));
  expected = users_own;
  expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_entries(), expected);
}

TEST_F(Backups, MissingDatabaseFailsBeforeTheFolderIsMade) {
  fs::remove(local / "velmora.db");
  Capture capture;

  auto result = create_backup(app, "auto-migration", kMoment);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Datenbank existiert nicht, kein Backup möglich");
  EXPECT_FALSE(fs::exists(backups));
  EXPECT_EQ(capture.lines(),
            (std::vector<Line>{{Stream::Out, "💾 Erstelle Backup (Grund: auto-migration)..."}}));
}

TEST_F(Backups, UnresolvableFolderPassesThePlaceError) {
  Capture capture;
  auto result = create_backup(AppHandle::fixed(std::nullopt, dir / "roaming", std::nullopt), "manuell");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Konnte LocalAppData Verzeichnis nicht finden: ")) << result.error();
  EXPECT_EQ(capture.lines().size(), 1u);
}

TEST_F(Backups, FailedCopyStopsBeforeCleanUp) {
  auto holder = hold_in_wal_mode();
  fs::create_directories(backups / name / "blocker");  // the target name is taken by a folder
  Capture capture;

  auto result = create_backup(app, "manuell", kMoment);

  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Backup fehlgeschlagen: ")) << result.error();
  EXPECT_EQ(folder_entries(), std::vector<std::string>{name});  // no partial copy
  EXPECT_EQ(capture.lines().size(), 1u);
}

// What SQLite cannot read gives no backup (and so deletes none of the kept ones): its bytes are
// kept as they lie, as a damaged copy.
TEST_F(Backups, FileThatIsNotADatabaseGivesADamagedCopyOnly) {
  std::vector<std::string> names;
  for (int day = 1; day <= 5; ++day) {
    names.push_back("velmora_2020-01-0" + std::to_string(day) + "_000000.db");
    write_file(backups / names.back(), "old");
  }
  const std::string junk(4096, 'x');
  write_file(local / "velmora.db", junk);
  Capture capture;

  auto result = create_backup(app, "auto-migration", kMoment);

  ASSERT_FALSE(result);
  const std::string kept = "velmora-defekt-" + local_time_stamp(kMoment) + ".db";
  EXPECT_EQ(result.error(), "Backup fehlgeschlagen: Datenbank ist beschädigt (file is not a "
                            "database), Kopie abgelegt unter: " + (backups / kept).string());
  names.insert(names.begin(), kept);  // '-' sorts before '_'
  EXPECT_EQ(folder_entries(), names);
  EXPECT_EQ(read_file(backups / kept), junk);
  EXPECT_EQ(capture.lines().size(), 1u);
}

TEST_F(Backups, DeletionFailureIsAWarningOnly) {
  // The oldest backup is a folder, empty even, which is not a file to delete; its side files go
  // all the same.
  fs::create_directories(backups / "velmora_2020-01-01_000000.db");
  write_file(backups / "velmora_2020-01-01_000000.db-shm", "old shm");
  for (int day = 2; day <= 6; ++day)
    write_file(backups / ("velmora_2020-01-0" + std::to_string(day) + "_000000.db"), "old");
  Capture capture;

  auto result = create_backup(app, "manuell", kMoment);

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, name);
  const auto errors = capture.texts(Stream::Err);
  ASSERT_EQ(errors.size(), 1u);
  const std::string undeletable = (backups / "velmora_2020-01-01_000000.db").string();
  EXPECT_TRUE(errors[0].starts_with("⚠️ Konnte altes Backup nicht löschen: " + undeletable + " ("))
      << errors[0];
  EXPECT_TRUE(errors[0].ends_with(")"));
  EXPECT_TRUE(fs::is_directory(backups / "velmora_2020-01-01_000000.db"));
  EXPECT_FALSE(fs::exists(backups / "velmora_2020-01-01_000000.db-shm"));
  EXPECT_FALSE(fs::exists(backups / "velmora_2020-01-02_000000.db"));
}

TEST(BackupCleanUp, UnlistableFolderIsAWarning) {
  velmora::testing::TempDir dir;
  Capture capture;
  clean_up_backups(dir / "missing");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].stream, Stream::Err);
  EXPECT_TRUE(capture.lines()[0].text.starts_with(
      "⚠️ Backup-Cleanup fehlgeschlagen (nicht kritisch): Konnte Backup-Verzeichnis nicht lesen: "))
      << capture.lines()[0].text;
}

}  // namespace
