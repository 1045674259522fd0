#include "support/json_node.hpp"

#include <iterator>
#include <utility>

#include "support/file_io.hpp"
#include "support/json_write.hpp"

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

class TreeBuilder {
 public:
  using json = nlohmann::json;

  TreeBuilder(std::string_view text, const std::size_t& consumed) : text_(text), consumed_(consumed) {}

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
    pending_keys_.push_back({std::move(name), consumed_});
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string& last_token, const nlohmann::detail::exception&) {
    error_ = syntax_message(last_token);
    return false;
  }

  std::expected<Node, std::string> result() && {
    if (!error_.empty()) return std::unexpected(error_);
    return std::move(root_);
  }

 private:
  struct PendingKey {
    std::string key;
    std::size_t end;
  };

  std::string syntax_message(const std::string& last_token) const {
    const std::string at = at_position(text_, consumed_);
    if (done_) return "trailing characters" + at;
    if (consumed_ >= text_.size()) return "EOF while parsing a value" + at;
    // The parser's token may end inside a character (or hold bytes that are not UTF-8 at all);
    // the message stays UTF-8.
    return "unexpected `" + std::string(files::valid_utf8_prefix(last_token)) + "`" + at;
  }

  // A number is only known to end when the parser has read the character after it.
  bool number(Node n) {
    std::size_t end = consumed_;
    if (end > 0 && end <= text_.size() && !is_number_char(text_[end - 1])) --end;
    n.begin = n.end = end;
    return attach(std::move(n));
  }
  bool scalar(Node n) {
    n.begin = n.end = consumed_;
    return attach(std::move(n));
  }
  bool open(Node::Kind kind) {
    if (stack_.size() >= kMaxDepth) {
      error_ = "recursion limit exceeded" + at_position(text_, consumed_);
      return false;
    }
    Node n;
    n.kind = kind;
    n.begin = consumed_;
    stack_.push_back(std::move(n));
    if (scratch_.size() < stack_.size()) scratch_.emplace_back();
    return true;
  }
  bool close() {
    Node n = std::move(stack_.back());
    Scratch& children = scratch_[stack_.size() - 1];
    stack_.pop_back();
    n.end = consumed_;
    // One allocation of the final size per container: growing each object's members one by one
    // left the allocator so fragmented that a large list took most of its time in malloc.
    take(n.items, children.items);
    take(n.members, children.members);
    return attach(std::move(n));
  }
  template <typename T>
  static void take(std::vector<T>& to, std::vector<T>& from) {
    to.reserve(from.size());
    std::move(from.begin(), from.end(), std::back_inserter(to));
    from.clear();
  }
  bool attach(Node n) {
    if (stack_.empty()) {
      root_ = std::move(n);
      done_ = true;
      return true;
    }
    Scratch& siblings = scratch_[stack_.size() - 1];
    if (stack_.back().kind == Node::Kind::Array) {
      siblings.items.push_back(std::move(n));
    } else {
      PendingKey k = std::move(pending_keys_.back());
      pending_keys_.pop_back();
      siblings.members.push_back(Member{std::move(k.key), k.end, std::move(n)});
    }
    return true;
  }

  // The children of an open container, gathered in buffers that each depth reuses.
  struct Scratch {
    std::vector<Node> items;
    std::vector<Member> members;
  };

  std::string_view text_;
  const std::size_t& consumed_;
  std::vector<Node> stack_;
  std::vector<Scratch> scratch_;
  std::vector<PendingKey> pending_keys_;
  Node root_;
  bool done_ = false;
  std::string error_;
};

}  // namespace

std::expected<Node, std::string> parse_text(std::string_view text) {
  // The reader does not skip a byte-order mark; the parser would.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("expected value" + at_position(text, 1));
  std::size_t consumed = 0;
  TreeBuilder builder(text, consumed);
  const char* base = text.data();
  CountingIterator first(base, base, &consumed);
  CountingIterator last(base, base + text.size(), &consumed);
  nlohmann::json::sax_parse(first, last, &builder);
  return std::move(builder).result();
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
