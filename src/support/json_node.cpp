#include "support/json_node.hpp"

#include <cstdlib>
#include <iterator>
#include <utility>

#include "support/json_write.hpp"
#include "support/utf8.hpp"

namespace velmora::json {

namespace {

// A character iterator that records how many bytes the parser has taken from the text, so the
// SAX handler knows where each event happened.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* base, const char* at, std::size_t* consumed)
      : base_(base), at_(at), consumed_(consumed) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *consumed_ = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* base_;
  const char* at_;
  std::size_t* consumed_;
};

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Builds nodes from the parser's events. Parsing a whole text keeps every value; streaming a list
// hands each element of the top-level array to the visitor as it ends and keeps of it only what
// the element shape names (see for_each_element).
class TreeBuilder {
 public:
  using json = nlohmann::json;

  TreeBuilder(std::string_view text, const std::size_t& consumed, const ElementShape* shape = nullptr,
              const std::function<bool(Node&)>* visit = nullptr)
      : text_(text), consumed_(consumed), shape_(shape), visit_(visit) {}

  bool null() { return scalar(Node{}); }
  bool boolean(bool value) {
    Node n;
    n.kind = Node::Kind::Boolean;
    n.boolean = value;
    return scalar(std::move(n));
  }
  bool number_integer(json::number_integer_t value) {
    Node n;
    n.kind = Node::Kind::Integer;
    n.integer = value;
    return number(std::move(n));
  }
  bool number_unsigned(json::number_unsigned_t value) {
    Node n;
    n.kind = Node::Kind::Unsigned;
    n.unsigned_integer = value;
    return number(std::move(n));
  }
  bool number_float(json::number_float_t value, const json::string_t&) {
    Node n;
    n.kind = Node::Kind::Float;
    n.floating = value;
    return number(std::move(n));
  }
  bool string(json::string_t& value) {
    Node n;
    n.kind = Node::Kind::String;
    n.string = std::move(value);
    return scalar(std::move(n));
  }
  bool binary(json::binary_t&) { return scalar(Node{}); }
  bool start_object(std::size_t) { return open(Node::Kind::Object); }
  bool start_array(std::size_t) { return open(Node::Kind::Array); }
  bool key(json::string_t& name) {
    Frame& frame = stack_.back();
    frame.key_end = consumed_;
    frame.key_kept = frame.keep && keeps_member(frame, name);
    frame.key = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string& last_token, const nlohmann::detail::exception&) {
    error_ = syntax_message(last_token);
    return false;
  }

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  Node& root() { return root_; }

 private:
  // An open container: its node (children gathered in `scratch_` meanwhile) and what of it is kept.
  struct Frame {
    Node node;
    bool attach = true;  // handed to its parent (or the visitor) when it ends
    bool keep = true;    // its children may be kept
    bool full = false;   // no further child is kept
    std::string key;     // the member whose value is being read
    std::size_t key_end = 0;
    bool key_kept = true;
    std::uint64_t kept_keys = 0;  // of a streamed element that is an object, by their numbers
  };

  bool streaming() const { return shape_ != nullptr; }
  // 0 for the top level, 1 for an element of the list, 2 for an element's value.
  std::size_t level_of(const Frame& frame) const {
    return static_cast<std::size_t>(&frame - stack_.data());
  }

  bool keeps_member(Frame& frame, const std::string& name) {
    if (!streaming()) return true;
    if (level_of(frame) != 1 || frame.full) return false;
    const auto index = shape_->key_index(name);
    if (!index) return false;
    // The kept keys are one bit each in a 64-bit mask: a shape with more keys is a fault of its
    // reader, found by its first test; reading on would confuse two keys.
    if (*index < 0 || *index >= 64) std::abort();
    const std::uint64_t bit = std::uint64_t{1} << *index;
    if (frame.kept_keys & bit) frame.full = true;  // the repeated key is kept: its reader stops there
    frame.kept_keys |= bit;
    return true;
  }

  // Whether the child now arriving in `parent` is kept.
  bool accepts(Frame& parent, bool is_string) {
    if (!parent.keep) return false;
    if (!streaming()) return true;
    if (parent.node.kind == Node::Kind::Object) return parent.key_kept;
    switch (level_of(parent)) {
      case 0: return !stopped_;
      case 1: return parent.node.length < shape_->items;
      default:
        if (parent.full) return false;
        if (!is_string) parent.full = true;
        return true;
    }
  }

