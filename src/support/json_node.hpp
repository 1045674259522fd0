#pragma once
// A parsed JSON value that keeps what the sorted DOM loses: the members of an object in text
// order with repeated keys, and where in the text each value ended, so that readers can report
// "duplicate field" and a line and column. Values converted from the DOM carry no position.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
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
  // The items of an array kept from the text, and how many the text holds (a streamed element
  // keeps only what its reader looks at; see for_each_element).
  std::vector<Node> items;
  std::size_t length = 0;
  // String items of a streamed element's array, packed: their texts one after the other and
  // where each ends (a node or a string each would take many times the text). An item that is
  // not a string then stands alone in `items`, and nothing after it is kept.
  std::string texts;
  std::vector<std::uint32_t> text_ends;

  std::string_view text_item(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : text_ends[i - 1];
    return std::string_view(texts).substr(begin, text_ends[i] - begin);
  }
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

// What a record reader looks at in each element of a streamed list: the first `items` items
// of an element that is an array, and the members of an element that is an object whose key
// `key_index` knows (it answers the key's number, below 64 — a larger one aborts —, or none; a
// member is kept until a key repeats: the reader stops there). Of the element's own values it
// sees scalars whole, the texts of an array of texts, and of any other container only its kind
// and where it began. The rest of the text is checked, not kept.
struct ElementShape {
  std::size_t items = 0;
  std::function<std::optional<int>(std::string_view key)> key_index;
};

// Reads a JSON text whose top level is an array, handing its elements to `visit` one at a time,
// each as soon as it ends, so that the list is never held; `visit` answers false to stop. The
// text is read to its end either way, and its errors come first, as a whole-text parse finds
// them: a syntax error anywhere (as parse_text words it), then a top level that is not an array
// ("invalid type: ..., expected a sequence" and the position). Errors of `visit` are the caller's.
std::expected<void, std::string> for_each_element(std::string_view text, const ElementShape& shape,
                                                  const std::function<bool(Node& element)>& visit);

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
