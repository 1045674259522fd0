#pragma once
// The database work of the spool commands: list, save (with the automatic label) and delete.
// Each call opens its own connection and closes it before it returns.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "records/spool.hpp"
#include "support/app_handle.hpp"
#include "support/sqlite.hpp"

namespace velmora::database {

// Every stored spool, by manufacturer, then label (byte order), handed to `visit` row by row
// without holding the list. The record passed is valid during the call only. One unreadable row
// fails the listing; some rows may have been visited by then, and the caller answers none.
using SpoolVisitor = std::function<void(const records::Spool& spool)>;
std::expected<void, std::string> for_each_spool(const AppHandle& app, const SpoolVisitor& visit);
// Inserts when `id` is none or 0, else updates that row; answers the spool as saved.
std::expected<records::Spool, std::string> save_spool(const AppHandle& app, records::Spool spool);
// Fails with "Spool ID nicht gefunden" when no row has the id.
std::expected<void, std::string> delete_spool(const AppHandle& app, std::uint64_t id);

// `name_en` when it holds more than white space, else "TYPE #N" with N one more than the stored
// spools of exactly that material (a failed count counts as none).
std::string default_spool_label(sql::Connection& conn, const records::Spool& spool);

}  // namespace velmora::database
