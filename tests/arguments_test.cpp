/*
 * Tests the command argument decoders. Each takes the call's JSON arguments or a bytes payload, a
 * key and a command name. It returns the value, or an error that starts as kFrame shows and ends
 * with the reason.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/arguments.hpp"

using velmora::commands::decode_optional_i64;
using velmora::commands::decode_text;
using velmora::commands::decode_u64;
using nlohmann::json;

namespace {

// The prefix of every error for the key limit of search_custom_templates.
constexpr const char* kFrame = "invalid args `limit` for command `search_custom_templates`: ";

TEST(Arguments, OptionalI64) {
  const auto decode = [](const json& args) {
    return decode_optional_i64(args, "limit", "search_custom_templates");
  };
  // A missing key and an explicit null both give nullopt.
  EXPECT_EQ(*decode(json::object()), std::nullopt);
  EXPECT_EQ(*decode(json{{"limit", nullptr}}), std::nullopt);
  EXPECT_EQ(*decode(json{{"limit", 3}}), 3);
  EXPECT_EQ(*decode(json::parse(R"({"limit":-9223372036854775808})")), INT64_MIN);
  EXPECT_EQ(*decode(json::parse(R"({"limit":9223372036854775807})")), INT64_MAX);
  // One past INT64_MAX is a value error reported as an integer, while a float, a string and an
  // array are type errors.
  const std::pair<const char*, std::string> rejected[] = {
      {R"({"limit":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"limit":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"limit":"1"})", "invalid type: string \"1\", expected i64"},
      {R"({"limit":[]})", "invalid type: sequence, expected i64"},
  };
  for (const auto& [args, reason] : rejected) EXPECT_EQ(decode(json::parse(args)).error(), kFrame + reason);
  // Even the optional argument cannot be taken from a bytes payload.
  EXPECT_EQ(decode_optional_i64(std::vector<std::uint8_t>{}, "limit", "search_custom_templates").error(),
            std::string(kFrame) + "command search_custom_templates expected a value for key limit "
            "but the IPC call used a bytes payload");
}

TEST(Arguments, U64AndText) {
  EXPECT_EQ(*decode_u64(json::parse(R"({"id":18446744073709551615})"), "id", "delete_spool"),
            UINT64_MAX);
  // 2^64 fits no integer type of the JSON parser, so it is read as a double. It is then reported
  // as floating point `1.8446744073709552e19`, not as an integer out of range.
  EXPECT_EQ(decode_u64(json::parse(R"({"id":18446744073709551616})"), "id", "delete_spool").error(),
            "invalid args `id` for command `delete_spool`: invalid type: floating point "
            "`1.8446744073709552e19`, expected u64");
  EXPECT_EQ(decode_u64(json{{"id", true}}, "id", "delete_spool").error(),
            "invalid args `id` for command `delete_spool`: invalid type: boolean `true`, expected u64");
  EXPECT_EQ(*decode_text(json{{"query", "PLA"}}, "query", "search_custom_templates"), "PLA");
  // The text decoder takes only strings, so the integer 1 is a type error and is not turned into
  // "1".
  EXPECT_EQ(decode_text(json{{"query", 1}}, "query", "search_custom_templates").error(),
            "invalid args `query` for command `search_custom_templates`: invalid type: integer "
            "`1`, expected a string");
}

}  // namespace
