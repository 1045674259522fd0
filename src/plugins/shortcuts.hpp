#pragma once
// The webview's own shortcut keys that the page must not trigger, and their matching rule.
// The injected page script applies the same table (handed to it as JSON) to each key press.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::plugins {

struct KeyInput {
  std::string key;  // as the browser names it: "F5", "f", "Tab"
  bool alt = false;
  bool ctrl = false;
  bool meta = false;
  bool shift = false;
};

struct ShortcutGroup {
  std::string name;
  std::vector<KeyInput> inputs;
  bool context_menu = false;  // the pointer event "contextmenu"
};

// The ten groups, in the order they are installed.
const std::vector<ShortcutGroup>& suppressed_shortcuts();

// Key equal without regard to case, and Alt, Ctrl, Meta and Shift exactly as listed.
bool input_matches(const KeyInput& listed, const KeyInput& pressed);
bool is_suppressed(const KeyInput& pressed);

// {"keys": [{key, alt, ctrl, meta, shift}...], "contextMenu": bool} for the page script.
nlohmann::json shortcut_table_json();

}  // namespace velmora::plugins
