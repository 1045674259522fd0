#include "database/initial_filaments/seed_file.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace velmora::database {

namespace {

// A byte iterator that remembers how far the JSON reader has read, so that the handler's own
// errors (missing key, wrong type) can name a line and a column too.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, const char* base, std::size_t* consumed)
      : at_(at), base_(base), consumed_(consumed) {}

  reference operator*() const {
    *consumed_ = static_cast<std::size_t>(at_ - base_) + 1;
    return *at_;
  }
  CountingIterator& operator++() {
    ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    auto copy = *this;
    ++at_;
    return copy;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char* base_ = nullptr;
  std::size_t* consumed_ = nullptr;
};

enum class FieldKind { Text, TextList, Float, Integer };

struct Field {
  const char* key;
  FieldKind kind;
  bool required;
};

// In record order (the order of the array form).
constexpr std::array<Field, 12> kFields{{
    {"manufacturer", FieldKind::Text, true},
    {"product_key", FieldKind::Text, false},
    {"variant_key", FieldKind::Text, false},
    {"color_name_en", FieldKind::Text, true},
    {"color_name_de", FieldKind::Text, true},
    {"color_hex", FieldKind::Text, true},
    {"color_code", FieldKind::Text, false},
    {"colors", FieldKind::TextList, false},
    {"material", FieldKind::Text, true},
    {"diameter", FieldKind::Float, true},
    {"empty_weight", FieldKind::Integer, true},
    {"initial_weight", FieldKind::Integer, true},
}};

constexpr const char* kRecordExpectation = "struct TemplateData";
constexpr const char* kArrayExpectation = "struct TemplateData with 12 elements";

const char* expectation(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text: return "a string";
    case FieldKind::TextList: return "a sequence";
    case FieldKind::Float: return "f64";
    case FieldKind::Integer: return "i64";
  }
  return "";
}

// What a JSON value is, for error texts.
struct Value {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Sequence, Map };
  Value(Kind k) : kind(k) {}  // NOLINT: implicit, so a bare kind describes a value
  Kind kind;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double number = 0.0;
  std::string text;  // a string's content, or a float's text as written
  bool flag = false;

  std::string describe() const {
    switch (kind) {
      case Kind::Null: return "null";
      case Kind::Boolean: return std::string("boolean `") + (flag ? "true" : "false") + "`";
      case Kind::Integer: return "integer `" + std::to_string(integer) + "`";
      case Kind::Unsigned: return "integer `" + std::to_string(unsigned_integer) + "`";
      case Kind::Float: return "floating point `" + text + "`";
      case Kind::String: return "string " + nlohmann::json(text).dump();
      case Kind::Sequence: return "sequence";
      case Kind::Map: return "map";
    }
    return "";
  }
};

class SeedHandler {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  explicit SeedHandler(std::string_view text, const std::size_t* consumed)
      : text_(text), consumed_(consumed) {}

  bool null() { return scalar({Value::Kind::Null}); }
  bool boolean(bool value) {
    Value v{Value::Kind::Boolean};
    v.flag = value;
    return scalar(std::move(v));
  }
  bool number_integer(number_integer_t value) {
    Value v{Value::Kind::Integer};
    v.integer = value;
    return scalar(std::move(v));
  }
  bool number_unsigned(number_unsigned_t value) {
    Value v{Value::Kind::Unsigned};
    v.unsigned_integer = value;
    return scalar(std::move(v));
  }
  bool number_float(number_float_t value, const string_t& written) {
    Value v{Value::Kind::Float};
    v.number = value;
    v.text = written;
    return scalar(std::move(v));
  }
  bool string(string_t& value) {
    Value v{Value::Kind::String};
    v.text = std::move(value);
    return scalar(std::move(v));
  }
  bool binary(binary_t&) { return fail("unexpected binary value"); }

