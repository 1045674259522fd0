#pragma once
// Strict reading of one seed file's text: a JSON array of records, each an object (unknown keys
// skipped, a repeated key an error) or an array of exactly 12 values. Keys are not filled in here.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "database/initial_filaments/template_data.hpp"

namespace velmora::database {

// The records of the text, or the reader's error naming the problem, its line and its column.
std::expected<std::vector<TemplateData>, std::string> parse_seed_file(std::string_view text);

struct TextPosition {
  std::size_t line = 1;    // 1-based; only a line feed ends a line ("\r\n" counts once)
  std::size_t column = 0;  // 1-based count of characters in the line; 0 before the first
};

// The position of the last of the first `consumed` bytes of `text`.
TextPosition text_position(std::string_view text, std::size_t consumed);

}  // namespace velmora::database
