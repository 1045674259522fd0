/*
 * Checks the colour-list text both ways: colors_to_text writes an empty list as empty text and any
 * other list as a compact JSON array, and colors_from_text turns absent, malformed or non-string
 * input into an empty list, agreeing with the general JSON reader on every near-miss text.
 */
#include <gtest/gtest.h>

#include "records/colors.hpp"
#include "support/json_node.hpp"
#include "support/json_read.hpp"

using velmora::records::colors_from_text;
using velmora::records::colors_to_text;

namespace {

TEST(Colors, StoredAsEmptyTextOrCompactArray) {
  EXPECT_EQ(colors_to_text({}), "");
  EXPECT_EQ(colors_to_text({"#fff"}), R"(["#fff"])");
  // The inner quote comes back escaped with a backslash, while the non-ASCII letter is written as
  // it stands.
  EXPECT_EQ(colors_to_text({"#f00", "Grün \"x\""}), R"(["#f00","Grün \"x\""])");
}

TEST(Colors, ReadingBackNeverFails) {
  using List = std::vector<std::string>;
  EXPECT_EQ(colors_from_text(std::nullopt), List{});
  // Only a whole JSON array of strings gives a non-empty list; surrounding whitespace is allowed,
  // but trailing text after the array is not.
  const std::pair<const char*, List> cases[] = {
      {"", {}},
      {"[1,2]", {}},
      {"\"#fff\"", {}},
      {"{\"a\":\"b\"}", {}},
      {"not json", {}},
      {"[\"a\"] x", {}},
      {" [\"#f00\", \"#0f0\"]\n", {"#f00", "#0f0"}},
      {"[]", {}},
  };
  for (const auto& [text, list] : cases) EXPECT_EQ(colors_from_text(text), list) << text;
}

}  // namespace

namespace {

// The stored form is read without the general reader; every text near that form reads exactly as
// the general reader reads it.
TEST(Colors, TheStoredFormReadsAsTheGeneralReaderReadsIt) {
  const auto general = [](std::string_view text) {
    auto node = velmora::json::parse_text(text);
    // A parse failure and a node that is not a list of strings both become the empty list, so
    // failures are compared too.
    if (!node) return std::vector<std::string>{};
    return velmora::json::read_string_list(*node).value_or(std::vector<std::string>{});
  };
  // These texts include trailing and missing commas, unterminated strings, escapes, raw non-ASCII
  // and control bytes, and nested or non-string elements.
  for (const char* text :
       {"[]", R"([""])", R"(["#f00"])", R"(["#f00","#0f0",""])", R"(["a]","[b"])", R"(["a",])",
        R"(["a""b"])", R"(["a"]])", R"(["])", R"([")", R"(["a"] )", R"([ "a"])", R"(["a" ,"b"])",
        R"(["\u0041"])", R"(["a\"b"])", "[\"\xC3\xA9\"]", "[\"\xFF\"]", "[\"a\tb\"]", R"([1])",
        R"(["a",1])", R"([["a"]])", "[\"a\"]\n", R"(["a"]x)", "[", "]", R"(["a","b")"}) {
    EXPECT_EQ(colors_from_text(text), general(text)) << text;
  }
}

}  // namespace