  std::string syntax_message(const std::string& last_token) const {
    const std::string at = at_position(text_, consumed_);
    if (done_) return "trailing characters" + at;
    if (consumed_ >= text_.size()) return "EOF while parsing a value" + at;
    // The parser's token may end inside a character (or hold bytes that are not UTF-8 at all);
    // the message stays UTF-8.
    return "unexpected `" + std::string(utf8::valid_prefix(last_token)) + "`" + at;
  }

  // A number is only known to end when the parser has read the character after it.
  bool number(Node n) {
    std::size_t end = consumed_;
    if (end > 0 && end <= text_.size() && !is_number_char(text_[end - 1])) --end;
    n.begin = n.end = end;
    return arrive(std::move(n));
  }
  bool scalar(Node n) {
    n.begin = n.end = consumed_;
    return arrive(std::move(n));
  }
  bool arrive(Node n) {
    if (stack_.empty()) {
      root_ = std::move(n);
      done_ = true;
      return true;
    }
    Frame& parent = stack_.back();
    if (accepts(parent, n.kind == Node::Kind::String)) attach(parent, std::move(n));
    else ++parent.node.length;
    return true;
  }
  bool open(Node::Kind kind) {
    if (stack_.size() >= kMaxDepth) {
      error_ = "recursion limit exceeded" + at_position(text_, consumed_);
      return false;
    }
    Frame frame;
    frame.node.kind = kind;
    frame.node.begin = consumed_;
    if (!stack_.empty()) frame.attach = accepts(stack_.back(), false);
    if (streaming()) {
      // The top level keeps the elements of an array, an element all its values, an element's
      // value the texts of an array; nothing deeper is kept.
      const std::size_t level = stack_.size();
      const bool array = kind == Node::Kind::Array;
      frame.keep = frame.attach && (level == 1 || (array && (level == 0 || level == 2)));
    }
    stack_.push_back(std::move(frame));
    if (scratch_.size() < stack_.size()) scratch_.emplace_back();
    return true;
  }
  bool close() {
    Frame frame = std::move(stack_.back());
    Scratch& children = scratch_[stack_.size() - 1];
    stack_.pop_back();
    Node n = std::move(frame.node);
    n.end = consumed_;
    // One allocation of the final size per container: growing each object's members one by one
    // left the allocator so fragmented that a large list took most of its time in malloc.
    take(n.items, children.items);
    take(n.members, children.members);
    if (stack_.empty()) {
      root_ = std::move(n);
      done_ = true;
      return true;
    }
    Frame& parent = stack_.back();
    if (frame.attach) attach(parent, std::move(n));
    else ++parent.node.length;
    return true;
  }
  template <typename T>
  static void take(std::vector<T>& to, std::vector<T>& from) {
    to.reserve(from.size());
    std::move(from.begin(), from.end(), std::back_inserter(to));
    from.clear();
  }
  void attach(Frame& parent, Node n) {
    ++parent.node.length;
    if (streaming() && stack_.size() == 1) {
      // An element of the streamed list: handed over, never kept.
      if (!stopped_) stopped_ = !(*visit_)(n);
      return;
    }
    Scratch& siblings = scratch_[stack_.size() - 1];
    if (parent.node.kind == Node::Kind::Object) {
      siblings.members.push_back(Member{std::move(parent.key), parent.key_end, std::move(n)});
    } else if (streaming() && n.kind == Node::Kind::String && level_of(parent) == 2) {
      parent.node.texts += n.string;
      parent.node.text_ends.push_back(static_cast<std::uint32_t>(parent.node.texts.size()));
    } else {
      siblings.items.push_back(std::move(n));
    }
  }

  // The children of an open container, gathered in buffers that each depth reuses.
  struct Scratch {
    std::vector<Node> items;
    std::vector<Member> members;
  };

