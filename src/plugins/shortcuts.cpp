/*
 * Holds the fixed table of webview shortcuts to suppress and matches key presses against it. It
 * also hands the same table to the page script as JSON, so both sides apply one rule.
 */
#include "plugins/shortcuts.hpp"

#include <algorithm>
#include <cctype>

namespace velmora::plugins {

namespace {

KeyInput plain(std::string key) { return {std::move(key)}; }
// Fields follow KeyInput's order of key, alt, ctrl, meta and shift, so ctrl sets the third value
// and shift the fifth.
KeyInput ctrl(std::string key) { return {std::move(key), false, true, false, false}; }
KeyInput shift(std::string key) { return {std::move(key), false, false, false, true}; }
KeyInput ctrl_shift(std::string key) { return {std::move(key), false, true, false, true}; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Lengths must match as well, and the bytes go through unsigned char so tolower never sees a
  // negative value.
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

}  // namespace

const std::vector<ShortcutGroup>& suppressed_shortcuts() {
  static const std::vector<ShortcutGroup> groups = {
      {"find in page", {plain("F3"), ctrl("F"), ctrl("G"), ctrl_shift("G")}},
      {"caret browsing", {plain("F7")}},
      {"developer tools", {ctrl_shift("I")}},
      {"downloads", {ctrl("J")}},
      {"focus movement", {shift("Tab")}},
      {"reload", {plain("F5"), ctrl("F5"), shift("F5"), ctrl("R"), ctrl_shift("R")}},
      {"view source", {ctrl("U")}},
      {"open a file", {ctrl("O")}},
      {"print", {ctrl("P"), ctrl_shift("P")}},
      {"context menu", {}, true},
  };
  return groups;
}

bool input_matches(const KeyInput& listed, const KeyInput& pressed) {
  // Modifiers must match exactly: ctrl("F") catches Ctrl+f but not Ctrl+Shift+F.
  return equal_ignoring_case(listed.key, pressed.key) && listed.alt == pressed.alt &&
         listed.ctrl == pressed.ctrl && listed.meta == pressed.meta &&
         listed.shift == pressed.shift;
}

bool is_suppressed(const KeyInput& pressed) {
  // The context-menu group lists no keys, so it never suppresses a key press.
  for (const auto& group : suppressed_shortcuts())
    for (const auto& input : group.inputs)
      if (input_matches(input, pressed)) return true;
  return false;
}

nlohmann::json shortcut_table_json() {
  nlohmann::json keys = nlohmann::json::array();
  bool context_menu = false;
  for (const auto& group : suppressed_shortcuts()) {
    // contextMenu is true when any group asks for it.
    context_menu = context_menu || group.context_menu;
    for (const auto& i : group.inputs)
      keys.push_back({{"key", i.key}, {"alt", i.alt}, {"ctrl", i.ctrl}, {"meta", i.meta}, {"shift", i.shift}});
  }
  return {{"keys", keys}, {"contextMenu", context_menu}};
}

}  // namespace velmora::plugins
