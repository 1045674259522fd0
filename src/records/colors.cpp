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

}  // namespace

std::string colors_to_text(const std::vector<std::string>& colors) {
  if (colors.empty()) return {};
  return json::to_text(as_array(colors));
}

std::vector<std::string> colors_from_text(std::optional<std::string_view> text) {
  if (!text || text->empty()) return {};
  auto node = json::parse_text(*text);
  if (!node) return {};
  auto list = json::read_string_list(*node);
  if (!list) return {};
  return std::move(*list);
}

}  // namespace velmora::records
