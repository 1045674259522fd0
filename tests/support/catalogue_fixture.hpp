#pragma once
// Shared pieces of the catalogue tests: a database with the catalogue tables as a fresh start
// leaves them, seed records, and seed files written from them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "database/initial_filaments/template_data.hpp"
#include "support/sqlite.hpp"

namespace velmora::testing {

// Opens (creating) a database with `seed_state`, the products and variants tables (with
// `colors`) and, when `with_search` is set, the full-text table.
velmora::sql::Connection open_catalogue_db(const std::filesystem::path& path,
                                           bool with_search = true);

// A record of maker "Maker", PLA 1.75 mm, weights 250/1000, keys filled in as the loader would.
velmora::database::TemplateData seed(const std::string& color_name_en,
                                     const std::string& color_hex = "#FF0000");

// The records as one seed file (object form).
std::string seed_file_text(const std::vector<velmora::database::TemplateData>& records);

// One integer or text value of the first row of `sql` ("" for NULL).
std::int64_t query_int(velmora::sql::Connection& conn, const std::string& sql);
std::string query_text(velmora::sql::Connection& conn, const std::string& sql);

// Rows written by this connection so far.
std::int64_t total_changes(velmora::sql::Connection& conn);

}  // namespace velmora::testing
