/*
 * Stores, lists and deletes spool rows, and each public call opens its own connection through
 * open_command_connection. Reads and writes share one column layout: the listing's column indexes
 * feed read_spool_row, and bind_fields fills parameters 1 to 18 for both the insert and the
 * update, which adds the id as 19. The gradient colours travel as one text column, converted by
 * the records colour helpers in both directions. Saving first replaces a blank label with one
 * generated from the count of stored spools of the same material.
 */
#include "database/spools.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "database/place.hpp"
#include "records/colors.hpp"

namespace velmora::database {

namespace {

using records::Spool;

// The column indexes of this select are fixed in read_spool_row; index 9 is colors, which is read
// ahead of the others.
constexpr std::string_view kListSpools =
    "SELECT id, manufacturer, name_en, name_de, material, color, color_name_en, color_name_de, "
    "color_code, colors, diameter, weight_total, weight_empty, weight_remaining, location, "
    "in_stock_spools, in_stock_refills, price, purchase_date FROM spools ORDER BY manufacturer, "
    "name_en";

constexpr std::string_view kCountMaterial = "SELECT count(*) FROM spools WHERE material = ?1";

constexpr std::string_view kUpdateSpool =
    "UPDATE spools SET manufacturer=?1, name_en=?2, name_de=?3, material=?4, color=?5, "
    "color_name_en=?6, color_name_de=?7, color_code=?8, colors=?9, diameter=?10, "
    "weight_total=?11, weight_empty=?12, weight_remaining=?13, location=?14, "
    "in_stock_spools=?15, in_stock_refills=?16, price=?17, purchase_date=?18, "
    "updated_at=CURRENT_TIMESTAMP WHERE id=?19";

constexpr std::string_view kInsertSpool =
    "INSERT INTO spools (manufacturer, name_en, name_de, material, color, color_name_en, "
    "color_name_de, color_code, colors, diameter, weight_total, weight_empty, weight_remaining, "
    "location, in_stock_spools, in_stock_refills, price, purchase_date) VALUES (?1, ?2, ?3, ?4, "
    "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)";

constexpr std::string_view kDeleteSpool = "DELETE FROM spools WHERE id = ?1";

// Whether the text is nothing but Unicode white space (or empty).
bool is_blank(std::string_view text) {
  // U8_NEXT decodes one code point and advances i. A malformed byte sequence yields a negative c,
  // which counts as not blank, so such a name is kept as the label.
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

// Reads one row of the listing into `s`, `colors` first, then the columns in their order. The
// record is reused from row to row, so its texts keep their buffers.
sql::Result<void> read_spool_row(const sql::Statement& row, Spool& s) {
  auto colors = row.get_opt_text(9);
  if (!colors) return std::unexpected(colors.error());
  s.colors = records::colors_from_text(*colors);

  // The reads have no side effects; the first failure in column order is the row's error.
  std::optional<std::string> failed;
  // After one read has failed, later reads are still evaluated, because their arguments are built
  // before take is called. Their values are not stored.
  const auto take = [&failed](auto& target, auto&& read) {
    if (failed) return;
    if (!read) failed = read.error();
    else target = std::move(*read);
  };
  take(s.id, row.get_opt_u64(0));
  take(s.manufacturer, row.get_text(1));
  take(s.name_en, row.get_text(2));
  take(s.name_de, row.get_opt_text(3));
  take(s.type, row.get_text(4));
  take(s.color, row.get_text(5));
  take(s.color_name_en, row.get_text(6));
  take(s.color_name_de, row.get_text(7));
  take(s.color_code, row.get_opt_text(8));
  take(s.diameter, row.get_f64(10));
  take(s.weight_total, row.get_f64(11));
  take(s.weight_empty, row.get_f64(12));
  take(s.weight_remaining, row.get_f64(13));
  take(s.location, row.get_text(14));
  take(s.in_stock_spools, row.get_u32(15));
  take(s.in_stock_refills, row.get_u32(16));
  take(s.price, row.get_opt_f64(17));
  take(s.purchase_date, row.get_opt_text(18));
  if (failed) return std::unexpected(*failed);
  return {};
}

// Binds ?1..?18, shared by the insert and the update.
sql::Result<void> bind_fields(sql::Statement& stmt, const Spool& s, const std::string& colors) {
  // r starts as success and each step runs only while r holds success, so the first failing bind
  // is the one returned and later parameters stay unbound.
  sql::Result<void> r;
  const auto bind = [&](auto&& step) {
    if (r) r = step();
  };
  bind([&] { return stmt.bind(1, s.manufacturer); });
  bind([&] { return stmt.bind(2, s.name_en); });
  bind([&] { return stmt.bind(3, s.name_de); });
  bind([&] { return stmt.bind(4, s.type); });
  bind([&] { return stmt.bind(5, s.color); });
  bind([&] { return stmt.bind(6, s.color_name_en); });
  bind([&] { return stmt.bind(7, s.color_name_de); });
  bind([&] { return stmt.bind(8, s.color_code); });
  bind([&] { return stmt.bind(9, colors); });
  bind([&] { return stmt.bind(10, s.diameter); });
  bind([&] { return stmt.bind(11, s.weight_total); });
  bind([&] { return stmt.bind(12, s.weight_empty); });
  bind([&] { return stmt.bind(13, s.weight_remaining); });
  bind([&] { return stmt.bind(14, s.location); });
  // The counters are cast to std::int64_t so they go through the 64-bit integer bind.
  bind([&] { return stmt.bind(15, static_cast<std::int64_t>(s.in_stock_spools)); });
  bind([&] { return stmt.bind(16, static_cast<std::int64_t>(s.in_stock_refills)); });
  bind([&] { return stmt.bind(17, s.price); });
  bind([&] { return stmt.bind(18, s.purchase_date); });
  return r;
}

// Counts exact material matches. Any failure to prepare, bind, step or read gives 0, so the
// generated label then gets the number 1.
std::int64_t count_material(sql::Connection& conn, const std::string& material) {
  auto stmt = conn.prepare(kCountMaterial);
  if (!stmt || !stmt->bind(1, material)) return 0;
  auto row = stmt->step();
  if (!row || !*row) return 0;
  return stmt->get_i64(0).value_or(0);
}

}  // namespace

std::string default_spool_label(sql::Connection& conn, const Spool& spool) {
  if (!is_blank(spool.name_en)) return spool.name_en;
  // Example: type "PLA" with two stored PLA spools gives "PLA #3". On an update the count includes
  // this spool's own stored row, so a lone PLA spool saved with a blank name becomes "PLA #2".
  return spool.type + " #" + std::to_string(count_material(conn, spool.type) + 1);
}

std::expected<void, std::string> for_each_spool(const AppHandle& app, const SpoolVisitor& visit) {
  auto conn = open_command_connection(app);
  if (!conn) return std::unexpected(conn.error());
  // One statement: under another process's write lock the listing waits its busy time once.
  auto stmt = conn->prepare(kListSpools);
  if (!stmt) return std::unexpected(stmt.error());
  Spool spool;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    // A step that yields no row ends the listing with success, so an empty table visits nothing.
    if (!*row) return {};
    if (auto read = read_spool_row(*stmt, spool); !read) return std::unexpected(read.error());
    visit(spool);
  }
}

std::expected<Spool, std::string> save_spool(const AppHandle& app, Spool spool) {
  auto conn = open_command_connection(app);
  if (!conn) return std::unexpected(conn.error());
  // The label is settled before binding so that the stored row and the returned spool carry the
  // same name.
  spool.name_en = default_spool_label(*conn, spool);
  const std::string colors = records::colors_to_text(spool.colors);
  // An id of 0 is treated like no id, so that spool is inserted as a new row.
  const bool update = spool.id && *spool.id != 0;

  auto stmt = conn->prepare(update ? kUpdateSpool : kInsertSpool);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = bind_fields(*stmt, spool, colors); !bound) return std::unexpected(bound.error());
  if (update) {
    if (auto bound = stmt->bind_u64(19, *spool.id); !bound) return std::unexpected(bound.error());
  }
  if (auto done = stmt->execute(); !done) return std::unexpected(done.error());
  // The new row's id is read from the connection that ran the insert, which is why the same
  // connection is used up to this point.
  if (!update) spool.id = static_cast<std::uint64_t>(conn->last_insert_rowid());
  return spool;
}

std::expected<void, std::string> delete_spool(const AppHandle& app, std::uint64_t id) {
  auto conn = open_command_connection(app);
  if (!conn) return std::unexpected(conn.error());
  auto stmt = conn->prepare(kDeleteSpool);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind_u64(1, id); !bound) return std::unexpected(bound.error());
  auto changed = stmt->execute();
  if (!changed) return std::unexpected(changed.error());
  // execute answers the number of changed rows. A count of 0 means no row had that id, and that
  // case is reported as an error rather than as success.
  if (*changed == 0) return std::unexpected(std::string("Spool ID nicht gefunden"));
  return {};
}

}  // namespace velmora::database
