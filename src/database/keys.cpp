/*
 * Turns texts into keys. Each text is walked as UTF-8 with ICU, where a malformed byte sequence
 * counts as U+FFFD, then lower-cased in the root locale and trimmed of Unicode whitespace.
 * normalize_product_key keeps only ASCII letters, digits, "_" and "-", and folds each run of
 * separators into one "_". slugify_key keeps any letter or digit and "-". variant_key_for prefers
 * a given code and otherwise falls back to a slug, then to "variant". The hash helpers give
 * SHA-256 hex texts, and diameter_text gives a diameter's shortest exact decimal.
 */
#include "database/keys.hpp"

#include <openssl/evp.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <cstdint>

namespace velmora::database {

namespace {

// Calls `visit(code_point, begin, end)` for each character of a UTF-8 text; a malformed byte
// sequence counts as U+FFFD.
template <typename Visit>
void for_each_char(std::string_view text, Visit&& visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT makes c negative on a malformed sequence but still moves i past it, so the loop
    // always ends.
    if (c < 0) c = 0xFFFD;
    visit(c, start, i);
  }
}

void append_utf8(std::string& out, UChar32 c) {
  std::array<uint8_t, 4> buffer{};
  int32_t n = 0;
  UBool error = false;
  // A code point that cannot be encoded sets error and is dropped, not written.
  U8_APPEND(buffer.data(), n, 4, c, error);
  if (!error) out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
}

bool is_whitespace(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

bool is_letter_or_digit(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

bool is_ascii_letter_or_digit(UChar32 c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Full lower-case mapping (one character may become several) with the final-sigma rule; the root
// locale, so no language-specific mappings.
std::string lower_case(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  size_t begin = text.size();
  size_t end = 0;
  for_each_char(text, [&](UChar32 c, int32_t from, int32_t to) {
    if (is_whitespace(c)) return;
    if (begin == text.size()) begin = static_cast<size_t>(from);
    end = static_cast<size_t>(to);
  });
  // With no non-whitespace character, begin never moved, so an empty view at the text's start is
  // returned: "  " gives "".
  if (begin == text.size()) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

std::string normalize_product_key(std::string_view text) {
  const std::string lowered = lower_case(trim_whitespace(text));
  std::string out;
  bool after_separator = false;
  for_each_char(lowered, [&](UChar32 c, int32_t, int32_t) {
    const bool separator = is_whitespace(c) || c == '/' || c == '(' || c == ')' || c == ',' ||
                           c == '.' || c == ':' || c == ';';
    if (separator) {
      // Leading separators are skipped and runs collapse to one "_": " PLA (Silk) " becomes "pla
      // (silk)", then "pla_silk_". Characters that are neither kind, such as "é", vanish without
      // ending a run: "café" gives "caf".
      if (after_separator || out.empty()) return;
      out.push_back('_');
      after_separator = true;
    } else if (is_ascii_letter_or_digit(c) || c == '_' || c == '-') {
      out.push_back(static_cast<char>(c));
      after_separator = false;
    }
  });
  // This strips the "_" a final separator leaves, and any "_" copied from the text at either end.
  // An all-underscore result gives "".
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

std::string dash_spaces(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == ' ') c = '-';
  }
  return out;
}

std::string slugify_key(std::string_view text) {
  const std::string dashed = dash_spaces(lower_case(text));
  std::string out;
  for_each_char(dashed, [&](UChar32 c, int32_t, int32_t) {
    // Unlike normalize_product_key, non-ASCII letters stay: "Grün Matt" gives "grün-matt". Only
    // ASCII spaces became "-"; other whitespace is dropped.
    if (c == '-' || is_letter_or_digit(c)) append_utf8(out, c);
  });
  return out;
}

std::string variant_key_for(std::optional<std::string_view> code, std::string_view fallback) {
  if (code) {
    const auto trimmed = trim_whitespace(*code);
    // The code is only lower-cased with its spaces dashed, never filtered: " RAL 9005 " gives
    // "ral-9005".
    if (!trimmed.empty()) return dash_spaces(lower_case(trimmed));
  }
  std::string slug = slugify_key(fallback);
  if (slug.empty()) return "variant";
  return slug;
}

std::string sha256_hex(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  // SHA-256 gives 32 bytes, so the text has 64 lower-case hex characters.
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

std::string key_collision_suffix(std::string_view text) {
  // The first six hex characters, 24 bits of the digest, e.g. "-" followed by six hex digits.
  return "-" + sha256_hex(text).substr(0, 6);
}

bool hash_changed(std::optional<std::string_view> stored, std::string_view fresh) {
  // A missing stored hash counts as changed.
  return !stored || *stored != fresh;
}

std::string diameter_text(double diameter) {
  // Fixed notation without a precision gives the shortest text that reads back exactly.
  std::array<char, 400> buffer{};
  // The buffer holds the longest fixed text of a finite double, a few hundred digits. 1.75 gives
  // "1.75" and 3.0 gives "3".
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), diameter,
                                    std::chars_format::fixed);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace velmora::database
