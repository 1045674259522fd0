#pragma once
// A thin RAII layer over the SQLite C API.
//
// Parameter indices start at 1 (as in "?1"), column indices at 0. Column readers are strict:
// they never coerce between storage classes except Integer -> floating point, and report the
// exact texts the page sees ("Invalid column type ...", "Integer ... out of range at index ...").
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::sql {

template <typename T>
using Result = std::expected<T, std::string>;

enum class OpenMode {
  ReadOnly,         // SQLITE_OPEN_READONLY
  ReadWriteCreate,  // READWRITE | CREATE | URI | NOMUTEX (0x8046)
  ReadWriteExisting,  // READWRITE | NOMUTEX: an existing file only
};
// Whatever the mode, `open` makes a relative path absolute first. The system library takes any
// name starting with "file:" for a URI, with or without the URI flag (it is built with URIs on);
// an absolute path starts with "/", so no byte of a folder's name ("?", "#", "%", "mode=") is
// ever read as URI syntax.

enum class StorageClass { Integer, Real, Text, Blob, Null };

// "Null", "Integer", "Real", "Text" or "Blob".
std::string_view storage_class_name(StorageClass c);

class Statement;

class Connection {
 public:
  // Opens a connection with extended result codes and a busy timeout of 5000 ms; foreign-key
  // enforcement is switched on for every connection.
  static Result<Connection> open(const std::filesystem::path& path, OpenMode mode);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements without results (sqlite3_exec).
  Result<void> execute_batch(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // Prepares, runs to completion and returns the number of changed rows.
  Result<int> execute(std::string_view sql);

  std::int64_t last_insert_rowid() const;
  int changes() const;
  std::string last_error() const;
  // Whether the last failure on this connection was another connection's lock (busy or locked).
  bool last_error_is_lock() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  // Values above 2^63 - 1 cannot be stored: "out of range integral type conversion attempted".
  Result<void> bind_u64(int index, std::uint64_t value);
  Result<void> bind(int index, double value);
  Result<void> bind(int index, std::string_view value);
  Result<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Result<void> bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Result<void> bind_null(int index);
  template <typename T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  }

  // True while a row is there, false when done.
  Result<bool> step();
  // Steps to completion; returns the connection's change count.
  Result<int> execute();
  Result<void> reset();

  int column_count() const;
  std::string column_name(int index) const;
  StorageClass column_class(int index) const;

  Result<std::int64_t> get_i64(int index) const;
  Result<std::int32_t> get_i32(int index) const;
  Result<std::uint32_t> get_u32(int index) const;
  Result<std::uint64_t> get_u64(int index) const;
  Result<double> get_f64(int index) const;  // Integer or Real
  Result<std::string> get_text(int index) const;
  Result<bool> get_bool(int index) const;  // Integer, non-zero is true

  Result<std::optional<std::int64_t>> get_opt_i64(int index) const;
  Result<std::optional<std::uint64_t>> get_opt_u64(int index) const;
  Result<std::optional<double>> get_opt_f64(int index) const;
  Result<std::optional<std::string>> get_opt_text(int index) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  std::string invalid_type(int index) const;
  Result<void> check_bind(int rc) const;
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

}  // namespace velmora::sql
