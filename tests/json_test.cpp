#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "support/json_node.hpp"
#include "support/json_write.hpp"
#include "support/utf8.hpp"

namespace json = velmora::json;
using Kind = json::Node::Kind;

namespace {

// What the program relies on from the JSON library as shipped.
TEST(JsonLibrary, ParsedObjectsSortKeysAndKeepTheLastRepeatedKey) {
  auto v = nlohmann::json::parse(R"({"b":1,"a":2,"b":3})");
  EXPECT_EQ(v.dump(), R"({"a":2,"b":3})");
}

TEST(JsonLibrary, IntegerRangesAndDump) {
  EXPECT_TRUE(nlohmann::json::parse("18446744073709551616").is_number_float());
  EXPECT_TRUE(nlohmann::json::parse("9223372036854775808").is_number_unsigned());
  EXPECT_TRUE(nlohmann::json::parse("18446744073709551615").is_number_unsigned());
  EXPECT_TRUE(nlohmann::json::parse("-1").is_number_integer());
  EXPECT_EQ(nlohmann::json(1000.0).dump(), "1000.0");
  EXPECT_EQ(nlohmann::json(std::nan("")).dump(), "null");
}

TEST(JsonWrite, FloatsAreShortestWithADecimalPointAndNonFiniteIsNull) {
  const std::pair<double, const char*> cases[] = {
      {1000.0, "1000.0"}, {1.75, "1.75"},   {0.1, "0.1"},   {-0.0, "-0.0"},
      {2.0, "2.0"},       {0.30000000000000004, "0.30000000000000004"},
      // Whole values keep their digits and ".0" well past the point where an exponent would
      // be shorter; only very large or very small values get one.
      {100000.0, "100000.0"}, {-1e15, "-1000000000000000.0"}, {1e16, "1e16"},
      {1.5e16, "1.5e16"},     {0.0001, "0.0001"},   {1.5e-5, "0.000015"},
      {1e-6, "1e-6"},         {-2.5e-7, "-2.5e-7"}, {1e300, "1e300"},
      {std::numeric_limits<double>::infinity(), "null"}, {std::nan(""), "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(json::format_double(value), text) << text;
  for (double v : {0.1, 1.0 / 3.0, 123456.789, 5e-324, 1.7976931348623157e308, -4.2e-12, 9e15})
    EXPECT_EQ(std::strtod(json::format_double(v).c_str(), nullptr), v);
}

TEST(JsonWrite, CompactInInsertionOrderWithEscapes) {
  nlohmann::ordered_json o;
  o["z"] = "a\"b\\\n\x01";
  o["a"] = nlohmann::ordered_json::array({1, -2, 3.5, nullptr, true});
  o["u"] = "Grün";
  EXPECT_EQ(json::to_text(o), R"({"z":"a\"b\\\n\u0001","a":[1,-2,3.5,null,true],"u":"Grün"})");
  // Text from outside (a database row) may hold bytes that are not UTF-8.
  EXPECT_EQ(json::to_text(nlohmann::ordered_json(std::string("a\xFF" "b"))), "\"a\xEF\xBF\xBD" "b\"");
}

// Each byte that is not part of a valid UTF-8 sequence becomes one U+FFFD; control characters
// are escaped, DEL and "/" are not.
TEST(JsonWrite, StringBytesArePinned) {
  const std::string R = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t\x01\x1f\x7f", "\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
      {"\xFF", "\"" + R + "\""},
      {"a\xE2\x82z", "\"a" + R + R + "z\""},               // a cut sequence
      {"\xC0\xAF", "\"" + R + R + "\""},                   // an overlong form
      {"\xED\xA0\x80", "\"" + R + R + R + "\""},           // a surrogate
      {"\xF4\x90\x80\x80", "\"" + R + R + R + R + "\""},   // above U+10FFFF
      {"end\xF0\x9F\x98", "\"end" + R + R + R + "\""},     // cut by the end of the text
      {"Grün € 😀", "\"Grün € 😀\""},
  };
  for (const auto& [text, written] : cases) {
    EXPECT_EQ(json::quote(text), written);
    std::string out = "x";
    json::write_string(text, out);
    EXPECT_EQ(out, "x" + written);
  }
}

TEST(JsonWrite, TextIsEmbeddedAsWritten) {
  EXPECT_EQ(json::Text().str(), "null");
  EXPECT_EQ(json::Text(nlohmann::ordered_json{{"b", 1}, {"a", 2.0}}).str(), R"({"b":1,"a":2.0})");
  EXPECT_EQ(json::Text::string("a\"\xFF").str(), "\"a\\\"\xEF\xBF\xBD\"");
  EXPECT_EQ(json::object_of("ok", json::Text::written("[1,2]")).str(), R"({"ok":[1,2]})");
  EXPECT_EQ(json::object_of("err", json::Text::string("Spool ID nicht gefunden")).str(),
            R"({"err":"Spool ID nicht gefunden"})");
}

TEST(JsonText, PositionCountsLinesAndCharacters) {
  struct Case {
    std::string text;
    std::size_t consumed, line, column;
  };
  const Case cases[] = {
      {"", 0, 1, 0},
      {"{}", 1, 1, 1},
      {"a\nbc", 4, 2, 2},
      {"a\r\nbc", 5, 2, 2},
      {"\"ü€\"x", 7, 1, 4},  // two multi-byte characters count once each
      {"ab", 99, 1, 2},
  };
  for (const auto& c : cases) {
    const auto pos = json::position_after(c.text, c.consumed);
    EXPECT_EQ(pos.line, c.line) << c.text;
    EXPECT_EQ(pos.column, c.column) << c.text;
  }
}

TEST(JsonText, KeepsMembersInTextOrderWithRepeatsAndEndPositions) {
  const std::string text = "{\"b\": 1,\n \"a\": [true, 2.5],\n \"b\": \"x\"}";
  auto node = json::parse_text(text);
  ASSERT_TRUE(node) << node.error();
  ASSERT_EQ(node->members.size(), 3u);
  EXPECT_EQ(node->members[0].key, "b");
  EXPECT_EQ(node->members[1].key, "a");
  EXPECT_EQ(node->members[2].key, "b");
  EXPECT_EQ(node->members[2].value.string, "x");
  // The number's end does not include the comma the parser read after it.
  EXPECT_EQ(text[node->members[0].value.end - 1], '1');
  EXPECT_EQ(text[node->members[1].value.items[1].end - 1], '5');
  EXPECT_EQ(text[node->members[2].key_end - 1], '"');
  EXPECT_EQ(node->end, text.size());
}

TEST(JsonText, SyntaxErrorsCarryTheirPosition) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1,\n2", "EOF while parsing a value at line 2 column 1"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      // The quoted token is cut where a character breaks off or bytes stop being UTF-8.
      {"[\xC2\xA0]", "unexpected `[` at line 1 column 2"},
      {"tru\xC3\xA9", "unexpected `tru` at line 1 column 4"},
      {"[n\xF0\x9F\x98\x80]", "unexpected `[n` at line 1 column 3"},
      {"[x\xFF]", "unexpected `[x` at line 1 column 2"},
      {"[\"\xC3\xA4\x01\"]", "unexpected `\"\xC3\xA4<U+0001>` at line 1 column 4"},
  };
  for (const auto& [text, message] : cases) {
    auto node = json::parse_text(text);
    ASSERT_FALSE(node) << text;
    EXPECT_EQ(node.error(), message);
    EXPECT_TRUE(velmora::utf8::is_valid(node.error())) << node.error();
  }
  EXPECT_FALSE(json::parse_text("{\"a\" 1}"));
  EXPECT_FALSE(json::parse_text("\"\xFF\""));  // not UTF-8
}

TEST(JsonText, DeepNestingIsBounded) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_EQ(json::parse_text(std::string(128, '[') + std::string(128, ']'))->kind, Kind::Array);
  EXPECT_EQ(json::parse_text(deep).error(), "recursion limit exceeded at line 1 column 129");
  // A parsed value may nest deeper; what lies beyond the bound is not kept.
  auto node = json::from_value(nlohmann::json::parse(deep));
  EXPECT_EQ(json::describe(node), "sequence");
}

TEST(JsonNode, DescribesWhatWasFound) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"-3", "integer `-3`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"1e3", "floating point `1000.0`"},
      {"\"a\\\"b\"", "string \"a\\\"b\""},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [text, found] : cases) {
    EXPECT_EQ(json::describe(json::from_value(nlohmann::json::parse(text))), found) << text;
    EXPECT_EQ(json::describe(*json::parse_text(text)), found) << text;
  }
}

}  // namespace
