#pragma once
// Catalogue synchronisation: brings the system products and colour variants in line with the
// seed records. Products and variants are found again by their seed keys; rows that predate the
// seed keys are adopted by re-keying; unchanged rows are recognised by their fingerprint and not
// written; variants the user has customised are left alone. Nothing is ever deleted.
#include <expected>
#include <functional>
#include <string>

#include "database/initial_filaments/seed_records.hpp"
#include "support/sqlite.hpp"

namespace velmora::database {

// Applies the seed records (loaded once by the caller, who also fingerprinted them) in one
// transaction, so a run that is cut off (a killed process, a lost machine) leaves the catalogue
// as it was and the next start does it again. `before_commit` runs inside that transaction once
// every record has been applied (the caller stores what vouches for the finished run there). The
// first failing INSERT or UPDATE ends the run with the engine's text; the rows written before it
// are committed and stay (unless the engine has already rolled the whole transaction back, as on
// a full disk). A commit that fails is the run's failure, with the engine's text.
std::expected<void, std::string> sync_templates(velmora::sql::Connection& conn,
                                                const SeedRecords& records,
                                                const std::function<void()>& before_commit = {});

// Applies records already loaded, on whatever transaction the caller holds (none: each statement
// commits on its own).
std::expected<void, std::string> sync_records(velmora::sql::Connection& conn,
                                              const SeedRecords& records);

// "manufacturer|product_key|material|diameter" of a group's first record.
std::string product_seed_key(const TemplateData& first);
// "manufacturer|name|material|<diameter bits>|empty_weight|initial_weight": the product
// fingerprint's line.
std::string product_sync_line(const TemplateData& first);
// "color_name_en|color_name_de|color_hex|color_code": the variant fingerprint's line.
std::string variant_sync_line(const TemplateData& record);

}  // namespace velmora::database