  bool start_object(std::size_t) { return open(Value::Kind::Map); }
  bool start_array(std::size_t) { return open(Value::Kind::Sequence); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    if (frames_.back().kind == FrameKind::Skip) return true;
    // In a record object.
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (name == kFields[i].key) {
        if (seen_[i]) return fail(std::string("duplicate field `") + kFields[i].key + "`");
        seen_[i] = true;
        pending_ = i;
        return true;
      }
    }
    pending_.reset();  // an unknown key: its value is skipped
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // The reader's message without its own "[json.exception...] parse error at ...: " prefix.
    std::string message = e.what();
    if (const auto colon = message.find(": "); colon != std::string::npos) {
      message = message.substr(colon + 2);
    }
    error_ = with_position(message, position);
    return false;
  }

  std::vector<TemplateData> take_records() { return std::move(records_); }
  const std::string& error() const { return error_; }

 private:
  enum class FrameKind { Top, RecordObject, RecordArray, Colors, Skip };
  struct Frame {
    FrameKind kind;
    std::size_t count = 0;  // elements seen (record array) or nesting depth (skip)
  };

  std::string with_position(const std::string& message, std::size_t consumed) const {
    const auto at = text_position(text_, consumed);
    return message + " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
  }

  bool fail(const std::string& message) {
    error_ = with_position(message, *consumed_);
    return false;
  }

  bool type_error(const Value& value, const char* expected) {
    return fail("invalid type: " + value.describe() + ", expected " + expected);
  }

  // Which field the next value belongs to; nullopt when it is to be skipped.
  std::optional<std::size_t> target_field() {
    auto& frame = frames_.back();
    if (frame.kind == FrameKind::RecordArray) {
      const std::size_t index = frame.count++;
      if (index < kFields.size()) return index;
      return std::nullopt;
    }
    auto field = pending_;
    pending_.reset();
    return field;
  }

  bool scalar(Value value) {
    if (frames_.empty()) return type_error(value, "a sequence");
    auto& frame = frames_.back();
    switch (frame.kind) {
      case FrameKind::Skip: return true;
      case FrameKind::Top: return type_error(value, kRecordExpectation);
      case FrameKind::Colors:
        if (value.kind != Value::Kind::String) return type_error(value, "a string");
        current_.colors.push_back(std::move(value.text));
        return true;
      case FrameKind::RecordObject:
      case FrameKind::RecordArray: {
        const auto field = target_field();
        if (!field) return true;
        return assign(*field, std::move(value));
      }
    }
    return true;
  }

  bool assign(std::size_t field, Value value) {
    const auto kind = kFields[field].kind;
    switch (kind) {
      case FieldKind::Text: {
        if (value.kind != Value::Kind::String) return type_error(value, expectation(kind));
        text_field(field) = std::move(value.text);
        return true;
      }
      case FieldKind::TextList: return type_error(value, expectation(kind));
      case FieldKind::Float: {
        double number = 0.0;
        if (value.kind == Value::Kind::Integer) {
          number = static_cast<double>(value.integer);
        } else if (value.kind == Value::Kind::Unsigned) {
          number = static_cast<double>(value.unsigned_integer);
        } else if (value.kind == Value::Kind::Float) {
          if (!std::isfinite(value.number)) return fail("number out of range");
          number = value.number;
        } else {
          return type_error(value, expectation(kind));
        }
        current_.diameter = number;
        return true;
      }
      case FieldKind::Integer: {
        std::int64_t number = 0;
        if (value.kind == Value::Kind::Integer) {
          number = value.integer;
        } else if (value.kind == Value::Kind::Unsigned) {
          if (value.unsigned_integer >
              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return fail("invalid value: " + value.describe() + ", expected i64");
          }
          number = static_cast<std::int64_t>(value.unsigned_integer);
        } else if (value.kind == Value::Kind::Float &&
                   value.text.find_first_of(".eE") == std::string::npos) {
          // An integer beyond 64 bits reaches us as a float.
          return fail("invalid value: integer `" + value.text + "`, expected i64");
        } else {
          return type_error(value, expectation(kind));
        }
        (field == 10 ? current_.empty_weight : current_.initial_weight) = number;
        return true;
      }
    }
    return true;
  }

  std::string& text_field(std::size_t field) {
    switch (field) {
      case 0: return current_.manufacturer;
      case 1: return current_.product_key;
      case 2: return current_.variant_key;
      case 3: return current_.color_name_en;
      case 4: return current_.color_name_de;
      case 5: return current_.color_hex;
      case 6: return current_.color_code;
      default: return current_.material;
    }
  }

  void begin_record(FrameKind kind) {
    current_ = TemplateData{};
    seen_.fill(false);
    pending_.reset();
    frames_.push_back({kind});
  }

  bool open(Value::Kind container) {
    if (frames_.empty()) {
      if (container != Value::Kind::Sequence) return type_error({container}, "a sequence");
      frames_.push_back({FrameKind::Top});
      return true;
    }
    auto& frame = frames_.back();
    switch (frame.kind) {
      case FrameKind::Skip: ++frame.count; return true;
      case FrameKind::Top:
        begin_record(container == Value::Kind::Map ? FrameKind::RecordObject
                                                   : FrameKind::RecordArray);
        return true;
      case FrameKind::Colors: return type_error({container}, "a string");
      case FrameKind::RecordObject:
      case FrameKind::RecordArray: {
        const auto field = target_field();
        if (!field) {
          frames_.push_back({FrameKind::Skip, 1});
          return true;
        }
        const auto kind = kFields[*field].kind;
        if (kind != FieldKind::TextList || container != Value::Kind::Sequence) {
          return type_error({container}, expectation(kind));
        }
        frames_.push_back({FrameKind::Colors});
        return true;
      }
    }
    return true;
  }

  bool close() {
    auto& frame = frames_.back();
    switch (frame.kind) {
      case FrameKind::Skip:
        if (--frame.count == 0) frames_.pop_back();
        return true;
      case FrameKind::Colors: frames_.pop_back(); return true;
      case FrameKind::Top: frames_.pop_back(); return true;
      case FrameKind::RecordArray:
        if (frame.count != kFields.size()) {
          return fail("invalid length " + std::to_string(frame.count) + ", expected " +
                      kArrayExpectation);
        }
        frames_.pop_back();
        records_.push_back(std::move(current_));
        return true;
      case FrameKind::RecordObject:
        for (std::size_t i = 0; i < kFields.size(); ++i) {
          if (kFields[i].required && !seen_[i]) {
            return fail(std::string("missing field `") + kFields[i].key + "`");
          }
        }
        frames_.pop_back();
        records_.push_back(std::move(current_));
        return true;
    }
    return true;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  std::vector<Frame> frames_;
  TemplateData current_;
  std::array<bool, kFields.size()> seen_{};
  std::optional<std::size_t> pending_;
  std::vector<TemplateData> records_;
  std::string error_;
};

}  // namespace

TextPosition text_position(std::string_view text, std::size_t consumed) {
  if (consumed > text.size()) consumed = text.size();
  TextPosition at;
  for (std::size_t i = 0; i < consumed; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool last = i + 1 == consumed;
    if (byte == '\n') {
      if (last) break;  // a line feed belongs to the line it ends
      ++at.line;
      at.column = 0;
    } else if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    } else if ((byte & 0xC0) != 0x80) {
      ++at.column;  // a continuation byte belongs to the character before it
    }
  }
  return at;
}

std::expected<std::vector<TemplateData>, std::string> parse_seed_file(std::string_view text) {
  // The reader would skip a byte-order mark silently; a seed file must not have one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected("byte-order mark is not allowed at line 1 column 1");
  }
  std::size_t consumed = 0;
  SeedHandler handler(text, &consumed);
  const char* base = text.data();
  const CountingIterator first(base, base, &consumed);
  const CountingIterator last(base + text.size(), base, &consumed);
  const bool ok =
      nlohmann::json::sax_parse(first, last, &handler, nlohmann::json::input_format_t::json,
                                /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return std::unexpected(handler.error());
  return handler.take_records();
}

}  // namespace velmora::database
