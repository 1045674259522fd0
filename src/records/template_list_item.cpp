#include "records/template_list_item.hpp"

#include "records/colors.hpp"
#include "records/spool.hpp"

namespace velmora::records {

nlohmann::ordered_json template_list_item_to_json(const TemplateListItem& t) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["id"] = t.id;
  o["manufacturer"] = t.manufacturer;
  o["name"] = t.name;
  o["color_name_en"] = t.color_name_en;
  o["color_name_de"] = t.color_name_de;
  o["color"] = t.color;
  o["color_code"] = t.color_code;
  write_colors_field(o, t.colors);
  o["material"] = t.material;
  o["diameter"] = t.diameter;
  o["empty_weight"] = t.empty_weight;
  o["initial_weight"] = t.initial_weight;
  write_price_field(o, t.price);
  o["is_system"] = t.is_system;
  o["deprecated"] = t.deprecated;
  return o;
}

nlohmann::ordered_json serialize_template_list(const std::vector<TemplateListItem>& items) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& item : items) list.push_back(template_list_item_to_json(item));
  return list;
}

}  // namespace velmora::records
