#pragma once
// The program's JSON writer: compact (no spaces, no line breaks), keys in the value's own order,
// floating-point numbers in the shortest form that reads back to the same value with a decimal
// point for whole values (1000.0), non-finite numbers as null, and text that is not valid UTF-8
// written with U+FFFD in place of each bad byte.
//
// Records write themselves straight into text with the pieces below (no JSON tree); an answer
// then travels as `Text` and is embedded into its envelope as it is.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::json {

void write(const nlohmann::ordered_json& value, std::string& out);
void write(const nlohmann::json& value, std::string& out);
std::string to_text(const nlohmann::ordered_json& value);
std::string to_text(const nlohmann::json& value);

// One floating-point number as the writer writes it ("null" when not finite).
std::string format_double(double value);
// A JSON string literal with its quotes.
std::string quote(std::string_view text);

// The same rules, appending to `out`.
void write_string(std::string_view text, std::string& out);
void write_double(double value, std::string& out);
void write_integer(std::uint64_t value, std::string& out);
// A list of texts as a JSON array of strings ("[]" when empty).
void write_string_list(const std::vector<std::string>& texts, std::string& out);

// One complete JSON value already written by this writer. It is moved, never parsed or written
// again, on its way to the page; a JSON value converts to it by being written.
class Text {
 public:
  Text() : text_("null") {}  // null
  Text(const nlohmann::ordered_json& value) : text_(to_text(value)) {}  // NOLINT: by design
  Text(const nlohmann::json& value) : text_(to_text(value)) {}          // NOLINT: by design

  // Text the caller wrote with the functions above.
  static Text written(std::string text) { return Text(std::move(text), 0); }
  // A JSON string holding `text`.
  static Text string(std::string_view text) { return Text(quote(text), 0); }

  const std::string& str() const { return text_; }
  // Hands the text over; the Text is left empty.
  std::string take() && { return std::move(text_); }

  bool operator==(const Text&) const = default;

 private:
  Text(std::string text, int) : text_(std::move(text)) {}
  std::string text_;
};

// A JSON array written element by element into blocks of a fixed size and joined once at the
// end: a long list is never regrown and copied while it grows, whatever the size of its first
// element. The blocks are mapped pages of their own, handed back to the system one by one as
// they are joined, so the list peaks at about its finished size.
class ArrayText {
 public:
  ArrayText() = default;
  ArrayText(const ArrayText&) = delete;
  ArrayText& operator=(const ArrayText&) = delete;
  ~ArrayText();

  // Appends one element; `write` appends the element's text to the string it is handed.
  template <typename Write>
  void add(Write&& write) {
    element_.clear();
    if (count_++ > 0) element_ += ',';
    write(element_);
    append(element_);
    if (element_.capacity() > kKeptElementBytes) std::string().swap(element_);  // a rare long one
  }
  // The whole array, with room for its envelope ({"ok":...}) so that it is not copied again.
  std::string finish() &&;

 private:
  static constexpr std::size_t kKeptElementBytes = std::size_t{64} << 10;
  struct Block {
    char* data;
    std::size_t size;
  };
  void append(std::string_view piece);
  std::vector<Block> blocks_;
  std::string element_;  // reused from element to element
  std::size_t count_ = 0;
  std::size_t size_ = 0;
};

// {"KEY":VALUE}, written around the value's own text in place.
std::string object_of(std::string_view key, Text value);

}  // namespace velmora::json
