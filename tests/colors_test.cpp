#include <gtest/gtest.h>

#include "records/colors.hpp"

using velmora::records::colors_from_text;
using velmora::records::colors_to_text;

namespace {

TEST(Colors, StoredAsEmptyTextOrCompactArray) {
  EXPECT_EQ(colors_to_text({}), "");
  EXPECT_EQ(colors_to_text({"#fff"}), R"(["#fff"])");
  EXPECT_EQ(colors_to_text({"#f00", "Grün \"x\""}), R"(["#f00","Grün \"x\""])");
}

TEST(Colors, ReadingBackNeverFails) {
  using List = std::vector<std::string>;
  EXPECT_EQ(colors_from_text(std::nullopt), List{});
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
