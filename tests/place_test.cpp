#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "database/place.hpp"
#include "support/console.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using velmora::AppHandle;
using velmora::console::Capture;
using velmora::console::Stream;
using velmora::sql::Connection;
using velmora::sql::OpenMode;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::write_file;
namespace db = velmora::database;

namespace {

void make_db(const fs::path& path, const std::string& table) {
  fs::create_directories(path.parent_path());
  auto conn = Connection::open(path, OpenMode::ReadWriteCreate);
  ASSERT_TRUE(conn) << conn.error();
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE " + table + "(x); INSERT INTO " + table +
                                  " VALUES (42)"));
}

// Whether the file is a database holding `table`.
bool has_table(const fs::path& path, const std::string& table) {
  auto conn = Connection::open(path, OpenMode::ReadOnly);
  if (!conn) return false;
  auto stmt = conn->prepare("SELECT x FROM " + table);
  return stmt && stmt->step().value_or(false) && stmt->get_i64(0).value_or(0) == 42;
}

struct Place : ::testing::Test {
  TempDir dir;
  fs::path local_dir = dir / "local/Velmora";
  fs::path roaming_dir = dir / "roaming/Velmora";
  fs::path local = local_dir / "velmora.db";
  fs::path roaming = roaming_dir / "velmora.db";
  AppHandle app = AppHandle::fixed(local_dir, roaming_dir, std::nullopt);
  Capture capture;

  std::vector<std::string> copy_lines() const {
    return {"🔄 Roaming → Local DB Migration: " + roaming.string() + " → " + local.string(),
            "✅ Roaming DB nach Local kopiert."};
  }
};

TEST_F(Place, FirstStartCreatesBothFoldersAndNothingElse) {
  ASSERT_TRUE(db::ensure_local_db(app));
  EXPECT_TRUE(fs::is_directory(local_dir));
  EXPECT_TRUE(fs::is_directory(roaming_dir));
  EXPECT_FALSE(fs::exists(local));
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(*db::get_db_path(app), local);
  EXPECT_EQ(*db::get_backup_dir(app), local_dir / "backups");
  EXPECT_TRUE(fs::is_directory(local_dir / "backups"));
}

// A local file without tables of its own is replaced when a roaming database exists, and left
// alone when none does.
TEST_F(Place, LocalFileWithoutOwnTablesIsReplacedOnlyByAnExistingRoamingDb) {
  const std::pair<const char*, std::function<void(const fs::path&)>> kinds[] = {
      {"zero bytes", [](const fs::path& p) { write_file(p, ""); }},
      {"not a database", [](const fs::path& p) { write_file(p, "hello, not sqlite at all\n"); }},
      {"only internal tables",
       [](const fs::path& p) {
         auto c = Connection::open(p, OpenMode::ReadWriteCreate);
         ASSERT_TRUE(c->execute_batch("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT);"
                                      "INSERT INTO t DEFAULT VALUES; DROP TABLE t"));
       }},
  };
  for (const auto& [name, make_local] : kinds) {
    SCOPED_TRACE(name);
    fs::remove_all(dir.path() / "local");
    fs::remove_all(dir.path() / "roaming");
    fs::create_directories(local_dir);
    make_local(local);
    const auto before = read_file(local);
    capture.clear();

    ASSERT_TRUE(db::ensure_local_db(app));
    EXPECT_EQ(read_file(local), before);
    EXPECT_TRUE(capture.lines().empty());

    make_db(roaming, "old");
    ASSERT_TRUE(db::ensure_local_db(app));
    EXPECT_TRUE(has_table(local, "old"));
    EXPECT_EQ(capture.texts(Stream::Out), copy_lines());
  }
}

TEST_F(Place, LocalDbInUseIsNeverTouched) {
  make_db(local, "mine");
  make_db(roaming, "old");
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(db::ensure_local_db(app));
  EXPECT_TRUE(has_table(local, "mine"));
  EXPECT_FALSE(has_table(local, "old"));
  EXPECT_TRUE(capture.lines().empty());
}

// A local entry no read-only connection can be opened to (here a folder) counts as in use.
TEST_F(Place, UnopenableLocalFileCountsAsInUse) {
  write_file(local / "inside", "x");
  make_db(roaming, "old");
  ASSERT_TRUE(db::ensure_local_db(app));
  EXPECT_EQ(read_file(local / "inside"), "x");
  EXPECT_TRUE(capture.lines().empty());
}

