#pragma once
// One seed record: one colour variant of one product of the system catalogue.
#include <cstdint>
#include <string>

namespace velmora::database {

// Field order is the order of a record written as a JSON array.
struct TemplateData {
  std::string manufacturer;
  std::string product_key;  // never blank once loaded
  std::string variant_key;  // never blank once loaded
  std::string color_name_en;
  std::string color_name_de;
  std::string color_hex;
  std::string color_code;           // empty when the file gives none
  // The colour list as the database column stores it (records::colors_to_text): empty when
  // the file gives none or an empty list, else the compact JSON array of its texts. A list held
  // as texts would take ten times the file's bytes for a long list of short ones.
  std::string colors;
  std::string material;
  double diameter = 0.0;
  std::int64_t empty_weight = 0;
  std::int64_t initial_weight = 0;

  bool operator==(const TemplateData&) const = default;
};

}  // namespace velmora::database
