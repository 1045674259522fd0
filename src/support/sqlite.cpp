/*
 * Wraps the SQLite C API in move-only owners. Connection owns a database handle, and Statement
 * owns a prepared statement together with its connection's raw handle, which it uses to fetch
 * error messages. Each fallible call returns a Result that carries the library's error text. The
 * usual order is open, prepare, bind by index, then step or execute, read columns with the get_
 * functions, and reset to reuse the statement. The column readers accept only matching storage
 * classes and range-check every narrowing.
 */
#include "support/sqlite.hpp"

#include <sqlite3.h>

#include <limits>
#include <utility>

namespace velmora::sql {

namespace {

// A locked database is retried for up to five seconds before the call fails with a busy error.
constexpr int kBusyTimeoutMs = 5000;

std::string out_of_range(std::int64_t value, int index) {
  return "Integer " + std::to_string(value) + " out of range at index " + std::to_string(index);
}

}  // namespace

std::string_view storage_class_name(StorageClass c) {
  switch (c) {
    case StorageClass::Integer: return "Integer";
    case StorageClass::Real: return "Real";
    case StorageClass::Text: return "Text";
    case StorageClass::Blob: return "Blob";
    case StorageClass::Null: return "Null";
  }
  // Reached only by a value outside the enumerators.
  return "Null";
}

// ---- Connection -------------------------------------------------------------------------

Result<Connection> Connection::open(const std::filesystem::path& path, OpenMode mode) {
  // Read-only opening adds no other flags, so the library's default threading mode applies; only
  // the create mode accepts URI file names.
  int flags = SQLITE_OPEN_READONLY;
  switch (mode) {
    case OpenMode::ReadOnly: break;
    case OpenMode::ReadWriteCreate:
      flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
      break;
    case OpenMode::ReadWriteExisting: flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX; break;
  }
  std::filesystem::path name = path;
  // A relative path is resolved against the current directory. If that fails, the relative name is
  // used as it is.
  if (std::error_code ec; name.is_relative()) {
    if (auto absolute = std::filesystem::absolute(path, ec); !ec) name = std::move(absolute);
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still allocate a handle that holds the message, so the handle is read and
    // then closed; closing a null handle does nothing.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return std::unexpected(message);
  }
  Connection conn(db);
  // Extended result codes are turned on, which is why last_error_is_lock masks the code to its low
  // byte.
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // The library leaves foreign-key enforcement off by default; every connection turns it on.
  if (auto r = conn.execute_batch("PRAGMA foreign_keys = ON"); !r) return std::unexpected(r.error());
  return conn;
}

// The moved-from object holds null, so its destructor closes nothing.
Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The current handle is closed before the other's is taken.
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

Result<void> Connection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a NUL-terminated text, so the view is copied; the text may hold several
  // statements.
  std::string text(sql);
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errmsg(db_);
    // The library allocates the message, so it is copied first and then freed.
    sqlite3_free(err);
    return std::unexpected(message);
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The explicit length removes the need for a NUL. Only the first statement in the text is
  // compiled, and any remainder is ignored.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(std::string(sqlite3_errmsg(db_)));
  }
  return Statement(stmt, db_);
}

Result<int> Connection::execute(std::string_view sql) {
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  // The count returned is the number of rows changed by the most recent write.
  return stmt->execute();
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }
std::string Connection::last_error() const { return sqlite3_errmsg(db_); }
bool Connection::last_error_is_lock() const {
  // For example, an extended busy-recovery code reduces to SQLITE_BUSY here.
  const int primary = sqlite3_errcode(db_) & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// ---- Statement --------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(std::exchange(other.db_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Result<void> Statement::check_bind(int rc) const {
  if (rc != SQLITE_OK) return std::unexpected(std::string(sqlite3_errmsg(db_)));
  return {};
}

// Parameter indices start at 1, as SQLite numbers them.
Result<void> Statement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Result<void> Statement::bind_u64(int index, std::uint64_t value) {
  // SQLite integers are signed 64-bit, so values above 9223372036854775807 are refused before
  // binding.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::unexpected(std::string("out of range integral type conversion attempted"));
  return bind(index, static_cast<std::int64_t>(value));
}

Result<void> Statement::bind(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Result<void> Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes the library copy the bytes, so the view need not outlive the call.
  return check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                        SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

// true means a row is ready to read and false means the statement has finished; busy and every
// other code becomes an error.
Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(std::string(sqlite3_errmsg(db_)));
}

