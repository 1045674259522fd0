#pragma once
// Small decoders for what the page's bridge sends: base64 bodies and URI-encoded header values.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::plugins {

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

// decodeURIComponent: every %XX becomes its byte; a broken escape is an error.
std::expected<std::string, std::string> percent_decode(std::string_view text);

}  // namespace velmora::plugins
