#pragma once
// The program's only entry for the page's named commands.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/app_handle.hpp"
#include "support/json_write.hpp"

namespace velmora::commands {

// The arguments as the shell hands them over: the page's JSON body already parsed (an object of
// named arguments, a repeated key holding its last value), or a raw bytes payload.
using Arguments = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Success with a JSON value, already written as text by the program's JSON writer (records keep
// their fixed key order), or failure with the error text the page receives. The text is framed
// by the transport's envelope in place and handed over as it is.
using Answer = std::expected<json::Text, std::string>;

// Matches `name` against the program's commands, decodes the arguments, runs the body and
// answers. Returns no answer when the name is not one of the program's commands; the caller then
// rejects the call with not_found_text(name).
std::optional<Answer> command_dispatcher(const AppHandle& app, std::string_view name,
                                         const Arguments& args);

// "Command NAME not found": the shell's rejection of a name the dispatcher does not offer.
std::string not_found_text(std::string_view name);

}  // namespace velmora::commands