Result<int> Statement::execute() {
  // Any rows produced are stepped past and dropped.
  for (;;) {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
  }
  return sqlite3_changes(db_);
}

Result<void> Statement::reset() {
  // Resetting leaves the bound values in place for the next run.
  if (sqlite3_reset(stmt_) != SQLITE_OK) return std::unexpected(std::string(sqlite3_errmsg(db_)));
  return {};
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

StorageClass Statement::column_class(int index) const {
  // The class describes the current row, so it is meaningful only after step returned true.
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return StorageClass::Integer;
    case SQLITE_FLOAT: return StorageClass::Real;
    case SQLITE_TEXT: return StorageClass::Text;
    case SQLITE_BLOB: return StorageClass::Blob;
    default: return StorageClass::Null;
  }
}

std::string Statement::invalid_type(int index) const {
  return "Invalid column type " + std::string(storage_class_name(column_class(index))) +
         " at index: " + std::to_string(index) + ", name: " + column_name(index);
}

Result<std::int64_t> Statement::get_i64(int index) const {
  // No conversion is made: a Real 3.0 or a Text "3" fails with the column's actual class.
  if (column_class(index) != StorageClass::Integer) return std::unexpected(invalid_type(index));
  return sqlite3_column_int64(stmt_, index);
}

Result<std::int32_t> Statement::get_i32(int index) const {
  auto v = get_i64(index);
  if (!v) return std::unexpected(v.error());
  // 2147483648 is one past the int32 limit and fails.
  if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(out_of_range(*v, index));
  return static_cast<std::int32_t>(*v);
}

Result<std::uint32_t> Statement::get_u32(int index) const {
  auto v = get_i64(index);
  if (!v) return std::unexpected(v.error());
  // -1 and 4294967296 both fail; 0 through 4294967295 pass.
  if (*v < 0 || *v > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(out_of_range(*v, index));
  return static_cast<std::uint32_t>(*v);
}

Result<std::uint64_t> Statement::get_u64(int index) const {
  auto v = get_i64(index);
  if (!v) return std::unexpected(v.error());
  if (*v < 0) return std::unexpected(out_of_range(*v, index));
  return static_cast<std::uint64_t>(*v);
}

Result<double> Statement::get_f64(int index) const {
  switch (column_class(index)) {
    case StorageClass::Real: return sqlite3_column_double(stmt_, index);
    // Integer columns are widened to double, so values above 2^53 may round.
    case StorageClass::Integer: return static_cast<double>(sqlite3_column_int64(stmt_, index));
    default: return std::unexpected(invalid_type(index));
  }
}

Result<std::string> Statement::get_text(int index) const {
  if (column_class(index) != StorageClass::Text) return std::unexpected(invalid_type(index));
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // The byte count is read after the text pointer, and the explicit length keeps any embedded NUL
  // bytes.
  const int size = sqlite3_column_bytes(stmt_, index);
  return std::string(data ? data : "", static_cast<std::size_t>(size));
}

Result<bool> Statement::get_bool(int index) const {
  auto v = get_i64(index);
  if (!v) return std::unexpected(v.error());
  // Any nonzero integer reads as true; a non-integer column is a type error, not false.
  return *v != 0;
}

namespace {
template <typename T, typename Read>
Result<std::optional<T>> optional_of(const Statement& s, int index, Read read) {
  // A Null column gives an empty optional before the strict reader runs, so it is not reported as
  // a type error.
  if (s.column_class(index) == StorageClass::Null) return std::optional<T>{};
  auto v = read();
  if (!v) return std::unexpected(v.error());
  return std::optional<T>(std::move(*v));
}
}  // namespace

Result<std::optional<std::int64_t>> Statement::get_opt_i64(int index) const {
  return optional_of<std::int64_t>(*this, index, [&] { return get_i64(index); });
}
Result<std::optional<std::uint64_t>> Statement::get_opt_u64(int index) const {
  return optional_of<std::uint64_t>(*this, index, [&] { return get_u64(index); });
}
Result<std::optional<double>> Statement::get_opt_f64(int index) const {
  return optional_of<double>(*this, index, [&] { return get_f64(index); });
}
Result<std::optional<std::string>> Statement::get_opt_text(int index) const {
  return optional_of<std::string>(*this, index, [&] { return get_text(index); });
}

}  // namespace velmora::sql
