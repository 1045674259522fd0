/*
 * Writes values as compact JSON by appending to an output that is either a std::string or a
 * GrowingText; the templates are instantiated for exactly those two types. write_value walks
 * nlohmann trees recursively and hands strings, unsigned integers and floats to write_string,
 * write_integer and write_double. The std::string-returning helpers wrap these same functions.
 * Text::copy_fixed and object_of manage Text's buffer, and object_of writes an object head into
 * the room kept before a value when the head fits.
 */
#include "support/json_write.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "support/utf8.hpp"

namespace velmora::json {

namespace {

// Recursion follows the tree, so nesting depth sets stack depth. Object keys come out in the order
// items() yields them, and every key goes through write_string.
template <typename Json, typename Out>
void write_value(const Json& value, Out& out) {
  using value_t = typename Json::value_t;
  switch (value.type()) {
    case value_t::null:
    // Discarded values are written as null, as are binary values further down, so every tree
    // yields valid JSON.
    case value_t::discarded: out += "null"; return;
    case value_t::boolean: out += value.template get<bool>() ? "true" : "false"; return;
    // Signed integers use std::to_string, while unsigned integers go through write_integer; both
    // give plain decimal digits.
    case value_t::number_integer: out += std::to_string(value.template get<std::int64_t>()); return;
    case value_t::number_unsigned: write_integer(value.template get<std::uint64_t>(), out); return;
    case value_t::number_float: write_double(value.template get<double>(), out); return;
    case value_t::string: write_string(value.template get_ref<const std::string&>(), out); return;
    case value_t::binary: out += "null"; return;
    case value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        write_value(item, out);
      }
      out += ']';
      return;
    }
    case value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        write_string(key, out);
        out += ':';
        write_value(item, out);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

// Escapes as JSON needs them; bytes that are not part of a valid UTF-8 sequence become U+FFFD
// each. Runs of bytes that need nothing are appended at once.
template <typename Out>
void write_string(std::string_view text, Out& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Bytes from run up to the current index are copied in one append when something must be escaped
  // or replaced, or when the loop ends.
  std::size_t run = 0;  // start of the bytes not yet appended
  const auto flush = [&](std::size_t i) {
    if (i > run) out.append(text.data() + run, i - run);
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Printable ASCII other than the quote and the backslash needs no escape and only extends the
    // current run.
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      // A nonzero length means a valid sequence of that many bytes starting at i, which stays in
      // the run unchanged.
      const std::size_t len = utf8::sequence_length(text, i);
      if (len != 0) {
        i += len;
        continue;
      }
      flush(i);
      // The run is flushed first, so the bad byte itself is dropped and the run restarts after it:
      // "a\xFFb" becomes a, U+FFFD, b.
      out += utf8::kReplacement;  // one for each byte
      run = ++i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    // The escaped byte is consumed, and the next run begins just after it.
    run = ++i;
  }
  flush(text.size());
  out += '"';
}

template <typename Out>
void write_integer(std::uint64_t value, Out& out) {
  // The largest uint64 has 20 digits, so 24 bytes always fit and the error code can go unchecked.
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

template <typename Out>
void write_string_list(const std::vector<std::string>& texts, Out& out) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    write_string(texts[i], out);
  }
  out += ']';
}

// The shortest digits that read back to the same value, laid out without an exponent while the
// number stays within 16 digits left of the point or 5 zeros right of it (100000 as 100000.0,
// never 1e+05); beyond that as 1e30 or 1.234e-7.
template <typename Out>
void write_double(double value, Out& out) {
  // NaN and both infinities have no JSON form and become null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  // Scientific format without a precision gives the shortest digits that round-trip, laid out as
  // d.ddde±XX.
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) {
    out += "null";
    return;
  }
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const bool negative = text.front() == '-';
  const std::size_t e = text.find('e');
  // The significant digits without the point: d or d.ddd before the 'e'.
  char digits[32];
  int length = 0;
  // For 1234.5 the library text is "1.2345e+03", which yields the digits "12345" and a length of
  // 5.
  for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
    if (c != '.') digits[length++] = c;
  int exponent = 0;
  // The '+' is skipped because from_chars does not accept a leading plus; a '-' is parsed as the
  // sign of the exponent.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  const std::string_view all(digits, static_cast<std::size_t>(length));

  const int point = exponent + 1;  // digits before the decimal point
  if (negative) out += '-';
  // Whole values get zeros and ".0" appended: 100000 gives "1e+05", digits "1" and point 6, which
  // becomes "100000.0".
  if (point >= length && point <= 16) {
    out += all;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += all.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += all.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += all;
  } else {
    out += all.substr(0, 1);
    if (length > 1) {
      out += '.';
      out += all.substr(1);
    }
    out += 'e';
    if (exponent < 0) out += '-';
    // Only the magnitude goes through write_integer; the minus sign was added just before.
    write_integer(static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent), out);
  }
}

std::string format_double(double value) {
  std::string out;
  write_double(value, out);
  return out;
}

std::string quote(std::string_view text) {
  std::string out;
  write_string(text, out);
  return out;
}

template <typename Out>
void write(const nlohmann::ordered_json& value, Out& out) {
  write_value(value, out);
}
template <typename Out>
void write(const nlohmann::json& value, Out& out) {
  write_value(value, out);
}

#define VELMORA_JSON_WRITERS(Out)                                            \
  template void write(const nlohmann::ordered_json&, Out&);                  \
  template void write(const nlohmann::json&, Out&);                          \
  template void write_string(std::string_view, Out&);                        \
  template void write_double(double, Out&);                                  \
  template void write_integer(std::uint64_t, Out&);                          \
  template void write_string_list(const std::vector<std::string>&, Out&);
VELMORA_JSON_WRITERS(std::string)
VELMORA_JSON_WRITERS(GrowingText)
#undef VELMORA_JSON_WRITERS

std::string to_text(const nlohmann::ordered_json& value) {
  std::string out;
  write_value(value, out);
  return out;
}

std::string to_text(const nlohmann::json& value) {
  std::string out;
  write_value(value, out);
  return out;
}

void Text::copy_fixed() {
  // The new Text owns its buffer, keeps the usual room in front, and holds a copy of the literal.
  // The move then clears fixed_, so later appends go to owned memory.
  Text copy = empty();
  copy.text_ += fixed_;
  *this = std::move(copy);
}

Text object_of(std::string_view key, Text value) {
  std::string head = "{";
  write_string(key, head);
  head += ':';
  // The in-place path needs an owned buffer and enough room before begin_. The head for "err" is 7
  // bytes and fits in 8, but a key such as "result" makes an 11-byte head and falls back to
  // copying. A Text with begin_ at 0, as after a move, always falls back.
  if (!value.fixed_.data() && head.size() <= value.begin_) {
    // The head goes into the room in front of the value: its bytes stay where they are.
    value.begin_ -= head.size();
    // The head overwrites the padding spaces just in front of the value, so the value's own bytes
    // are not moved.
    std::memcpy(value.text_.data() + value.begin_, head.data(), head.size());
    value.text_ += '}';
    return value;
  }
  // The fallback copies the value's text, fixed or not, into a fresh Text.
  Text framed = Text::empty();
  framed.text_ += head;
  framed.text_ += value.str();
  framed.text_ += '}';
  return framed;
}

}  // namespace velmora::json
