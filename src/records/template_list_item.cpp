/*
 * Writes catalogue template items as compact JSON objects, either one at a time or as the array
 * that answers a search. Each key is named at its call, so the output order is simply the order of
 * the calls.
 */
#include "records/template_list_item.hpp"

#include "support/json_write.hpp"

namespace velmora::records {

template <typename Out>
void serialize_template_item(const TemplateListItem& t, Out& out) {
  // The keys need no escaping: each is written with its quotes, after "{" or ",".
  bool first = true;
  const auto key = [&out, &first](std::string_view name) {
    out += first ? "{\"" : ",\"";
    first = false;
    out += name;
    out += "\":";
  };
  const auto text = [&](std::string_view name, const std::string& value) {
    key(name);
    json::write_string(value, out);
  };
  const auto integer = [&](std::string_view name, std::int64_t value) {
    key(name);
    out += std::to_string(value);
  };
  const auto boolean = [&](std::string_view name, bool value) {
    key(name);
    out += value ? "true" : "false";
  };
  // Every key is written each time: an empty `color_code` becomes "", an absent price becomes
  // null, and integers go through std::to_string.
  integer("id", t.id);
  text("manufacturer", t.manufacturer);
  text("name", t.name);
  text("color_name_en", t.color_name_en);
  text("color_name_de", t.color_name_de);
  text("color", t.color);
  text("color_code", t.color_code);
  key("colors");
  json::write_string_list(t.colors, out);
  text("material", t.material);
  key("diameter");
  json::write_double(t.diameter, out);
  integer("empty_weight", t.empty_weight);
  integer("initial_weight", t.initial_weight);
  key("price");
  if (t.price) json::write_double(*t.price, out);
  else out += "null";
  boolean("is_system", t.is_system);
  boolean("deprecated", t.deprecated);
  out += '}';
}

template void serialize_template_item(const TemplateListItem&, std::string&);
template void serialize_template_item(const TemplateListItem&, GrowingText&);

// Items are written in vector order, each straight into the array's text by its own callback.
json::Text serialize_template_list(const std::vector<TemplateListItem>& items) {
  json::ArrayText list;
  for (const auto& item : items)
    list.add([&item](GrowingText& out) { serialize_template_item(item, out); });
  return std::move(list).finish();
}

}  // namespace velmora::records
