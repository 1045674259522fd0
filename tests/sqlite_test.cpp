/*
 * Tests the sql wrapper's rules. Every connection has foreign keys on, and column readers fail
 * with exact texts instead of converting. Relative file names never read as URIs, and unsigned
 * binds are limited to the signed 64-bit range.
 */
#include <gtest/gtest.h>

#include "support/sqlite.hpp"
#include "support/temp_dir.hpp"

using velmora::sql::Connection;
using velmora::sql::OpenMode;

namespace {

struct Fixture : ::testing::Test {
  velmora::testing::TempDir dir;
  Connection conn = *Connection::open(dir / "t.db", OpenMode::ReadWriteCreate);
};

TEST_F(Fixture, ForeignKeysAreOnForEveryConnection) {
  auto stmt = conn.prepare("PRAGMA foreign_keys");
  ASSERT_TRUE(stmt && *stmt->step());
  EXPECT_EQ(*stmt->get_i64(0), 1);
}

// NULL fails get_text but gives an empty get_opt_text, and -1 and 4294967296 lie outside get_u32's
// 0 to 4294967295. Text never reads as a number, while an integer reads as a double.
TEST_F(Fixture, ColumnReadersAreStrictWithExactTexts) {
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t(a, b); INSERT INTO t VALUES (NULL, -1)"));
  auto stmt = conn.prepare("SELECT a, b, 'x' AS c, 4294967296 AS d FROM t");
  ASSERT_TRUE(stmt && *stmt->step());
  EXPECT_EQ(stmt->get_text(0).error(), "Invalid column type Null at index: 0, name: a");
  EXPECT_EQ(stmt->get_u32(1).error(), "Integer -1 out of range at index 1");
  EXPECT_EQ(stmt->get_f64(2).error(), "Invalid column type Text at index: 2, name: c");
  EXPECT_EQ(stmt->get_u32(3).error(), "Integer 4294967296 out of range at index 3");
  EXPECT_EQ(*stmt->get_f64(1), -1.0);  // an integer reads as floating point
  EXPECT_FALSE(stmt->get_opt_text(0)->has_value());
}

// A relative name that reads as a URI is still the file of that name in the working folder,
// never an in-memory or read-only database, in every mode.
TEST_F(Fixture, RelativeNamesAreNeverUris) {
  const auto before = std::filesystem::current_path();
  // The working folder is changed so the relative name resolves inside the temporary folder.
  std::filesystem::current_path(dir.path());
  const std::string name = "file:x.db?mode=memory";
  {
    auto created = Connection::open(name, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(created) << created.error();
    EXPECT_TRUE(created->execute_batch("CREATE TABLE kept(x)"));
  }
  for (auto mode : {OpenMode::ReadOnly, OpenMode::ReadWriteExisting}) {
    auto again = Connection::open(name, mode);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->prepare("SELECT x FROM kept"));
  }
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / name));
}

TEST_F(Fixture, UnsignedAboveSignedRangeCannotBeBound) {
  auto stmt = conn.prepare("SELECT ?1");
  ASSERT_TRUE(stmt);
  // 2^63 is one above the largest signed 64-bit value, 9223372036854775807, which still binds.
  EXPECT_EQ(stmt->bind_u64(1, 1ull << 63).error(), "out of range integral type conversion attempted");
  EXPECT_TRUE(stmt->bind_u64(1, (1ull << 63) - 1));
}

}  // namespace
