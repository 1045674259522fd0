#pragma once
// The one UTF-8 decoder of the program: well-formed sequences as Unicode defines them (no
// overlong forms, no surrogates, nothing above U+10FFFF). Each user chooses its own policy for
// what is not well-formed: refusing the text, cutting it there, or replacing it with U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::utf8 {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed sequence that starts at text[i], or 0 when there is none; then
// `bad`, when given, is the length of the maximal ill-formed part there (at least one byte).
std::size_t sequence_length(std::string_view text, std::size_t i, std::size_t* bad = nullptr);

// True when the whole text is well-formed.
bool is_valid(std::string_view text);

// The text with every maximal ill-formed part replaced by one U+FFFD.
std::string lossy(std::string_view text);

// The longest start of the text that is well-formed: the text cut at the first character that
// is not (a sequence broken off at the end included).
std::string_view valid_prefix(std::string_view text);

}  // namespace velmora::utf8
