#pragma once
// The program's JSON writer: compact (no spaces, no line breaks), keys in the value's own order,
// floating-point numbers in the shortest form that reads back to the same value with a decimal
// point for whole values (1000.0), non-finite numbers as null, and text that is not valid UTF-8
// written with U+FFFD in place of each bad byte.
//
// Records write themselves straight into text with the pieces below (no JSON tree), into a
// std::string or, for an answer, into its `Text`, which then travels to the page as it is.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/growing_text.hpp"

namespace velmora::json {

template <typename Out>
void write(const nlohmann::ordered_json& value, Out& out);
template <typename Out>
void write(const nlohmann::json& value, Out& out);
std::string to_text(const nlohmann::ordered_json& value);
std::string to_text(const nlohmann::json& value);

// One floating-point number as the writer writes it ("null" when not finite).
std::string format_double(double value);
// A JSON string literal with its quotes.
std::string quote(std::string_view text);

// The same rules, appending to `out` (a std::string or a GrowingText).
template <typename Out>
void write_string(std::string_view text, Out& out);
template <typename Out>
void write_double(double value, Out& out);
template <typename Out>
void write_integer(std::uint64_t value, Out& out);
// A list of texts as a JSON array of strings ("[]" when empty).
template <typename Out>
void write_string_list(const std::vector<std::string>& texts, Out& out);

#define VELMORA_JSON_WRITERS(Out)                                                   \
  extern template void write(const nlohmann::ordered_json&, Out&);                  \
  extern template void write(const nlohmann::json&, Out&);                          \
  extern template void write_string(std::string_view, Out&);                        \
  extern template void write_double(double, Out&);                                  \
  extern template void write_integer(std::uint64_t, Out&);                          \
  extern template void write_string_list(const std::vector<std::string>&, Out&);
VELMORA_JSON_WRITERS(std::string)
VELMORA_JSON_WRITERS(GrowingText)
#undef VELMORA_JSON_WRITERS

// One complete JSON value already written by this writer, in a GrowingText that keeps room in
// front of it: the value is written once, and moved, never parsed, copied or written again, on
// its way to the page; its envelope is written around it in place (object_of). A JSON value
// converts to it by being written.
class Text {
 public:
  Text() : Text(Empty{}) { text_ += "null"; }
  Text(const nlohmann::ordered_json& value) : Text(Empty{}) { write(value, text_); }  // NOLINT
  Text(const nlohmann::json& value) : Text(Empty{}) { write(value, text_); }          // NOLINT
  // A moved-from text is empty.
  Text(Text&& other) noexcept
      : text_(std::move(other.text_)), begin_(std::exchange(other.begin_, 0)),
        fixed_(std::exchange(other.fixed_, {})) {}
  Text& operator=(Text&& other) noexcept {
    text_ = std::move(other.text_);
    begin_ = std::exchange(other.begin_, 0);
    fixed_ = std::exchange(other.fixed_, {});
    return *this;
  }

  // Text the caller wrote with the functions above.
  static Text written(std::string_view text) {
    Text t{Empty{}};
    t.text_ += text;
    return t;
  }
  // A JSON string holding `text`.
  static Text string(std::string_view text) {
    Text t{Empty{}};
    write_string(text, t.text_);
    return t;
  }
  // Nothing yet: the caller writes one JSON value into out().
  static Text empty() { return Text(Empty{}); }
  // A string literal of the program's own, one complete JSON value, used where it lies: it takes
  // no memory, so it is the answer when there is none left to write another.
  static Text fixed(std::string_view literal) noexcept { return Text(Fixed{}, literal); }

  std::string_view str() const { return fixed_.data() ? fixed_ : text_.view().substr(begin_); }
  // str() followed by a NUL, for interfaces that take a C string.
  const char* c_str() const { return fixed_.data() ? fixed_.data() : text_.c_str() + begin_; }
  std::size_t size() const { return str().size(); }
  // Appends to the value's text; the caller leaves it one complete JSON value.
  GrowingText& out() {
    if (fixed_.data()) copy_fixed();
    return text_;
  }

  bool operator==(const Text& other) const { return str() == other.str(); }

 private:
  struct Empty {};
  struct Fixed {};
  // Room for the longest envelope head written in place: {"err":
  static constexpr std::size_t kRoom = 8;
  explicit Text(Empty) { text_.append(kRoom, ' '); }
  Text(Fixed, std::string_view literal) noexcept : begin_(0), fixed_(literal) {}
  // A fixed text becomes one of its own, to be written to.
  void copy_fixed();
  friend Text object_of(std::string_view key, Text value);

  GrowingText text_;
  std::size_t begin_ = kRoom;
  std::string_view fixed_;  // the literal of a fixed text
};

// A JSON array written element by element straight into its Text: a long list is written once,
// whatever the size of its first element.
class ArrayText {
 public:
  ArrayText() : text_(Text::empty()) { text_.out() += '['; }
  // Appends one element; `write` appends the element's text to the GrowingText it is handed.
  template <typename Write>
  void add(Write&& write) {
    if (count_++ > 0) text_.out() += ',';
    write(text_.out());
  }
  Text finish() && {
    text_.out() += ']';
    return std::move(text_);
  }

 private:
  Text text_;
  std::size_t count_ = 0;
};

// {"KEY":VALUE}, written around the value's own text in place.
Text object_of(std::string_view key, Text value);

}  // namespace velmora::json
