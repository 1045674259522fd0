#pragma once
// One catalogue template (a colour variant joined with its product) as sent to the page. It is
// only ever written, never read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json_write.hpp"

namespace velmora::records {

struct TemplateListItem {
  std::int64_t id = 0;  // the variant's id
  std::string manufacturer;
  std::string name;  // the product name
  std::string color_name_en;
  std::string color_name_de;
  std::string color;       // hexadecimal colour text
  std::string color_code;  // empty when the variant has none
  std::vector<std::string> colors;
  std::string material;
  double diameter = 0.0;
  std::int64_t empty_weight = 0;
  std::int64_t initial_weight = 0;
  std::optional<double> price;
  bool is_system = false;
  bool deprecated = false;

  bool operator==(const TemplateListItem&) const = default;
};

// Appends the item as one compact JSON object: the 15 keys in field order, every one written,
// by the program's JSON writer, straight into the text (a std::string or an answer's GrowingText).
template <typename Out>
void serialize_template_item(const TemplateListItem& item, Out& output);
extern template void serialize_template_item(const TemplateListItem&, std::string&);
extern template void serialize_template_item(const TemplateListItem&, GrowingText&);
// The answer of the template search: an array of the items.
json::Text serialize_template_list(const std::vector<TemplateListItem>& items);

}  // namespace velmora::records
