/*
 * Tests the set of key presses the embedded web view suppresses. is_suppressed matches a KeyInput
 * against the groups returned by suppressed_shortcuts, and shortcut_table_json exports the same
 * table for the page. The page script built by injected_script is run under Node to check that it
 * prevents exactly the presses is_suppressed reports. press builds inputs from a key name and a
 * short code of modifier letters.
 */
#include "plugins/shortcuts.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "plugins/bridge.hpp"
#include "support/temp_dir.hpp"

namespace velmora::plugins {
namespace {

// Each modifier letter sets one flag in KeyInput's field order: a is alt, c is ctrl, m is meta, s
// is shift. For example, press("R", "cs") is R with ctrl and shift.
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
  // The exported table flattens the groups' inputs into 17 key entries, each with all four
  // modifier flags. The first entry is plain F3, and the context menu is a separate boolean.
  const auto table = shortcut_table_json();
  EXPECT_EQ(table["keys"].size(), 17u);
  EXPECT_EQ(table["contextMenu"], true);
  EXPECT_EQ(table["keys"][0], (nlohmann::json{{"key", "F3"}, {"alt", false}, {"ctrl", false},
                                              {"meta", false}, {"shift", false}}));
}

// The page script applies the table itself: run it under Node with a stand-in window and check
// that it prevents exactly what the table suppresses, and that the events still reach the page.
TEST(Shortcuts, ThePageScriptPreventsExactlyTheTable) {
  // The test needs a node binary on PATH and is skipped without one.
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node not installed";
  testing::TempDir tmp;
  const std::string harness = R"(
const listeners = {};
globalThis.window = { addEventListener(type, fn, capture) { (listeners[type] ||= []).push({ fn, capture }); } };
)" + injected_script("http", testing::read_file(VELMORA_SOURCE_DIR "/src/plugins/bridge.js")) + R"(
const results = [];
for (const [key, alt, ctrl, meta, shift] of JSON.parse(process.argv[2])) {
  const event = { key, altKey: alt, ctrlKey: ctrl, metaKey: meta, shiftKey: shift, prevented: false,
                  preventDefault() { this.prevented = true; } };
  for (const l of listeners.keydown) { if (!l.capture) throw new Error('not capturing'); l.fn(event); }
  results.push(event.prevented);
}
const menu = { prevented: false, preventDefault() { this.prevented = true; } };
for (const l of listeners.contextmenu) l.fn(menu);
if (typeof window.__VELMORA__.invoke !== 'function') throw new Error('no bridge');
console.log(JSON.stringify({ results, contextMenu: menu.prevented }));
)";
  testing::write_file(tmp / "harness.js", harness);

  std::vector<KeyInput> presses;
  for (const auto& group : suppressed_shortcuts())
    for (const auto& input : group.inputs) {
      presses.push_back(input);
      KeyInput lower = input;
      for (auto& ch : lower.key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      presses.push_back(lower);
      KeyInput with_alt = input;
      with_alt.alt = true;
      presses.push_back(with_alt);
      KeyInput with_meta = input;
      with_meta.meta = true;
      presses.push_back(with_meta);
    }
  // Presses outside the table, which must not be prevented.
  for (const char* key : {"Tab", "F12", "a", "Enter"}) presses.push_back(press(key));
  nlohmann::json cases = nlohmann::json::array();
  for (const auto& p : presses) cases.push_back({p.key, p.alt, p.ctrl, p.meta, p.shift});

  // All presses are passed as one JSON argument that node sees as process.argv[2].
  const std::string command = "node " + (tmp / "harness.js").string() + " '" + cases.dump() + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  // A thrown error in the harness makes node exit with a non-zero status. The output is shown
  // then.
  ASSERT_EQ(::pclose(pipe), 0) << output;
  const auto answer = nlohmann::json::parse(output);
  ASSERT_EQ(answer["results"].size(), presses.size());
  // The results come back in press order, so index i of the answer matches presses[i].
  for (std::size_t i = 0; i < presses.size(); ++i)
    EXPECT_EQ(answer["results"][i].get<bool>(), is_suppressed(presses[i])) << cases[i].dump();
  EXPECT_TRUE(answer["contextMenu"].get<bool>());
}

}  // namespace
}  // namespace velmora::plugins
