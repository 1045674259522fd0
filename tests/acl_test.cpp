/*
 * Tests the command permission checks against the permission file shipped in config and against
 * small inline sets. They cover the table's shape, decisions for the page's commands, the origin's
 * conditions, deny over allow, window glob matching and which texts the parser refuses.
 */
#include "plugins/acl.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velmora::plugins {
namespace {

PermissionSet page_permissions() {
  auto set = parse_permission_set(testing::read_file(VELMORA_SOURCE_DIR "/config/permissions.json"));
  // A parse failure is recorded and an empty set is returned, so the later expectations fail
  // rather than the test stopping.
  EXPECT_TRUE(set.has_value()) << set.error();
  return set.value_or(PermissionSet{});
}

TEST(Acl, ThePageSetHoldsTheResolvedTable) {
  const auto set = page_permissions();
  std::size_t grants = 0;
  for (const auto& [key, list] : set.allow) {
    EXPECT_TRUE(key.starts_with("plugin:")) << key;
    grants += list.size();
    for (const auto& g : list) {
      // Every grant of the shipped file is for local pages of the main window pattern alone.
      EXPECT_TRUE(g.local) << key;
      EXPECT_EQ(g.windows, std::vector<std::string>{main_window_pattern()}) << key;
    }
  }
  // 119 keys but 151 grants, so some keys carry several grants: exists has 4, read_text_file 3,
  // write_text_file 2.
  EXPECT_EQ(set.allow.size(), 119u);
  EXPECT_EQ(grants, 151u);
  EXPECT_TRUE(set.deny.empty());
  EXPECT_EQ(set.allow.at("plugin:fs|exists").size(), 4u);
  EXPECT_EQ(set.allow.at("plugin:fs|read_text_file").size(), 3u);
  EXPECT_EQ(set.allow.at("plugin:fs|write_text_file").size(), 2u);
  const std::vector<std::string> scope = {"$APPCONFIG", "$APPCONFIG/**", "$APPLOCALDATA",
                                          "$APPLOCALDATA/**"};
  ASSERT_EQ(set.fs_allow.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(set.fs_allow[i], scope[i % 4]);
  EXPECT_TRUE(set.fs_deny.empty());
}

TEST(Acl, DecidesThePageCommands) {
  const auto set = page_permissions();
  struct Case {
    const char* key;
    bool allowed;
  } cases[] = {
      {"plugin:event|listen", true},        {"plugin:event|unlisten", true},
      {"plugin:dialog|ask", true},          {"plugin:fs|exists", true},
      {"plugin:fs|mkdir", true},            {"plugin:fs|read_text_file", true},
      {"plugin:fs|write_text_file", true},  {"plugin:window|title", true},
      {"plugin:opener|open_url", false},    {"plugin:opener|open_path", false},
      {"plugin:window|set_title", false},   {"plugin:window|close", false},
      {"plugin:fs|scope-app-index", true},  {"plugin:FS|exists", false},
      {"plugin:fs|exists ", false},         {"plugin:shell|execute", false},
  };
  // Keys are compared exactly: "plugin:FS|exists" and a trailing space are refused. A refusal's
  // error names the key as given.
  for (const auto& c : cases) {
    auto decision = check_command(set, c.key, CallOrigin{});
    EXPECT_EQ(decision.has_value(), c.allowed) << c.key;
    if (!c.allowed && !decision) {
      EXPECT_EQ(decision.error(), "Command " + std::string(c.key) + " not allowed by ACL");
    }
  }
}

TEST(Acl, GrantsHoldOnlyForLocalPagesOfMatchingWindows) {
  const auto set = page_permissions();
  // A grant needs both a local page and a window label the grant's pattern matches.
  EXPECT_FALSE(check_command(set, "plugin:fs|exists", CallOrigin{false, "main"}));
  EXPECT_FALSE(check_command(set, "plugin:fs|exists", CallOrigin{true, "other"}));
  EXPECT_TRUE(check_command(set, "plugin:fs|exists", CallOrigin{true, "main"}));
}

TEST(Acl, ADenialWinsOverAGrant) {
  // "ma?n" matches "main", so the deny wins there over the "*" allow, while "settings" meets only
  // the allow.
  auto set = parse_permission_set(R"({"commands": {
      "plugin:fs|remove": {"allow": [{"context": "local", "windows": ["*"]}],
                           "deny":  [{"context": "local", "windows": ["ma?n"]}]}}})");
  ASSERT_TRUE(set) << set.error();
  EXPECT_FALSE(check_command(*set, "plugin:fs|remove", CallOrigin{true, "main"}));
  EXPECT_TRUE(check_command(*set, "plugin:fs|remove", CallOrigin{true, "settings"}));
}

TEST(Acl, WindowPatternsAreGlobs) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  } cases[] = {
      {"main", "main", true}, {"main", "main2", false}, {"main", "Main", false},
      {"*", "", true},        {"m*n", "main", true},    {"m*n", "mainx", false},
      {"?ain", "main", true}, {"*a*", "xyz", false},    {"", "main", false},
  };
  // "*" matches any run, the empty one too, and "?" exactly one character. Matching is
  // case-sensitive, and an empty pattern does not match "main".
  for (const auto& c : cases)
    EXPECT_EQ(window_pattern_matches(c.pattern, c.label), c.matches) << c.pattern << " ~ " << c.label;
}

TEST(Acl, RejectsMalformedSets) {
  // Refused: empty text, a top-level array, commands as an array, an unknown context, and windows
  // given as a string.
  for (const char* text : {"", "[]", R"({"commands": []})",
                           R"({"commands": {"k": {"allow": [{"context": "elsewhere"}]}}})",
                           R"({"commands": {"k": {"allow": [{"windows": "main"}]}}})"})
    EXPECT_FALSE(parse_permission_set(text)) << text;
}

}  // namespace
}  // namespace velmora::plugins
