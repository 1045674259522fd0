/*
 * Reads a spool record from a parsed value, from JSON text or from a streamed list, and writes it
 * back as compact JSON. Every reader goes through read_record. It takes either an object keyed by
 * the names in kKeys or a positional array of exactly 19 items, and it passes each value to
 * read_field by its 1-based field number. Field numbers tie kKeys, kRequired, read_field's cases
 * and serialize_spool's write order together, so a field must sit at the same number in each of
 * them.
 */
#include "records/spool.hpp"

#include <array>
#include <optional>

#include "records/colors.hpp"
#include "support/json_node.hpp"
#include "support/json_read.hpp"
#include "support/json_write.hpp"

namespace velmora::records {

namespace {

using json::Node;
using json::ReadError;

// Index i holds the key of field i + 1: spool_field_from_key searches this table and
// serialize_spool writes the keys in this order.
constexpr std::array<std::string_view, kSpoolFieldCount> kKeys = {
    "id",           "manufacturer",  "name_en",        "name_de",          "type",
    "color",        "color_name_en", "color_name_de",  "color_code",       "colors",
    "diameter",     "weight_total",  "weight_empty",   "weight_remaining", "location",
    "in_stock_spools", "in_stock_refills", "price",    "purchase_date",
};

// Field numbers of the 13 keys that must be present, in field order.
constexpr std::array<int, 13> kRequired = {2, 3, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17};

// Moves a successful read into its field, or hands back the read's error and leaves the field
// untouched.
template <typename T, typename R>
std::optional<ReadError> put(T& target, R&& read) {
  if (!read) return std::move(read.error());
  target = std::move(*read);
  return std::nullopt;
}

// What a record is read for: a whole record, or one of the legacy list, whose colours are checked
// but not kept (the import stores none).
enum class Colours { Kept, Checked };

// Reads one value into the field numbered `field` (1..19); any other number reads nothing and
// succeeds. In Checked mode `colors` is only validated as a string list and stays empty.
std::optional<ReadError> read_field(int field, const Node& v, Spool& s, Colours colours) {
  switch (field) {
    case 1: return put(s.id, json::read_opt_u64(v));
    case 2: return put(s.manufacturer, json::read_string(v));
    case 3: return put(s.name_en, json::read_string(v));
    case 4: return put(s.name_de, json::read_opt_string(v));
    case 5: return put(s.type, json::read_string(v));
    case 6: return put(s.color, json::read_string(v));
    case 7: return put(s.color_name_en, json::read_string(v));
    case 8: return put(s.color_name_de, json::read_string(v));
    case 9: return put(s.color_code, json::read_opt_string(v));
    case 10:
      if (colours == Colours::Checked) return json::check_string_list(v);
      return put(s.colors, json::read_string_list(v));
    case 11: return put(s.diameter, json::read_f64(v));
    case 12: return put(s.weight_total, json::read_f64(v));
    case 13: return put(s.weight_empty, json::read_f64(v));
    case 14: return put(s.weight_remaining, json::read_f64(v));
    case 15: return put(s.location, json::read_string(v));
    case 16: return put(s.in_stock_spools, json::read_u32(v));
    case 17: return put(s.in_stock_refills, json::read_u32(v));
    case 18: return put(s.price, json::read_opt_f64(v));
    case 19: return put(s.purchase_date, json::read_opt_string(v));
    default: return std::nullopt;
  }
}

std::string grave(std::string_view key) { return "`" + std::string(key) + "`"; }

// Keys are taken in text order and unknown keys are skipped; a repeated known key fails at the end
// of that key, and the first failing value stops the read. Only after that are required fields
// checked, in field order, at the object's end: an object lacking both `manufacturer` and `type`
// reports `manufacturer`. Fields 1, 4, 9, 10, 18 and 19 may be absent and keep their defaults.
json::Read<Spool> read_object(const Node& node, Colours colours) {
  Spool spool;
  std::array<bool, kSpoolFieldCount + 1> seen{};
  for (const auto& member : node.members) {
    const auto field = spool_field_from_key(member.key);
    if (!field) continue;
    if (seen[*field])
      return std::unexpected(ReadError{"duplicate field " + grave(member.key), member.key_end});
    seen[*field] = true;
    if (auto failed = read_field(*field, member.value, spool, colours)) return std::unexpected(*failed);
  }
  for (int field : kRequired) {
    if (!seen[field])
      return std::unexpected(ReadError{"missing field " + grave(kKeys[field - 1]), node.end});
  }
  return spool;
}

// Item i is field i + 1, so every field needs an item. The first 19 items are read before the
// length is judged, so a bad value among them is reported ahead of a length error. A 20th item
// fails at its own position, and fewer than 19 items fail at the array's end: 18 items give
// "invalid length 18, expected struct Spool with 19 elements".
json::Read<Spool> read_array(const Node& node, Colours colours) {
  Spool spool;
  const auto count = node.length;  // the items past the 20th are counted, not kept
  for (std::size_t i = 0; i < count; ++i) {
    // Stops at the 20th item, so no later item is ever indexed; the streamed reader keeps no more
    // than 20 items (see the shape in read_spool_list).
    if (i == kSpoolFieldCount)
      return std::unexpected(ReadError{"invalid length " + std::to_string(count) +
                                           ", expected fewer elements in array",
                                       json::error_position(node.items[i])});
    if (auto failed = read_field(static_cast<int>(i) + 1, node.items[i], spool, colours))
      return std::unexpected(*failed);
  }
  if (count < kSpoolFieldCount)
    return std::unexpected(ReadError{"invalid length " + std::to_string(count) + ", expected " +
                                         std::string(spool_expecting_array),
                                     node.end});
  return spool;
}

// A node that is neither an object nor an array fails with a type error naming `struct Spool`.
json::Read<Spool> read_record(const Node& node, Colours colours = Colours::Kept) {
  switch (node.kind) {
    case Node::Kind::Object: return read_object(node, colours);
    case Node::Kind::Array: return read_array(node, colours);
    default: return std::unexpected(json::type_error(node, spool_expecting));
  }
}

std::string with_position(const ReadError& error, std::string_view text) {
  return error.message + json::at_position(text, error.at);
}

template <typename Out>
void write_optional_text(const std::optional<std::string>& text, Out& out) {
  if (text) json::write_string(*text, out);
  else out += "null";
}

}  // namespace

// Linear search with an exact match, so `Color` or ` id` are not fields, and read_object skips
// them.
std::optional<int> spool_field_from_key(std::string_view key) {
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (kKeys[i] == key) return static_cast<int>(i) + 1;
  return std::nullopt;
}

std::expected<Spool, std::string> spool_from_json(const nlohmann::json& value) {
  auto spool = read_record(json::from_value(value));
  if (!spool) return std::unexpected(spool.error().message);
  return std::move(*spool);
}

// A syntax error is returned as the parser words it; a record error gets its position in `text`
// appended.
std::expected<Spool, std::string> spool_from_text(std::string_view text) {
  auto node = json::parse_text(text);
  if (!node) return std::unexpected(node.error());
  auto spool = read_record(*node);
  if (!spool) return std::unexpected(with_position(spool.error(), text));
  return std::move(*spool);
}

std::expected<void, std::string> read_spool_list(std::string_view text,
                                                 const std::function<bool(Spool&)>& take) {
  // A record reader looks at one item more than a record holds (to name a list too long), and
  // at the record's own keys.
  static_assert(kSpoolFieldCount < 64, "the streamed reader numbers at most 64 keys");
  static const json::ElementShape shape{
      kSpoolFieldCount + 1, [](std::string_view key) { return spool_field_from_key(key); }};
  std::optional<ReadError> failed;
  // The callback returns false both when a record fails and when `take` asks to stop. Only a
  // failed record sets `failed`, which is how the two cases are told apart below.
  auto read = json::for_each_element(text, shape, [&](Node& item) {
    auto spool = read_record(item, Colours::Checked);
    if (!spool) {
      failed = std::move(spool.error());
      return false;
    }
    return take(*spool);
  });
  // Checked before `failed`, so an error from the reader itself outranks a record that could not
  // be read.
  if (!read) return std::unexpected(read.error());
  if (failed) return std::unexpected(with_position(*failed, text));
  return {};
}

template <typename Out>
void serialize_spool(const Spool& s, Out& out) {
  // The keys need no escaping: each is written with its quotes, after "{" or ",".
  int next = 0;
  // Each call writes the next key of kKeys and advances `next`, so the calls below must follow
  // field order exactly: one skipped or extra key() shifts every later name.
  const auto key = [&out, &next] {
    out += next == 0 ? "{\"" : ",\"";
    out += kKeys[static_cast<std::size_t>(next++)];
    out += "\":";
  };
  const auto text = [&](const std::string& value) {
    key();
    json::write_string(value, out);
  };
  const auto optional_text = [&](const std::optional<std::string>& value) {
    key();
    write_optional_text(value, out);
  };
  const auto number = [&](double value) {
    key();
    json::write_double(value, out);
  };
  // An absent id is written as null; an id of 0 is written as 0.
  key();
  if (s.id) json::write_integer(*s.id, out);
  else out += "null";
  text(s.manufacturer);
  text(s.name_en);
  optional_text(s.name_de);
  text(s.type);
  text(s.color);
  text(s.color_name_en);
  text(s.color_name_de);
  optional_text(s.color_code);
  key();
  json::write_string_list(s.colors, out);
  number(s.diameter);
  number(s.weight_total);
  number(s.weight_empty);
  number(s.weight_remaining);
  text(s.location);
  key();
  json::write_integer(s.in_stock_spools, out);
  key();
  json::write_integer(s.in_stock_refills, out);
  key();
  if (s.price) json::write_double(*s.price, out);
  else out += "null";
  optional_text(s.purchase_date);
  out += '}';
}

// These instantiations back the extern declarations in the header; any other output type needs its
// own line here.
template void serialize_spool(const Spool&, std::string&);
template void serialize_spool(const Spool&, GrowingText&);

}  // namespace velmora::records
