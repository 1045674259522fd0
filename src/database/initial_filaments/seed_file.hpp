#pragma once
// Strict reading of one seed file's text: a JSON array of records, each an object (unknown keys
// skipped, a repeated key an error) or an array of exactly 12 values. Keys are not filled in here.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "database/initial_filaments/template_data.hpp"

namespace velmora::database {

// The records of the text, or the reader's error naming the problem, its line and its column.
std::expected<std::vector<TemplateData>, std::string> parse_seed_file(std::string_view text);

}  // namespace velmora::database
