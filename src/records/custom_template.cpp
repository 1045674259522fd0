/*
 * Builds a CustomTemplate from a JSON object by reading each field in record order through the
 * json helpers. It stops at the first missing or badly typed field and returns that reader's
 * message. Weights are rounded to whole grams, and price is the only field that may be absent.
 */
#include "records/custom_template.hpp"

#include <cmath>
#include <string_view>

#include "support/json_node.hpp"
#include "support/json_read.hpp"

namespace velmora::records {

namespace {

using velmora::json::Node;

// A weight in whole grams: any finite number, rounded, within the 64-bit range.
velmora::json::Read<std::int64_t> read_weight(const Node& node) {
  auto number = velmora::json::read_f64(node);
  if (!number) return std::unexpected(number.error());
  // Half-way values round away from zero, so 12.5 g becomes 13.
  const double rounded = std::round(*number);
  // 2^63 is the first double beyond the range.
  if (!std::isfinite(rounded) || rounded < -9223372036854775808.0 ||
      rounded >= 9223372036854775808.0) {
    return std::unexpected(velmora::json::value_error(node, "a weight in grams"));
  }
  // The checks keep the cast in range: -2^63 is exact and allowed, and NaN or infinity are
  // refused.
  return static_cast<std::int64_t>(rounded);
}

}  // namespace

std::expected<CustomTemplate, std::string> custom_template_from_json(const nlohmann::json& value) {
  const Node node = velmora::json::from_value(value);
  if (node.kind != Node::Kind::Object) {
    return std::unexpected(velmora::json::invalid_type(node, custom_template_expecting));
  }
  auto member = [&](std::string_view key) -> const Node* {
    // With duplicate keys the first one counts; keys not asked for are ignored.
    for (const auto& m : node.members) {
      if (m.key == key) return &m.value;
    }
    return nullptr;
  };
  CustomTemplate t;
  std::string error;
  // Each field in record order; the first failure is the reader's message.
  auto field = [&](std::string_view key, auto read, auto& target, bool required = true) {
    // Once an error is set, later fields are skipped, so the message names the earliest failing
    // field.
    if (!error.empty()) return;
    const Node* found = member(key);
    if (!found) {
      if (required) error = "missing field `" + std::string(key) + "`";
      return;
    }
    auto result = read(*found);
    if (!result) {
      error = result.error().message;
      return;
    }
    target = std::move(*result);
  };
  auto text = [](const Node& n) { return velmora::json::read_string(n); };
  field("manufacturer", text, t.manufacturer);
  field("name", text, t.name);
  field("color_name_en", text, t.color_name_en);
  field("color_name_de", text, t.color_name_de);
  field("color", text, t.color);
  field("material", text, t.material);
  field(
      "diameter", [](const Node& n) { return velmora::json::read_f64(n); }, t.diameter);
  field("empty_weight", read_weight, t.empty_weight);
  field("initial_weight", read_weight, t.initial_weight);
  // An absent price leaves t.price at its default instead of failing.
  field(
      "price", [](const Node& n) { return velmora::json::read_opt_f64(n); }, t.price, false);
  if (!error.empty()) return std::unexpected(error);
  return t;
}

}  // namespace velmora::records
