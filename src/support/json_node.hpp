#pragma once
// A parsed JSON value that keeps what the sorted DOM loses: the members of an object in text
// order with repeated keys, and where in the text each value ended, so that readers can report
// "duplicate field" and a line and column. Values converted from the DOM carry no position.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::json {

struct Member;

struct Node {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0.0;
  std::string string;
  std::vector<Node> items;
  std::vector<Member> members;
  // Bytes of the text consumed when the value began (containers: after "{" or "[") and when it
  // ended; both 0 for values that did not come from text.
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct Member {
  std::string key;
  std::size_t key_end = 0;  // bytes consumed after the key's closing quote
  Node value;
};

// Nodes are freed recursively, so nesting is bounded: text nested deeper is an error, and the
// contents of containers deeper in a parsed value are not kept (no reader looks that far down).
inline constexpr std::size_t kMaxDepth = 128;

// Parses one JSON document; only white space may follow it. A byte-order mark is not skipped.
// The error text ends with " at line L column C".
std::expected<Node, std::string> parse_text(std::string_view text);

// The same value as a node (object members in the DOM's sorted key order).
Node from_value(const nlohmann::json& value);

// What was found, as the reading errors tell it: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Node& node);

// "invalid type: <found>, expected <expected>" and "invalid value: ...".
std::string invalid_type(const Node& node, std::string_view expected);
std::string invalid_value(const Node& node, std::string_view expected);

struct TextPosition {
  std::size_t line = 1;    // 1-based
  std::size_t column = 0;  // characters (not bytes) of the line consumed so far
};

// Line and column once `consumed` bytes of `text` have been read; "\r\n" and "\n" end a line.
TextPosition position_after(std::string_view text, std::size_t consumed);
// " at line L column C"
std::string at_position(std::string_view text, std::size_t consumed);

}  // namespace velmora::json