  std::string_view text_;
  const std::size_t& consumed_;
  const ElementShape* shape_;
  const std::function<bool(Node&)>* visit_;
  std::vector<Frame> stack_;
  std::vector<Scratch> scratch_;
  Node root_;
  bool done_ = false;
  bool stopped_ = false;  // the visitor wants no further elements
  std::string error_;
};

// Runs the parser over the text, counting the bytes it takes so that events know where they are.
void run_parser(std::string_view text, std::size_t& consumed, TreeBuilder& builder) {
  const char* base = text.data();
  CountingIterator first(base, base, &consumed);
  CountingIterator last(base, base + text.size(), &consumed);
  nlohmann::json::sax_parse(first, last, &builder);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::expected<Node, std::string> parse_text(std::string_view text) {
  // The reader does not skip a byte-order mark; the parser would.
  if (text.starts_with(kByteOrderMark)) return std::unexpected("expected value" + at_position(text, 1));
  std::size_t consumed = 0;
  TreeBuilder builder(text, consumed);
  run_parser(text, consumed, builder);
  if (builder.failed()) return std::unexpected(builder.error());
  return std::move(builder.root());
}

std::expected<void, std::string> for_each_element(std::string_view text, const ElementShape& shape,
                                                  const std::function<bool(Node&)>& visit) {
  if (text.starts_with(kByteOrderMark)) return std::unexpected("expected value" + at_position(text, 1));
  std::size_t consumed = 0;
  TreeBuilder builder(text, consumed, &shape, &visit);
  run_parser(text, consumed, builder);
  if (builder.failed()) return std::unexpected(builder.error());
  const Node& root = builder.root();
  if (root.kind != Node::Kind::Array) {
    const std::size_t at = root.kind == Node::Kind::Object ? root.begin : root.end;
    return std::unexpected(invalid_type(root, "a sequence") + at_position(text, at));
  }
  return {};
}

namespace {

Node from_value_at(const nlohmann::json& value, std::size_t depth) {
  using value_t = nlohmann::json::value_t;
  Node n;
  switch (value.type()) {
    case value_t::null:
    case value_t::discarded:
    case value_t::binary: break;
    case value_t::boolean:
      n.kind = Node::Kind::Boolean;
      n.boolean = value.get<bool>();
      break;
    case value_t::number_integer:
      n.kind = Node::Kind::Integer;
      n.integer = value.get<std::int64_t>();
      break;
    case value_t::number_unsigned:
      n.kind = Node::Kind::Unsigned;
      n.unsigned_integer = value.get<std::uint64_t>();
      break;
    case value_t::number_float:
      n.kind = Node::Kind::Float;
      n.floating = value.get<double>();
      break;
    case value_t::string:
      n.kind = Node::Kind::String;
      n.string = value.get_ref<const std::string&>();
      break;
    case value_t::array:
      n.kind = Node::Kind::Array;
      if (depth < kMaxDepth)
        for (const auto& item : value) n.items.push_back(from_value_at(item, depth + 1));
      n.length = value.size();
      break;
    case value_t::object:
      n.kind = Node::Kind::Object;
      if (depth < kMaxDepth)
        for (const auto& [key, item] : value.items())
          n.members.push_back(Member{key, 0, from_value_at(item, depth + 1)});
      break;
  }
  return n;
}

}  // namespace

Node from_value(const nlohmann::json& value) { return from_value_at(value, 1); }

std::string describe(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Boolean: return node.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Integer: return "integer `" + std::to_string(node.integer) + "`";
    case Node::Kind::Unsigned: return "integer `" + std::to_string(node.unsigned_integer) + "`";
    case Node::Kind::Float: return "floating point `" + format_double(node.floating) + "`";
    case Node::Kind::String: return "string " + quote(node.string);
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
  }
  return "null";
}

std::string invalid_type(const Node& node, std::string_view expected) {
  return "invalid type: " + describe(node) + ", expected " + std::string(expected);
}

std::string invalid_value(const Node& node, std::string_view expected) {
  return "invalid value: " + describe(node) + ", expected " + std::string(expected);
}

TextPosition position_after(std::string_view text, std::size_t consumed) {
  TextPosition pos;
  const std::size_t n = consumed < text.size() ? consumed : text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++pos.line;
      pos.column = 0;
    } else if ((c & 0xC0) != 0x80) {
      ++pos.column;  // count characters: skip UTF-8 continuation bytes
    }
  }
  return pos;
}

std::string at_position(std::string_view text, std::size_t consumed) {
  const auto pos = position_after(text, consumed);
  return " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

}  // namespace velmora::json
