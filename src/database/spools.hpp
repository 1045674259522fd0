#pragma once
// The database work of the spool commands: list, save (with the automatic label) and delete.
// Each call opens its own connection and closes it before it returns.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "records/spool.hpp"
#include "support/app_handle.hpp"
#include "support/sqlite.hpp"

namespace velmora::database {

// Every stored spool, by manufacturer, then label (byte order); one unreadable row fails all.
std::expected<std::vector<records::Spool>, std::string> get_spools(const AppHandle& app);
// The same listing handed to `visit` row by row, without holding the list, together with the
// number of rows the table held just before (a size hint for whoever writes the rows out; a
// failed count gives 0). The record passed is valid during the call only. On an error some rows
// may have been visited already: the caller answers none of them.
using SpoolVisitor = std::function<void(const records::Spool& spool, std::size_t rows)>;
std::expected<void, std::string> for_each_spool(const AppHandle& app, const SpoolVisitor& visit);
// Inserts when `id` is none or 0, else updates that row; answers the spool as saved.
std::expected<records::Spool, std::string> save_spool(const AppHandle& app, records::Spool spool);
// Fails with "Spool ID nicht gefunden" when no row has the id.
std::expected<void, std::string> delete_spool(const AppHandle& app, std::uint64_t id);

// `name_en` when it holds more than white space, else "TYPE #N" with N one more than the stored
// spools of exactly that material (a failed count counts as none).
std::string default_spool_label(sql::Connection& conn, const records::Spool& spool);

}  // namespace velmora::database
