#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/growing_text.hpp"
#include "support/json_write.hpp"

using velmora::GrowingText;

namespace {

// Pieces of every size the writers append, from single bytes to one far longer than the
// reservation, so that the text grows step by step and also moves into a larger reservation.
std::string write_pieces(GrowingText& out) {
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    out.push_back(c);
    expected.push_back(c);
    if (i % 7 == 0) {
      out.append(static_cast<std::size_t>(i), c);
      expected.append(static_cast<std::size_t>(i), c);
    }
    if (i == 1234) {
      const std::string long_piece(std::size_t{3} << 20, 'L');
      out.append(long_piece.data(), long_piece.size());
      expected += long_piece;
    }
  }
  out += std::string_view("end");
  expected += "end";
  return expected;
}

TEST(GrowingText, KeepsEveryByteWhileItGrowsAndMoves) {
  // A reservation far shorter than the text: the text moves into larger ones on the way.
  GrowingText small(64 << 10);
  const std::string expected = write_pieces(small);
  ASSERT_EQ(small.size(), expected.size());
  EXPECT_TRUE(small.view() == expected);
  EXPECT_EQ(std::strlen(small.c_str()), expected.size());
  small.pop_back();
  EXPECT_TRUE(small.view() == std::string_view(expected).substr(0, expected.size() - 1));

  GrowingText usual;
  EXPECT_STREQ(usual.c_str(), "");
  EXPECT_TRUE(usual.view() == write_pieces(usual));
}

// The mapping of a text that died serves the next one: what the next text holds is only what
// it wrote, also when the pages held a longer text before.
TEST(GrowingText, AReusedMappingHoldsOnlyTheNewText) {
  GrowingText::release_kept();
  {
    GrowingText first;
    first.append(std::size_t{2} << 20, 'x');
  }
  GrowingText second;
  second += std::string_view("[1]");
  EXPECT_TRUE(second.view() == "[1]");
  EXPECT_STREQ(second.c_str(), "[1]");
  const std::string expected = "[1]" + write_pieces(second);
  EXPECT_TRUE(second.view() == expected);

  GrowingText moved(std::move(second));
  EXPECT_EQ(second.size(), 0u);  // NOLINT: a moved-from text is empty
  EXPECT_TRUE(moved.view() == expected);
  second = std::move(moved);
  EXPECT_TRUE(second.view() == expected);
}

// The envelope is written around the value where it lies: the value's bytes are not copied.
TEST(GrowingText, TheEnvelopeFramesTheValueInPlace) {
  namespace json = velmora::json;
  json::Text value = json::Text::written("[1,2]");
  const char* where = value.str().data();
  const json::Text framed = json::object_of("ok", std::move(value));
  EXPECT_EQ(framed.str(), R"({"ok":[1,2]})");
  EXPECT_EQ(framed.str().data() + std::strlen(R"({"ok":)"), where);
  EXPECT_STREQ(framed.c_str(), R"({"ok":[1,2]})");
  // A key longer than the room in front is written the long way, to the same text.
  EXPECT_EQ(json::object_of("a key longer than the room", json::Text()).str(),
            R"({"a key longer than the room":null})");
}

}  // namespace
