#include "records/colors.hpp"

#include "support/json_node.hpp"
#include "support/json_read.hpp"
#include "support/json_write.hpp"

namespace velmora::records {

namespace {

nlohmann::ordered_json as_array(const std::vector<std::string>& colors) {
  auto array = nlohmann::ordered_json::array();
  for (const auto& c : colors) array.push_back(c);
  return array;
}

// The form the program stores, read without the general reader: a compact array of strings of
// printable ASCII without escapes. Anything else (white space, escapes, other bytes, another
// shape) is left to the general reader; none when the text is not of this form.
std::optional<std::vector<std::string>> plain_colors(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  std::vector<std::string> colors;
  std::size_t i = 1;
  if (text.size() == 2) return colors;
  while (true) {
    if (text[i] != '"') return std::nullopt;
    const std::size_t start = ++i;
    while (i < text.size() && text[i] != '"') {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c > 0x7E || c == '\\') return std::nullopt;
      ++i;
    }
    if (i >= text.size()) return std::nullopt;
    colors.emplace_back(text.substr(start, i - start));
    ++i;  // the closing quote
    if (i == text.size() - 1) return colors;
    if (text[i] != ',') return std::nullopt;
    ++i;
  }
}

}  // namespace

std::string colors_to_text(const std::vector<std::string>& colors) {
  if (colors.empty()) return {};
  return json::to_text(as_array(colors));
}

std::vector<std::string> colors_from_text(std::optional<std::string_view> text) {
  if (!text || text->empty()) return {};
  if (auto plain = plain_colors(*text)) return std::move(*plain);
  auto node = json::parse_text(*text);
  if (!node) return {};
  auto list = json::read_string_list(*node);
  if (!list) return {};
  return std::move(*list);
}

}  // namespace velmora::records
