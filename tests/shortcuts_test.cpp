#include "plugins/shortcuts.hpp"

#include <gtest/gtest.h>

namespace velmora::plugins {
namespace {

KeyInput press(std::string key, std::string_view mods = "") {
  return {std::move(key), mods.find('a') != mods.npos, mods.find('c') != mods.npos,
          mods.find('m') != mods.npos, mods.find('s') != mods.npos};
}

TEST(Shortcuts, MatchesKeyWithoutCaseAndModifiersExactly) {
  struct Case {
    KeyInput input;
    bool suppressed;
  } cases[] = {
      {press("F5"), true},        {press("f5"), true},         {press("F5", "c"), true},
      {press("F5", "s"), true},   {press("F5", "a"), false},   {press("F5", "cs"), false},
      {press("r", "c"), true},    {press("R", "cs"), true},    {press("r", "cm"), false},
      {press("p", "c"), true},    {press("P", "cs"), true},    {press("u", "c"), true},
      {press("j", "c"), true},    {press("o", "c"), true},     {press("I", "cs"), true},
      {press("i", "c"), false},   {press("f", "c"), true},     {press("f", "ac"), false},
      {press("F", "cs"), false},  {press("g", "c"), true},     {press("G", "cs"), true},
      {press("F3"), true},        {press("F3", "s"), false},   {press("F7"), true},
      {press("Tab", "s"), true},  {press("Tab"), false},       {press("r"), false},
      {press("a", "c"), false},   {press("F12"), false},       {press("Escape"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_suppressed(c.input), c.suppressed)
        << c.input.key << " alt=" << c.input.alt << " ctrl=" << c.input.ctrl
        << " meta=" << c.input.meta << " shift=" << c.input.shift;
}

TEST(Shortcuts, TenGroupsInInstallOrderEndingWithTheContextMenu) {
  const auto& groups = suppressed_shortcuts();
  std::vector<std::string> names;
  for (const auto& g : groups) names.push_back(g.name);
  EXPECT_EQ(names, (std::vector<std::string>{"find in page", "caret browsing", "developer tools",
                                             "downloads", "focus movement", "reload", "view source",
                                             "open a file", "print", "context menu"}));
  EXPECT_TRUE(groups.back().context_menu);
  const auto table = shortcut_table_json();
  EXPECT_EQ(table["keys"].size(), 17u);
  EXPECT_EQ(table["contextMenu"], true);
  EXPECT_EQ(table["keys"][0], (nlohmann::json{{"key", "F3"}, {"alt", false}, {"ctrl", false},
                                              {"meta", false}, {"shift", false}}));
}

}  // namespace
}  // namespace velmora::plugins
