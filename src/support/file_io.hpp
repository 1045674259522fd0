#pragma once
// Small file-system helpers whose failures read like the operating system's own messages.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velmora::files {

// "No such file or directory (os error 2)".
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& code);

// True when the whole text is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view text);

// The text with every ill-formed part replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// Removes one file (never a folder, not even an empty one); the error is empty on success.
std::error_code remove_file(const std::filesystem::path& path);

// The whole file as UTF-8 text; a folder, an unreadable file or bytes that are not UTF-8 fail.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

}  // namespace velmora::files
