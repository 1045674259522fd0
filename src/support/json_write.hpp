#pragma once
// The program's JSON writer: compact (no spaces, no line breaks), keys in the value's own order,
// floating-point numbers in the shortest form that reads back to the same value with a decimal
// point for whole values (1000.0), non-finite numbers as null, and text that is not valid UTF-8
// written with U+FFFD in place of the bad bytes.
#include <string>

#include <nlohmann/json.hpp>

namespace velmora::json {

void write(const nlohmann::ordered_json& value, std::string& out);
std::string to_text(const nlohmann::ordered_json& value);
std::string to_text(const nlohmann::json& value);

// One floating-point number as the writer writes it ("null" when not finite).
std::string format_double(double value);
// A JSON string literal with its quotes.
std::string quote(std::string_view text);

}  // namespace velmora::json
