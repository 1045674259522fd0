#include "support/transaction.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

#include "support/sqlite.hpp"
#include "support/temp_dir.hpp"

namespace velmora::sql {
namespace {

using Body = std::function<Result<void>()>;
using Policy = Result<void> (*)(Connection&, const Body&);

struct Named {
  const char* name;
  Policy run;
};

const Named kAllOrNothing{"all_or_nothing",
                          [](Connection& c, const Body& b) { return all_or_nothing(c, b); }};
const Named kKeepWhatSucceeded{
    "keep_what_succeeded", [](Connection& c, const Body& b) { return keep_what_succeeded(c, b); }};
const Named kUnchecked{"all_or_nothing_unchecked", [](Connection& c, const Body& b) {
                         return all_or_nothing_unchecked(c, b);
                       }};

struct Transactions : ::testing::Test {
  testing::TempDir dir;
  Connection conn = *Connection::open(dir / "t.db", OpenMode::ReadWriteCreate);
  int body_runs = 0;

  void SetUp() override { ASSERT_TRUE(conn.execute_batch("CREATE TABLE t(x INTEGER UNIQUE)")); }

  // Two rows, then (when asked) a third that breaks the table's constraint: a real engine error.
  Body writes(bool fail) {
    return [this, fail]() -> Result<void> {
      ++body_runs;
      if (auto r = conn.execute_batch("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)"); !r)
        return r;
      if (fail) return conn.execute_batch("INSERT INTO t VALUES (1)");
      return {};
    };
  }

  // Counted through a connection of its own: only what was committed.
  std::int64_t committed_rows() const {
    auto other = *Connection::open(dir / "t.db", OpenMode::ReadOnly);
    auto count = other.prepare("SELECT COUNT(*) FROM t");
    EXPECT_TRUE(count && *count->step());
    return *count->get_i64(0);
  }
  bool in_transaction() const { return sqlite3_get_autocommit(conn.handle()) == 0; }
};

TEST_F(Transactions, AFailingBodyLeavesWhatItsPolicySays) {
  const struct {
    Named policy;
    std::int64_t rows;
  } cases[] = {{kAllOrNothing, 0}, {kKeepWhatSucceeded, 2}, {kUnchecked, 0}};
  for (const auto& [policy, rows] : cases) {
    SCOPED_TRACE(policy.name);
    ASSERT_TRUE(conn.execute_batch("DELETE FROM t"));
    auto result = policy.run(conn, writes(true));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "UNIQUE constraint failed: t.x");
    EXPECT_EQ(committed_rows(), rows);
    EXPECT_FALSE(in_transaction());
  }
}

TEST_F(Transactions, ARefusedCommitIsAFailureExceptWhereUnchecked) {
  sqlite3_commit_hook(conn.handle(), [](void*) { return 1; }, nullptr);  // turns COMMIT into ROLLBACK
  const struct {
    Named policy;
    bool succeeds;
  } cases[] = {{kAllOrNothing, false}, {kKeepWhatSucceeded, false}, {kUnchecked, true}};
  for (const auto& [policy, succeeds] : cases) {
    SCOPED_TRACE(policy.name);
    auto result = policy.run(conn, writes(false));
    EXPECT_EQ(result.has_value(), succeeds);
    if (!succeeds) {
      EXPECT_EQ(result.error(), "constraint failed");
    }
    EXPECT_EQ(committed_rows(), 0);
    EXPECT_FALSE(in_transaction());
  }
  sqlite3_commit_hook(conn.handle(), nullptr, nullptr);
  for (const auto& policy : {kAllOrNothing, kKeepWhatSucceeded, kUnchecked}) {
    SCOPED_TRACE(policy.name);
    ASSERT_TRUE(conn.execute_batch("DELETE FROM t"));
    ASSERT_TRUE(policy.run(conn, writes(false)));
    EXPECT_EQ(committed_rows(), 2);
  }
}

// Another process's write lock: keeping what succeeds starts by taking the lock, so its body
// never runs; the deferred begin of all-or-nothing meets the lock at the body's first write.
TEST_F(Transactions, AnotherWritersLockIsTheOutcome) {
  sqlite3_busy_timeout(conn.handle(), 0);
  auto holder = *Connection::open(dir / "t.db", OpenMode::ReadWriteCreate);
  ASSERT_TRUE(holder.execute_batch("BEGIN IMMEDIATE"));

  auto kept = keep_what_succeeded(conn, writes(false));
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error(), "database is locked");
  EXPECT_EQ(body_runs, 0);

  auto all = all_or_nothing(conn, writes(false));
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), "database is locked");
  EXPECT_EQ(body_runs, 1);
  EXPECT_FALSE(in_transaction());
  ASSERT_TRUE(holder.execute_batch("ROLLBACK"));
}

// Inside a transaction the caller holds, keeping what succeeds runs its body on it and leaves
// the commit to the caller; all-or-nothing cannot start and does not run its body.
TEST_F(Transactions, ACallersOpenTransaction) {
  ASSERT_TRUE(conn.execute_batch("BEGIN"));
  ASSERT_TRUE(keep_what_succeeded(conn, writes(false)));
  EXPECT_EQ(body_runs, 1);
  EXPECT_TRUE(in_transaction());

  auto all = all_or_nothing(conn, writes(false));
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), "cannot start a transaction within a transaction");
  EXPECT_EQ(body_runs, 1);
  EXPECT_TRUE(in_transaction());
  EXPECT_EQ(committed_rows(), 0);
  ASSERT_TRUE(conn.execute_batch("COMMIT"));
  EXPECT_EQ(committed_rows(), 2);
}

}  // namespace
}  // namespace velmora::sql
