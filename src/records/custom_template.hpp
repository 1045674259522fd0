#pragma once
// A user template as the spool editor sends it ("Als Vorlage speichern"): the filament of the
// current form. It is only ever read.
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velmora::records {

struct CustomTemplate {
  std::string manufacturer;
  std::string name;  // the product name (the form sends its material)
  std::string color_name_en;
  std::string color_name_de;
  std::string color;
  std::string material;
  double diameter = 0.0;
  std::int64_t empty_weight = 0;  // grams, rounded from the form's number
  std::int64_t initial_weight = 0;
  std::optional<double> price;

  bool operator==(const CustomTemplate&) const = default;
};

inline constexpr const char* custom_template_expecting = "struct CustomTemplate";

// From a parsed object: keys other than the record's are ignored (`is_system` among them: a
// saved template is always a user template); `price` may be absent or null, the rest is required.
std::expected<CustomTemplate, std::string> custom_template_from_json(const nlohmann::json& value);

}  // namespace velmora::records
