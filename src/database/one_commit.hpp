#pragma once
// Many writes, one commit. Committing once instead of once per statement is what makes a large
// write cheap; committing also after a failure keeps what a run without a transaction would have
// kept: the statements before the failing one.
#include <expected>
#include <string>
#include <string_view>

#include "support/sqlite.hpp"

namespace velmora::database {

// Runs `body` (giving std::expected<T, std::string>) inside one transaction and commits what it
// wrote whether it succeeds or fails. When the body succeeded but the commit fails, the
// transaction is rolled back and the commit's error is the outcome.
//
// IMMEDIATE takes the write lock at once, waiting for it as every statement does, so no other
// writer can come between the body's reads and its writes. When another connection holds the
// lock beyond that wait, the engine's error is the outcome and the body does not run (its first
// write would have met the same lock). When a transaction cannot be started for another reason
// (the caller holds one already), the body runs all the same.
template <typename F>
auto in_one_commit(velmora::sql::Connection& conn, F&& body) -> decltype(body()) {
  constexpr std::string_view kBegin = "BEGIN IMMEDIATE";
  constexpr std::string_view kCommit = "COMMIT";
  constexpr std::string_view kRollback = "ROLLBACK";
  auto begun = conn.execute_batch(kBegin);
  if (!begun && conn.last_error_is_lock()) return std::unexpected(begun.error());
  const bool in_transaction = begun.has_value();
  auto result = body();
  if (in_transaction) {
    // After a failure the engine may already have rolled the whole transaction back (a full
    // disk, say); the commit then fails too, and the body's own error is what is reported.
    if (auto committed = conn.execute_batch(kCommit); !committed) {
      (void)conn.execute_batch(kRollback);
      if (result) return std::unexpected(committed.error());
    }
  }
  return result;
}

}  // namespace velmora::database
