#pragma once
// Catalogue keys: the small pure functions that derive the text keys by which products and colour
// variants are found again start after start, the suffix that makes a taken key unique, the
// SHA-256 fingerprint text and the comparison of a stored fingerprint with a new one.
//
// All of them take and give UTF-8 text, never fail and keep no state.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::database {

// Trimmed, lower-cased, separators folded into single "_", everything but a-z 0-9 _ - dropped,
// underscores at both ends removed. May be empty.
std::string normalize_product_key(std::string_view text);

// Lower-cased, spaces turned into "-", only Unicode letters, digits and "-" kept. Not trimmed.
std::string slugify_key(std::string_view text);

// Every space U+0020 replaced by "-"; nothing else changes.
std::string dash_spaces(std::string_view text);

// The code (trimmed, lower-cased, spaces dashed) when it is not blank, else the slug of the
// fallback, else "variant". Never empty.
std::string variant_key_for(std::optional<std::string_view> code, std::string_view fallback);

// "-" and the first 6 hexadecimal digits of the SHA-256 of `text`.
std::string key_collision_suffix(std::string_view text);

// SHA-256 of the text's bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view text);

// True unless a stored fingerprint is present and identical, byte for byte, to the new one.
bool hash_changed(std::optional<std::string_view> stored, std::string_view fresh);

// The text without Unicode White_Space at either end.
std::string_view trim_whitespace(std::string_view text);

// A diameter as written in catalogue keys and lines: the shortest plain decimal that reads back
// as the same double, never with an exponent, and without a fraction when integral (3.0 -> "3").
std::string diameter_text(double diameter);

}  // namespace velmora::database
