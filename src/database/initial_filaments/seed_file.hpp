#pragma once
// Strict reading of one seed file's text: a JSON array of records, each an object (unknown keys
// skipped, a repeated key an error) or an array of exactly 12 values. Keys are not filled in here.
#include <expected>
#include <string>
#include <string_view>

#include "database/initial_filaments/seed_records.hpp"

namespace velmora::database {

// Appends the records of the text to `records`, or gives the reader's error naming the problem,
// its line and its column (`records` may then hold some of the text's records).
std::expected<void, std::string> parse_seed_file(std::string_view text, SeedRecords& records);

}  // namespace velmora::database
