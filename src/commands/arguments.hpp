#pragma once
// Decoding of a command's named arguments. Every failure is the full rejection text
// "invalid args `key` for command `name`: reason", and a rejected call never reaches its body.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "records/custom_template.hpp"
#include "records/spool.hpp"

namespace velmora::commands {

template <typename T>
using Decoded = std::expected<T, std::string>;

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

// A JSON string. `expected` names the kind in the reason ("a borrowed string" for greet's name).
Decoded<std::string> decode_text(const Arguments& args, std::string_view key,
                                 std::string_view command, std::string_view expected = "a string");
// A JSON integer from 0 to 2^64 - 1.
Decoded<std::uint64_t> decode_u64(const Arguments& args, std::string_view key,
                                  std::string_view command);
// A JSON integer from -2^63 to 2^63 - 1; a missing key and null both give none.
Decoded<std::optional<std::int64_t>> decode_optional_i64(const Arguments& args,
                                                         std::string_view key,
                                                         std::string_view command);
// A `Spool` in object or array form.
Decoded<records::Spool> decode_spool(const Arguments& args, std::string_view key,
                                     std::string_view command);

// A `CustomTemplate` object.
Decoded<records::CustomTemplate> decode_custom_template(const Arguments& args, std::string_view key,
                                                        std::string_view command);

}  // namespace velmora::commands
