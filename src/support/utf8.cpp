/*
 * Implements the decoder that the header declares. sequence_length checks the one sequence at an
 * offset against the well-formed byte ranges. lossy, valid_prefix and is_valid walk the text with
 * it and differ only in what they do with an ill-formed part. is_valid is built on valid_prefix,
 * so both stop at the same byte.
 */
#include "support/utf8.hpp"

namespace velmora::utf8 {

std::size_t sequence_length(std::string_view text, std::size_t i, std::size_t* bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Only the second byte's range narrows: E0 needs A0..BF (no overlong form), ED 80..9F (no
  // surrogate), F0 90..BF (no overlong form), F4 80..8F (nothing above U+10FFFF).
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    if (bad) *bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    // The size check makes a sequence cut off at the end ill-formed. For a trailing "\xE2\x82",
    // k=2 runs past the end, so bad is 2.
    const bool fits = i + k < text.size() && byte(i + k) >= (k == 1 ? low : 0x80) &&
                      byte(i + k) <= (k == 1 ? high : 0xBF);
    if (!fits) {
      if (bad) *bad = k;
      return 0;
    }
  }
  return length;
}

bool is_valid(std::string_view text) { return valid_prefix(text).size() == text.size(); }

std::string lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0, bad = 0; i < text.size();) {
    const std::size_t length = sequence_length(text, i, &bad);
    if (length == 0) {
      out += kReplacement;
      // bad is at least 1, so the loop always advances, and one maximal ill-formed part gives one
      // U+FFFD.
      i += bad;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string_view valid_prefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = sequence_length(text, i);
    if (length == 0) break;
    i += length;
  }
  return text.substr(0, i);
}

}  // namespace velmora::utf8
