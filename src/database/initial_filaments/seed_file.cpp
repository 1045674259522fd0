#include "database/initial_filaments/seed_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "support/json_node.hpp"
#include "support/json_read.hpp"
#include "support/json_write.hpp"

namespace velmora::database {

namespace {

using velmora::json::Node;
using velmora::json::Read;
using velmora::json::ReadError;

constexpr std::string_view kRecordExpectation = "struct TemplateData";
constexpr std::string_view kArrayExpectation = "struct TemplateData with 12 elements";

// In record order (the order of the array form).
constexpr std::array<std::string_view, 12> kKeys = {
    "manufacturer",  "product_key", "variant_key",  "color_name_en",
    "color_name_de", "color_hex",   "color_code",   "colors",
    "material",      "diameter",    "empty_weight", "initial_weight"};
// Keys that may be left out: product_key, variant_key, color_code, colors.
constexpr std::array<bool, 12> kOptional = {false, true, true,  false, false, false,
                                            true,  true, false, false, false, false};

Read<std::int64_t> read_weight(const Node& node) {
  if (node.kind == Node::Kind::Null) return std::unexpected(velmora::json::type_error(node, "i64"));
  auto value = velmora::json::read_opt_i64(node);
  if (!value) return std::unexpected(value.error());
  return **value;
}

Read<double> read_diameter(const Node& node) {
  auto value = velmora::json::read_f64(node);
  if (value && !std::isfinite(*value)) {
    return std::unexpected(ReadError{"number out of range", velmora::json::error_position(node)});
  }
  return value;
}

// A list of texts written straight as the text the database stores for it (what
// records::colors_to_text gives for the same list), never held as a list.
Read<std::string> read_colors(const Node& node) {
  if (auto failed = velmora::json::check_string_list(node)) return std::unexpected(*failed);
  const std::size_t count = node.text_ends.size() + node.items.size();
  std::string text;
  if (count == 0) return text;
  // Quotes and commas around each text; a text that needs escapes grows it once more.
  text.reserve(node.texts.size() + 3 * count + 1);
  text += '[';
  for (std::size_t i = 0; i < node.text_ends.size(); ++i) {
    if (i > 0) text += ',';
    velmora::json::write_string(node.text_item(i), text);
  }
  for (std::size_t i = 0; i < node.items.size(); ++i) {
    if (i > 0 || !node.text_ends.empty()) text += ',';
    velmora::json::write_string(node.items[i].string, text);
  }
  text += ']';
  return text;
}

// Reads field `index` of the record from `node`.
std::optional<ReadError> read_field(TemplateData& r, std::size_t index, const Node& node) {
  auto take = [](auto result, auto& target) -> std::optional<ReadError> {
    if (!result) return result.error();
    target = std::move(*result);
    return std::nullopt;
  };
  auto text = [&](std::string& target) { return take(velmora::json::read_string(node), target); };
  switch (index) {
    case 0: return text(r.manufacturer);
    case 1: return text(r.product_key);
    case 2: return text(r.variant_key);
    case 3: return text(r.color_name_en);
    case 4: return text(r.color_name_de);
    case 5: return text(r.color_hex);
    case 6: return text(r.color_code);
    case 7: return take(read_colors(node), r.colors);
    case 8: return text(r.material);
    case 9: return take(read_diameter(node), r.diameter);
    case 10: return take(read_weight(node), r.empty_weight);
    default: return take(read_weight(node), r.initial_weight);
  }
}

Read<TemplateData> read_record(const Node& node) {
  TemplateData record;
  if (node.kind == Node::Kind::Array) {
    if (node.length != kKeys.size()) {
      return std::unexpected(ReadError{"invalid length " + std::to_string(node.length) +
                                           ", expected " + std::string(kArrayExpectation),
                                       node.end});
    }
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      if (auto error = read_field(record, i, node.items[i])) return std::unexpected(*error);
    }
    return record;
  }
  if (node.kind != Node::Kind::Object) {
    return std::unexpected(velmora::json::type_error(node, kRecordExpectation));
  }
  std::array<bool, kKeys.size()> seen{};
  for (const auto& member : node.members) {  // in text order, repeated keys included
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      if (member.key != kKeys[i]) continue;
      if (seen[i]) {
        return std::unexpected(
            ReadError{"duplicate field `" + std::string(kKeys[i]) + "`", member.key_end});
      }
      seen[i] = true;
      if (auto error = read_field(record, i, member.value)) return std::unexpected(*error);
    }
  }
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (!seen[i] && !kOptional[i]) {
      return std::unexpected(ReadError{"missing field `" + std::string(kKeys[i]) + "`", node.end});
    }
  }
  return record;
}

}  // namespace

std::expected<void, std::string> parse_seed_file(std::string_view text, SeedRecords& records) {
  static const velmora::json::ElementShape shape{
      kKeys.size(), [](std::string_view key) -> std::optional<int> {
        const auto found = std::find(kKeys.begin(), kKeys.end(), key);
        if (found == kKeys.end()) return std::nullopt;
        return static_cast<int>(found - kKeys.begin());
      }};
  // One pass: each record is kept as soon as it is read. The text is checked to its end all the
  // same, so a syntax error anywhere comes before a record that cannot be read.
  std::optional<ReadError> failed;
  auto read = velmora::json::for_each_element(text, shape, [&](Node& item) {
    auto record = read_record(item);
    if (!record) {
      failed = std::move(record.error());
      return false;
    }
    records.push_back(std::move(*record));
    return true;
  });
  if (!read) return std::unexpected(read.error());
  if (failed) return std::unexpected(failed->message + velmora::json::at_position(text, failed->at));
  return {};
}

}  // namespace velmora::database
