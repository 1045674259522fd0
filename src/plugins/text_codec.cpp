/*
 * Decodes what the page bridge sends, base64 request bodies and URI-escaped header values, each
 * failing with a message instead of guessing.
 */
#include "plugins/text_codec.hpp"

#include "support/utf8.hpp"

namespace velmora::plugins {

namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::vector<std::uint8_t> out;
  // All trailing '=' were dropped above, so an '=' anywhere else is an invalid character.
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = base64_value(c);
    if (v < 0) return std::unexpected(std::string("invalid base64 body"));
    // acc may wrap, but only its low bits, which have not yet been emitted, are ever read.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // Two or four leftover bits end a valid text; six mean one lone character, e.g. "TWFuT", which
  // cannot form a byte.
  if (bits >= 6) return std::unexpected(std::string("invalid base64 body"));
  return out;
}

std::expected<std::string, std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two characters must follow the '%': "a%4" is refused.
    if (i + 2 >= text.size())
      return std::unexpected("malformed URI sequence in " + std::string(text));
    int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::unexpected("malformed URI sequence in " + std::string(text));
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // The escaped bytes must form UTF-8, so a lone "%C3" fails.
  if (!utf8::is_valid(out)) return std::unexpected("malformed URI sequence in " + std::string(text));
  return out;
}

}  // namespace velmora::plugins