// A database that another program holds locked cannot be counted, but it is plainly in use:
// it must not be replaced (deleting it would lose its data).
TEST_F(Place, LockedLocalDbIsNotReplaced) {
  make_db(local, "mine");
  make_db(roaming, "old");
  auto holder = Connection::open(local, OpenMode::ReadWriteCreate);
  ASSERT_TRUE(holder->execute_batch("BEGIN EXCLUSIVE; INSERT INTO mine VALUES (7)"));
  ASSERT_TRUE(db::ensure_local_db(app));
  ASSERT_TRUE(holder->execute_batch("COMMIT"));
  EXPECT_TRUE(has_table(local, "mine"));
  EXPECT_FALSE(has_table(local, "old"));
  EXPECT_TRUE(capture.lines().empty());
}

// The copy is read through SQLite: what the roaming log holds is in the local file itself, and
// no side file of the roaming database lands beside it.
TEST_F(Place, WalRoamingDbIsCopiedWithWhatItsLogHolds) {
  fs::create_directories(roaming_dir);
  // Keep a connection open so the roaming database keeps its -wal file during the copy.
  auto writer = Connection::open(roaming, OpenMode::ReadWriteCreate);
  ASSERT_TRUE(writer->execute_batch("PRAGMA journal_mode=WAL; CREATE TABLE old(x);"
                                    "INSERT INTO old VALUES (42)"));
  ASSERT_TRUE(fs::exists(db::side_file_path(roaming, "db-wal")));
  fs::create_directories(local_dir);
  write_file(local, "");

  ASSERT_TRUE(db::ensure_local_db(app));
  EXPECT_EQ(capture.texts(Stream::Out), copy_lines());
  EXPECT_FALSE(fs::exists(db::side_file_path(local, "db-wal")));
  EXPECT_FALSE(fs::exists(db::side_file_path(local, "db-shm")));
  EXPECT_TRUE(has_table(local, "old"));
  EXPECT_TRUE(fs::exists(roaming));
}

// Paths in the copy's line are shown as text: bytes that are not UTF-8 become U+FFFD.
TEST_F(Place, CopyLineShowsPathsAsText) {
  const fs::path odd_local = dir / "lo\xFF" "cal";
  make_db(roaming, "old");
  ASSERT_TRUE(db::ensure_local_db(AppHandle::fixed(odd_local, roaming_dir, std::nullopt)));
  ASSERT_FALSE(capture.texts(Stream::Out).empty());
  EXPECT_EQ(capture.texts(Stream::Out)[0], "🔄 Roaming → Local DB Migration: " + roaming.string() +
                                               " → " + dir.path().string() +
                                               "/lo\xEF\xBF\xBD" "cal/velmora.db");
  EXPECT_TRUE(has_table(odd_local / "velmora.db", "old"));
}

// Side files of a former local database, whether the file is still there or was deleted by
// hand, must not be replayed onto the copy.
TEST_F(Place, StaleLocalSideFilesGoBeforeTheCopyArrives) {
  for (const bool local_file_left : {true, false}) {
    SCOPED_TRACE(local_file_left ? "empty local file" : "local file deleted by hand");
    fs::remove_all(dir.path() / "local");
    fs::remove_all(dir.path() / "roaming");
    make_db(roaming, "old");
    fs::create_directories(local_dir);
    if (local_file_left) write_file(local, "");
    for (auto extension : {"db-wal", "db-shm", "db-journal"})
      write_file(db::side_file_path(local, extension), "stale");

    ASSERT_TRUE(db::ensure_local_db(app));
    for (auto extension : {"db-wal", "db-shm", "db-journal"})
      EXPECT_FALSE(fs::exists(db::side_file_path(local, extension))) << extension;
    EXPECT_TRUE(has_table(local, "old"));
  }
}

