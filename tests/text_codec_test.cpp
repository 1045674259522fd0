/*
 * Checks the base64, percent and UTF-8 decoders on sample input: well-formed strings decode to the
 * expected bytes or text, and malformed ones yield no value instead of a partial result.
 */
#include "plugins/text_codec.hpp"

#include <gtest/gtest.h>

#include "support/utf8.hpp"

namespace velmora::plugins {
namespace {

TEST(TextCodec, DecodesWhatTheBridgeSends) {
  EXPECT_EQ(base64_decode("").value(), std::vector<std::uint8_t>{});
  EXPECT_EQ(base64_decode("w6Q=").value(), (std::vector<std::uint8_t>{0xC3, 0xA4}));
  EXPECT_EQ(base64_decode("AAEC/w==").value(), (std::vector<std::uint8_t>{0, 1, 2, 255}));
  EXPECT_FALSE(base64_decode("A"));
  EXPECT_FALSE(base64_decode("a b="));

  EXPECT_EQ(percent_decode("settings.json").value(), "settings.json");
  EXPECT_EQ(percent_decode("ordner%2Fdatei%20%C3%A4.json").value(), "ordner/datei ä.json");
  // A truncated escape, non-hex digits and an escape whose bytes do not finish a UTF-8 character
  // are all refused.
  for (const char* bad : {"%", "%2", "%zz", "%C3"}) EXPECT_FALSE(percent_decode(bad)) << bad;

  EXPECT_TRUE(utf8::is_valid("Übersicht ⚠️"));
  for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
    EXPECT_FALSE(utf8::is_valid(bad));
}

}  // namespace
}  // namespace velmora::plugins
