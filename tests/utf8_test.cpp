// One decoder, three policies: file reading refuses what is not UTF-8, paths and messages
// replace each maximal ill-formed part with one U+FFFD (or are cut there), the JSON writer
// replaces each bad byte.
#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include "support/json_write.hpp"

namespace velmora {
namespace {

const std::string R = "\xEF\xBF\xBD";

TEST(Utf8, WellFormedIsWhatUnicodeSays) {
  for (const char* good : {"", "a", "\xC3\x9F", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\x9F\xBF",
                           "\xEE\x80\x80", "\xF4\x8F\xBF\xBF", "\xC2\x80"}) {
    EXPECT_TRUE(utf8::is_valid(good)) << good;
    EXPECT_EQ(json::quote(good), std::string("\"") + good + "\"");
  }
}

TEST(Utf8, EachUserKeepsItsOwnPolicyForBadBytes) {
  struct Case {
    std::string text;
    std::string lossy;    // one U+FFFD for each maximal ill-formed part
    std::string prefix;   // cut at the first bad character
    std::string written;  // the JSON writer: one U+FFFD for each bad byte
  };
  const Case cases[] = {
      {"a\xC3", "a" + R, "a", "a" + R},                                  // cut off
      {"\xC0\x80", R + R, "", R + R},                                    // overlong, bad lead
      {"\xE0\x80\x80z", R + R + R + "z", "", R + R + R + "z"},           // overlong
      {"\xED\xA0\x80", R + R + R, "", R + R + R},                        // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R, "", R + R + R + R},            // above U+10FFFF
      {"\xFF\x80", R + R, "", R + R},                                    // no lead, lone tail
      {"x\xF0\x9F\x98y", "x" + R + "y", "x", "x" + R + R + R + "y"},    // a 4-byte form broken
      {"\xE2\x82" "b\xC3\x9F", R + "b\xC3\x9F", "", R + R + "b\xC3\x9F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(utf8::is_valid(c.text));
    EXPECT_EQ(utf8::lossy(c.text), c.lossy);
    EXPECT_EQ(utf8::valid_prefix(c.text), c.prefix);
    EXPECT_EQ(json::quote(c.text), "\"" + c.written + "\"");
  }
}

}  // namespace
}  // namespace velmora
