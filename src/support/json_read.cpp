/*
 * Turns parsed JSON nodes into typed values, returning either the value or a ReadError that holds
 * a message and a byte position. Each reader checks the node's kind. The numeric readers accept
 * both the signed and the unsigned integer kinds and then check the range. The optional readers
 * map null to an empty optional and otherwise defer to the plain reader. A wrong kind becomes a
 * type_error, and a right kind with an unacceptable value becomes a value_error; both are placed
 * by error_position.
 */
#include "support/json_read.hpp"

#include <limits>

namespace velmora::json {

namespace {

using Kind = Node::Kind;

}  // namespace

std::size_t error_position(const Node& node) {
  // For an array opening at byte 10 and closing at byte 40, the error points at 10; for a number
  // whose text ends at byte 7, it points at 7.
  return node.kind == Kind::Array || node.kind == Kind::Object ? node.begin : node.end;
}

// Used when the node's kind cannot hold the expected value at all, such as a string where a number
// is wanted.
ReadError type_error(const Node& node, std::string_view expected) {
  return {invalid_type(node, expected), error_position(node)};
}

// Used when the kind fits but the value does not, such as a negative integer where an unsigned one
// is wanted.
ReadError value_error(const Node& node, std::string_view expected) {
  return {invalid_value(node, expected), error_position(node)};
}

Read<std::string> read_string(const Node& node, std::string_view expected) {
  // Null is rejected like any other non-string kind; only read_opt_string accepts it.
  if (node.kind != Kind::String) return std::unexpected(type_error(node, expected));
  return node.string;
}

Read<std::optional<std::string>> read_opt_string(const Node& node) {
  // Null is the only non-string kind accepted; any other kind fails through read_string with its
  // default "a string".
  if (node.kind == Kind::Null) return std::optional<std::string>();
  auto text = read_string(node);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

Read<std::uint64_t> read_u64(const Node& node) {
  constexpr std::string_view kExpected = "u64";
  switch (node.kind) {
    case Kind::Unsigned: return node.unsigned_integer;
    case Kind::Integer:
      // A negative signed integer is reported as a bad value, not a bad type: -1 gives a
      // value_error placed at the end of the number.
      if (node.integer < 0) return std::unexpected(value_error(node, kExpected));
      return static_cast<std::uint64_t>(node.integer);
    default: return std::unexpected(type_error(node, kExpected));
  }
}

Read<std::optional<std::uint64_t>> read_opt_u64(const Node& node) {
  if (node.kind == Kind::Null) return std::optional<std::uint64_t>();
  auto value = read_u64(node);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::uint64_t>(*value);
}

Read<std::uint32_t> read_u32(const Node& node) {
  constexpr std::string_view kExpected = "u32";
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  switch (node.kind) {
    case Kind::Unsigned:
      // 4294967296 is one past the limit and fails here; 4294967295 passes.
      if (node.unsigned_integer > kMax) return std::unexpected(value_error(node, kExpected));
      return static_cast<std::uint32_t>(node.unsigned_integer);
    case Kind::Integer:
      // The signed kind needs both ends checked. Casting kMax to int64 is exact, so the comparison
      // has no overflow.
      if (node.integer < 0 || node.integer > static_cast<std::int64_t>(kMax))
        return std::unexpected(value_error(node, kExpected));
      return static_cast<std::uint32_t>(node.integer);
    default: return std::unexpected(type_error(node, kExpected));
  }
}

Read<double> read_f64(const Node& node) {
  switch (node.kind) {
    case Kind::Float: return node.floating;
    // Integers above 2^53 may round to the nearest representable double rather than fail.
    case Kind::Integer: return static_cast<double>(node.integer);
    case Kind::Unsigned: return static_cast<double>(node.unsigned_integer);
    default: return std::unexpected(type_error(node, "f64"));
  }
}

Read<std::optional<double>> read_opt_f64(const Node& node) {
  if (node.kind == Kind::Null) return std::optional<double>();
  auto value = read_f64(node);
  if (!value) return std::unexpected(value.error());
  return std::optional<double>(*value);
}

Read<std::optional<std::int64_t>> read_opt_i64(const Node& node) {
  constexpr std::string_view kExpected = "i64";
  switch (node.kind) {
    case Kind::Null: return std::optional<std::int64_t>();
    case Kind::Integer: return std::optional<std::int64_t>(node.integer);
    case Kind::Unsigned:
      // Unsigned values above 9223372036854775807 cannot be held in int64 and are reported as bad
      // values.
      if (node.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::unexpected(value_error(node, kExpected));
      return std::optional<std::int64_t>(static_cast<std::int64_t>(node.unsigned_integer));
    default: return std::unexpected(type_error(node, kExpected));
  }
}

Read<std::vector<std::string>> read_string_list(const Node& node) {
  if (auto failed = check_string_list(node)) return std::unexpected(std::move(*failed));
  // A streamed element's texts come first, then its items (all texts once checked).
  std::vector<std::string> list;
  // Reserves room for both sources at once, since the list holds the texts first and then the
  // items.
  list.reserve(node.text_ends.size() + node.items.size());
  // Texts are taken by index in order, so the list keeps the texts before the items.
  for (std::size_t i = 0; i < node.text_ends.size(); ++i) list.emplace_back(node.text_item(i));
  for (const Node& item : node.items) list.push_back(item.string);
  return list;
}

std::optional<ReadError> check_string_list(const Node& node) {
  if (node.kind != Kind::Array) return type_error(node, "a sequence");
  for (const Node& item : node.items) {
    // The error is placed at the first offending item itself, not at the array.
    if (item.kind != Kind::String) return type_error(item, "a string");
  }
  // An empty array passes and yields an empty list.
  return std::nullopt;
}

}  // namespace velmora::json
