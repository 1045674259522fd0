#pragma once
// The text form in which colour lists are stored: the empty text for an empty list, otherwise
// a compact JSON array of strings. Reading back never fails: anything else is the empty list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::records {

std::string colors_to_text(const std::vector<std::string>& colors);
// NULL (nullopt), the empty text and text that is not a JSON array of strings give {}.
std::vector<std::string> colors_from_text(std::optional<std::string_view> text);

}  // namespace velmora::records
