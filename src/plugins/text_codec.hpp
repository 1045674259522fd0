#pragma once
// Small decoders for what the page's bridge sends: base64 bodies and URI-encoded header values.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "support/utf8.hpp"

namespace velmora::plugins {

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

// decodeURIComponent: every %XX becomes its byte; a broken escape is an error.
std::expected<std::string, std::string> percent_decode(std::string_view text);

// Whether the bytes are well-formed UTF-8.
inline bool is_valid_utf8(std::string_view text) { return utf8::is_valid(text); }

}  // namespace velmora::plugins
