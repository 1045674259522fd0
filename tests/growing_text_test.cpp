#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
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

// Whether the bytes from `begin` to `end` lie in one mapping of this process (one line of
// /proc/self/maps). Kernels before 6.17 move no range that spans several.
bool in_one_mapping(const char* begin, const char* end) {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return false;
  const auto from = reinterpret_cast<std::uintptr_t>(begin), to = reinterpret_cast<std::uintptr_t>(end);
  bool found = false;
  char line[512];
  while (!found && std::fgets(line, sizeof line, maps)) {
    unsigned long low = 0, high = 0;
    if (std::sscanf(line, "%lx-%lx", &low, &high) == 2) found = low <= from && to <= high;
  }
  std::fclose(maps);
  return found;
}

TEST(GrowingText, KeepsEveryByteWhileItGrowsAndMoves) {
  // A first mapping far shorter than the text: the text moves into larger ones on the way.
  GrowingText small(64 << 10);
  const std::string expected = write_pieces(small);
  ASSERT_EQ(small.size(), expected.size());
  // It moved several times (64 KiB to 4 MiB) and is still one mapping, so it moves again.
  EXPECT_TRUE(in_one_mapping(small.data(), small.data() + small.size()));
  EXPECT_TRUE(small.view() == expected);
  EXPECT_EQ(std::strlen(small.c_str()), expected.size());
  small.pop_back();
  EXPECT_TRUE(small.view() == std::string_view(expected).substr(0, expected.size() - 1));
  const std::string more(std::size_t{8} << 20, 'M');
  small += more;
  EXPECT_TRUE(small.view() == expected.substr(0, expected.size() - 1) + more);
  EXPECT_TRUE(in_one_mapping(small.data(), small.data() + small.size()));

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

// A text of its own first length is unmapped when it dies, also after it was moved into
// another: it was never the usual text to keep.
TEST(GrowingText, AMovedTextOfItsOwnLengthIsNotKept) {
  GrowingText::release_kept();
  const char* where = nullptr;
  {
    GrowingText target;
    GrowingText own(64 << 10);
    own += std::string_view("[1]");
    where = own.data();
    target = std::move(own);
    EXPECT_TRUE(target.view() == "[1]");
  }
  unsigned char resident = 0;
  void* page = const_cast<char*>(where);
  EXPECT_EQ(::mincore(page, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), &resident), -1);
  EXPECT_EQ(errno, ENOMEM);  // not mapped any more
}

// A text moved from is empty, as the text it would write to.
TEST(GrowingText, AMovedFromAnswerTextIsEmpty) {
  namespace json = velmora::json;
  json::Text value = json::Text::written("[1,2]");
  json::Text taken(std::move(value));
  EXPECT_EQ(value.size(), 0u);  // NOLINT: what a moved-from text holds
  EXPECT_EQ(value.str(), "");
  EXPECT_STREQ(value.c_str(), "");
  value = std::move(taken);
  EXPECT_EQ(taken.size(), 0u);  // NOLINT
  EXPECT_EQ(value.str(), "[1,2]");
}

// A fixed text is used where it lies; framed or written to, it becomes a text of its own.
TEST(GrowingText, AFixedTextBecomesOneOfItsOwnWhenWrittenTo) {
  namespace json = velmora::json;
  json::Text fixed = json::Text::fixed(R"("std::bad_alloc")");
  EXPECT_EQ(json::object_of("err", std::move(fixed)).str(), R"({"err":"std::bad_alloc"})");
  json::Text grown = json::Text::fixed("[1");
  grown.out() += ",2]";
  EXPECT_EQ(grown.str(), "[1,2]");
  EXPECT_STREQ(grown.c_str(), "[1,2]");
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
