#pragma once
// The catalogue steps of the database start-up: one fingerprint of the whole seed bundle decides
// whether the catalogue is synchronised, and the search index is kept in step with the bundle.
#include <expected>
#include <string>
#include <string_view>

#include "database/initial_filaments/seed_records.hpp"
#include "support/app_handle.hpp"
#include "support/sqlite.hpp"

namespace velmora::database {

// Loads the seed records once, for the bundle hash and, when it runs, the synchronisation. Fails
// only when they cannot be loaded; every other outcome is printed and the start-up goes on.
std::expected<void, std::string> catalogue_steps(velmora::sql::Connection& conn,
                                                 const velmora::AppHandle& app);

// "manufacturer|product_key|variant_key|material|diameter|color_name_en|color_name_de|
// color_hex|color_code|empty_weight|initial_weight" (the colour list is left out).
std::string seed_bundle_line(const TemplateData& record);

// SHA-256 of the records' bundle lines in byte order, joined by line feeds: independent of the
// order of records and files.
std::string compute_seed_bundle_hash(const SeedRecords& records);

// True when the full-text table exists and is empty or was built for another bundle.
bool search_index_needs_rebuild(velmora::sql::Connection& conn, std::string_view bundle_hash);

}  // namespace velmora::database
