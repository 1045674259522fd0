#pragma once
// The page's permission set and the decision whether a plug-in command may run.
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::plugins {

// One grant or denial of a command: where the caller must come from and which windows match.
struct Grant {
  bool local = true;                 // only pages served from the application's own origin
  std::vector<std::string> windows;  // glob patterns over window labels
};

struct PermissionSet {
  std::map<std::string, std::vector<Grant>, std::less<>> allow;  // by command key
  std::map<std::string, std::vector<Grant>, std::less<>> deny;
  std::vector<std::string> fs_allow;  // path patterns of the file-access plug-in
  std::vector<std::string> fs_deny;
};

// Who sends a call: a page from the application's own origin or not, and the window's label.
struct CallOrigin {
  bool local = true;
  std::string window = "main";
};

// The glob pattern that every grant of the page holds: the window "main".
std::string main_window_pattern();

// Reads the resolved permission set from its JSON form (the file under config/).
std::expected<PermissionSet, std::string> parse_permission_set(std::string_view json_text);

// Glob match of a window label: '*' stands for any run of characters, '?' for one.
bool window_pattern_matches(std::string_view pattern, std::string_view label);

// "Command KEY not allowed by ACL"
std::string not_allowed_text(std::string_view key);

// Allowed when a grant of the key matches the origin and no denial does.
std::expected<void, std::string> check_command(const PermissionSet& set, std::string_view key,
                                               const CallOrigin& origin);

}  // namespace velmora::plugins
