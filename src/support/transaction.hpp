#pragma once
// The program's transactions, one function for each policy. A policy says what a failing body
// leaves behind, what happens when the transaction cannot be started, and whether a failed
// commit counts; each name says it, so a caller picks one by what it must keep.
//
// Each body gives std::expected<T, std::string>; the function gives the same type.
#include <expected>
#include <string>
#include <string_view>

#include "support/sqlite.hpp"

namespace velmora::sql {

namespace transaction_sql {
inline constexpr std::string_view kBegin = "BEGIN";
inline constexpr std::string_view kBeginImmediate = "BEGIN IMMEDIATE";
inline constexpr std::string_view kBeginTransaction = "BEGIN TRANSACTION";
inline constexpr std::string_view kCommit = "COMMIT";
inline constexpr std::string_view kRollback = "ROLLBACK";
}  // namespace transaction_sql

// Everything the body wrote, or nothing: BEGIN, the body, COMMIT. A transaction that cannot be
// started is the outcome (the body does not run); a failing body is rolled back and its error is
// the outcome; a commit that fails is rolled back and its error is the outcome.
template <typename F>
auto all_or_nothing(Connection& conn, F&& body) -> decltype(body()) {
  if (auto begun = conn.execute_batch(transaction_sql::kBegin); !begun)
    return std::unexpected(begun.error());
  auto result = body();
  if (!result) {
    (void)conn.execute_batch(transaction_sql::kRollback);
    return result;
  }
  if (auto committed = conn.execute_batch(transaction_sql::kCommit); !committed) {
    (void)conn.execute_batch(transaction_sql::kRollback);
    return std::unexpected(committed.error());
  }
  return result;
}

// Many writes, one commit, and what succeeded is kept. Committing once instead of once per
// statement is what makes a large write cheap; committing also after a failure keeps what a run
// without a transaction would have kept: the statements before the failing one. When the body
// succeeded but the commit fails, the transaction is rolled back and the commit's error is the
// outcome; after a failed body its own error is the outcome (the engine may already have rolled
// the whole transaction back, on a full disk say, and the commit then fails too).
//
// IMMEDIATE takes the write lock at once, waiting for it as every statement does, so no other
// writer can come between the body's reads and its writes. When another connection holds the
// lock beyond that wait, the engine's error is the outcome and the body does not run (its first
// write would have met the same lock). When a transaction cannot be started for another reason
// (the caller holds one already), the body runs all the same, on whatever the caller holds.
template <typename F>
auto keep_what_succeeded(Connection& conn, F&& body) -> decltype(body()) {
  auto begun = conn.execute_batch(transaction_sql::kBeginImmediate);
  if (!begun && conn.last_error_is_lock()) return std::unexpected(begun.error());
  auto result = body();
  if (begun) {
    if (auto committed = conn.execute_batch(transaction_sql::kCommit); !committed) {
      (void)conn.execute_batch(transaction_sql::kRollback);
      if (result) return std::unexpected(committed.error());
    }
  }
  return result;
}

// Rolled back when the body fails, with the begin and the commit unchecked: BEGIN TRANSACTION
// and COMMIT run and their results are ignored, so a body that succeeded is the outcome even
// when neither took effect; a failing body is followed by ROLLBACK (its result ignored) and its
// error is the outcome. A COMMIT that fails (a reader holding its lock past the busy timeout)
// is followed by ROLLBACK too: left open, the transaction would swallow every later write of
// the connection and lose it when the connection closes.
template <typename F>
auto all_or_nothing_unchecked(Connection& conn, F&& body) -> decltype(body()) {
  (void)conn.execute_batch(transaction_sql::kBeginTransaction);
  auto result = body();
  if (!result) {
    (void)conn.execute_batch(transaction_sql::kRollback);
    return result;
  }
  if (!conn.execute_batch(transaction_sql::kCommit))
    (void)conn.execute_batch(transaction_sql::kRollback);
  return result;
}

}  // namespace velmora::sql
