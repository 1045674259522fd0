#include "commands/maintenance.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "database/backup.hpp"
#include "database/place.hpp"
#include "records/spool.hpp"
#include "support/console.hpp"
#include "support/file_io.hpp"
#include "support/sqlite.hpp"
#include "support/transaction.hpp"
#include "support/utf8.hpp"

namespace velmora::commands {

namespace fs = std::filesystem;
using velmora::records::Spool;
using velmora::sql::Statement;

namespace {

constexpr std::string_view kNotEmpty = "Datenbank ist nicht leer. Migration übersprungen.";
constexpr std::string_view kNoFile = "Keine spools.json gefunden.";
constexpr std::string_view kImported = "Migration erfolgreich abgeschlossen.";
constexpr std::string_view kLegacyFileName = "spools.json";
// A list of 300,000 spools takes 75 to 170 MiB of JSON: room for that, and a bound all the same.
constexpr std::size_t kMaxLegacyFileBytes = std::size_t{512} << 20;

constexpr std::string_view kCountSpools = "SELECT count(*) FROM spools";

// Colours, the first schema's colour name, product code and variant are not imported.
constexpr std::string_view kImportSpool =
    "INSERT INTO spools (id, manufacturer, name_en, name_de, material, color, color_name_en, "
    "color_name_de, color_code, diameter, weight_total, weight_empty, weight_remaining, location, "
    "in_stock_spools, in_stock_refills, price, purchase_date) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)";

sql::Result<std::int64_t> count_spools(sql::Connection& conn) {
  auto stmt = conn.prepare(kCountSpools);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(std::string("Query returned no rows"));
  return stmt->get_i64(0);
}

sql::Result<void> bind_spool(Statement& insert, const Spool& s) {
  const sql::Result<void> bound[] = {
      s.id ? insert.bind_u64(1, *s.id) : insert.bind_null(1),
      insert.bind(2, s.manufacturer),
      insert.bind(3, s.name_en),
      insert.bind(4, s.name_de),
      insert.bind(5, s.type),
      insert.bind(6, s.color),
      insert.bind(7, s.color_name_en),
      insert.bind(8, s.color_name_de),
      insert.bind(9, s.color_code),
      insert.bind(10, s.diameter),
      insert.bind(11, s.weight_total),
      insert.bind(12, s.weight_empty),
      insert.bind(13, s.weight_remaining),
      insert.bind(14, s.location),
      insert.bind(15, static_cast<std::int64_t>(s.in_stock_spools)),
      insert.bind(16, static_cast<std::int64_t>(s.in_stock_refills)),
      insert.bind(17, s.price),
      insert.bind(18, s.purchase_date),
  };
  for (const auto& b : bound)
    if (!b) return b;
  return {};
}

}  // namespace

TextResult manual_migrate_json(const AppHandle& app) {
  auto conn = database::open_command_connection(app);
  if (!conn) return std::unexpected(conn.error());

  auto count = count_spools(*conn);
  if (!count) return std::unexpected(count.error());
  if (*count > 0) return std::string(kNotEmpty);

  auto folder = app.local_data_dir();
  if (!folder) return std::unexpected(folder.error());
  const fs::path file = *folder / kLegacyFileName;
  if (!database::entry_exists(file)) return std::string(kNoFile);

  console::out("Starte manuelle Migration von " + std::string(kLegacyFileName) + " nach SQLite...");
  auto text = files::read_text_file(file, kMaxLegacyFileBytes);
  if (!text) return std::unexpected(text.error());

  // Each record is inserted as soon as it is read, so the list is never held; the text is read
  // to its end all the same, and whatever is wrong with it fails the import before anything
  // else does (a record the table refuses, or a statement that cannot be prepared).
  auto insert = conn->prepare(kImportSpool);
  std::optional<std::string> storage_error;
  if (!insert) storage_error = insert.error();
  const auto import_one = [&](const Spool& spool) {
    if (storage_error) return true;  // only read on
    sql::Result<void> done = insert->reset();
    if (done) done = bind_spool(*insert, spool);
    if (done) {
      if (auto r = insert->execute(); !r) done = std::unexpected(r.error());
    }
    if (!done) storage_error = done.error();
    return true;
  };
  // All records or none: a failing record leaves the table empty and the file under its name,
  // so that the corrected file can be imported. One transaction is also what makes a long list
  // quick (one commit, not one per record).
  auto imported = sql::all_or_nothing(*conn, [&]() -> sql::Result<void> {
    auto read = records::read_spool_list(*text, import_one);
    if (!read) return std::unexpected("JSON Parse Error: " + read.error());
    if (storage_error) return std::unexpected(*storage_error);
    return {};
  });
  if (!imported) return std::unexpected(imported.error());

  fs::path moved = file;
  moved.replace_extension(".json.bak");
  std::error_code ec;
  fs::rename(file, moved, ec);
  if (ec) return std::unexpected(files::os_error_text(ec));
  return std::string(kImported);
}

TextResult create_manual_backup(const AppHandle& app) {
  if (auto r = database::ensure_local_db(app); !r) return std::unexpected(r.error());
  return database::create_backup(app, "manuell");
}

TextResult get_backup_dir_path(const AppHandle& app) {
  auto folder = database::get_backup_dir(app);
  if (!folder) return std::unexpected(folder.error());
  return utf8::lossy(folder->string());
}

}  // namespace velmora::commands