// Parts of earlier roaming copies that nobody holds go before the copy; a user's own files of
// like names stay.
TEST_F(Place, StalePartsGoAndTheUsersOwnFilesStay) {
  make_db(roaming, "old");
  const std::vector<std::string> stale = {"velmora.db.0123456789abcdef.part",
                                          "velmora.db.0123456789abcdef.part-journal",
                                          "velmora.db.part", "velmora.db.12-3.part"};
  const std::vector<std::string> users_own = {"velmora.db.notes.part", "velmora.db.alt.part-wal",
                                              "velmora.dbx.0123456789abcdef.part"};
  for (const auto& name : stale) write_file(local_dir / name, "partial");
  for (const auto& name : users_own) write_file(local_dir / name, "mine");

  ASSERT_TRUE(db::ensure_local_db(app));

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(local_dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = users_own;
  expected.push_back("velmora.db");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(has_table(local, "old"));
}

TEST_F(Place, SameFolderForLocalAndRoamingNeverDeletesTheDatabase) {
  const AppHandle same = AppHandle::fixed(local_dir, local_dir / "." , std::nullopt);
  fs::create_directories(local_dir);
  write_file(local, "");
  ASSERT_TRUE(db::ensure_local_db(same));
  EXPECT_TRUE(fs::exists(local));
  EXPECT_TRUE(capture.lines().empty());
}

std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What SQLite cannot read is not copied: the call fails with the copy's error, every call alike,
// nothing piles up in the local folder and the roaming file stays as it is; once it reads as a
// database, the next call copies it.
TEST_F(Place, RoamingFileThatDoesNotReadIsNotCopied) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make_roaming;
    std::string error;
  } cases[] = {
      {"text", [](const fs::path& p) { write_file(p, std::string(8192, 'x')); },
       "file is not a database"},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); },
       "unable to open database file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path() / "local");
    fs::remove_all(dir.path() / "roaming");
    fs::create_directories(roaming_dir);
    c.make_roaming(roaming);
    fs::create_directories(local_dir);
    write_file(local, "");
    const auto before = entries_of(local_dir);
    const auto roaming_before = entries_of(roaming_dir);
    const std::string bytes_before = fs::is_regular_file(roaming) ? read_file(roaming) : "";

    for (int call = 0; call < 3; ++call) {
      auto r = db::ensure_local_db(app);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "Roaming→Local Copy (DB) fehlgeschlagen: " + c.error);
    }
    EXPECT_EQ(entries_of(local_dir), before);
    EXPECT_EQ(read_file(local), "");
    EXPECT_EQ(entries_of(roaming_dir), roaming_before);
    if (fs::is_regular_file(roaming)) {
      EXPECT_EQ(read_file(roaming), bytes_before);
    }

    fs::remove_all(roaming);
    make_db(roaming, "old");
    ASSERT_TRUE(db::ensure_local_db(app));
    EXPECT_TRUE(has_table(local, "old"));
    EXPECT_EQ(entries_of(local_dir), std::vector<std::string>{"velmora.db"});
  }
}

TEST_F(Place, ErrorTexts) {
  write_file(dir / "file", "x");
  const AppHandle no_local = AppHandle::fixed(std::nullopt, roaming_dir, std::nullopt);
  const AppHandle blocked = AppHandle::fixed(dir / "file/Velmora", roaming_dir, std::nullopt);
  make_db(local, "mine");
  const AppHandle no_roaming = AppHandle::fixed(local_dir, std::nullopt, std::nullopt);

  const std::pair<std::string, std::string> cases[] = {
      {db::get_app_local_dir(no_local).error(), "Konnte LocalAppData Verzeichnis nicht finden: "},
      {db::ensure_local_db(no_local).error(), "Konnte LocalAppData Verzeichnis nicht finden: "},
      {db::get_db_path(blocked).error(), "Konnte AppData Verzeichnis nicht erstellen: "},
      // Even with the local database in use, an unknown roaming folder fails the call.
      {db::ensure_local_db(no_roaming).error(), "Konnte RoamingAppData Verzeichnis nicht finden: "},
      {db::open_command_connection(no_roaming).error(),
       "Konnte RoamingAppData Verzeichnis nicht finden: "},
  };
  for (const auto& [text, prefix] : cases) {
    EXPECT_TRUE(text.starts_with(prefix)) << text;
    EXPECT_GT(text.size(), prefix.size()) << text;  // the underlying error follows
  }
  // A dangling link counts as missing, and no folder can be made in its place.
  fs::create_symlink(dir / "nowhere/backups", local_dir / "backups");
  EXPECT_TRUE(db::get_backup_dir(app).error().starts_with("Konnte Backup-Verzeichnis nicht erstellen: "));
}

TEST_F(Place, CommandConnectionCreatesTheFile) {
  auto conn = db::open_command_connection(app);
  ASSERT_TRUE(conn) << conn.error();
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t(x)"));
  EXPECT_TRUE(fs::exists(local));
}

}  // namespace
