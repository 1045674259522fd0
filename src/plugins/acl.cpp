/*
 * Turns the JSON permission set into allow and deny tables keyed by command, and decides for each
 * call whether a command may run. parse_permission_set walks the "commands" object, reading each
 * entry's allow and deny lists through read_grants and the optional fs scope paths through
 * read_paths. Any malformed part makes the whole parse fail with a text that names it.
 * check_command then looks up the key in both tables; a grant matches only when its context equals
 * the caller's and one of its window globs matches the caller's window label.
 */
#include "plugins/acl.hpp"

#include <nlohmann/json.hpp>

namespace velmora::plugins {

namespace {

using nlohmann::json;

// A missing context counts as "local", and any text other than local or remote fails the whole
// list. A grant without "windows" gets the single pattern "main", so {"context":"remote"} admits
// remote callers from the window main only.
std::expected<std::vector<Grant>, std::string> read_grants(const json& list,
                                                           const std::string& key) {
  if (!list.is_array()) return std::unexpected("permission entry " + key + " is not a list");
  std::vector<Grant> grants;
  for (const auto& g : list) {
    if (!g.is_object()) return std::unexpected("grant of " + key + " is not an object");
    Grant grant;
    const std::string context = g.value("context", std::string("local"));
    if (context != "local" && context != "remote")
      return std::unexpected("grant of " + key + " has an unknown context " + context);
    grant.local = context == "local";
    if (auto w = g.find("windows"); w != g.end()) {
      if (!w->is_array()) return std::unexpected("windows of " + key + " is not a list");
      for (const auto& p : *w) {
        if (!p.is_string()) return std::unexpected("window pattern of " + key + " is not text");
        grant.windows.push_back(p.get<std::string>());
      }
    } else {
      grant.windows.push_back(main_window_pattern());
    }
    grants.push_back(std::move(grant));
  }
  return grants;
}

// Every entry must be an object with a string "path", and its other fields are ignored; one bad
// entry fails the list, so [{"path":"a"},{}] is refused.
std::expected<std::vector<std::string>, std::string> read_paths(const json& list) {
  std::vector<std::string> paths;
  if (!list.is_array()) return std::unexpected(std::string("fs scope is not a list"));
  for (const auto& entry : list) {
    auto p = entry.find("path");
    if (!entry.is_object() || p == entry.end() || !p->is_string())
      return std::unexpected(std::string("fs scope entry without a path"));
    paths.push_back(p->get<std::string>());
  }
  return paths;
}

// The context must agree exactly: a local grant never covers a remote caller, nor a remote grant a
// local one, whatever the windows say.
bool grant_matches(const Grant& g, const CallOrigin& origin) {
  if (g.local != origin.local) return false;
  for (const auto& pattern : g.windows)
    if (window_pattern_matches(pattern, origin.window)) return true;
  return false;
}

// A key with no entry in the table matches nothing, so check_command refuses an unlisted command
// on its allow test.
bool any_matches(const std::map<std::string, std::vector<Grant>, std::less<>>& table,
                 std::string_view key, const CallOrigin& origin) {
  auto it = table.find(key);
  if (it == table.end()) return false;
  for (const auto& g : it->second)
    if (grant_matches(g, origin)) return true;
  return false;
}

}  // namespace

std::string main_window_pattern() { return "main"; }

std::expected<PermissionSet, std::string> parse_permission_set(std::string_view json_text) {
  // Parses without exceptions: bad JSON comes back discarded and is reported the same way as valid
  // JSON that is not an object.
  json doc = json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return std::unexpected(std::string("permission set is not a JSON object"));
  PermissionSet set;
  auto commands = doc.find("commands");
  if (commands == doc.end() || !commands->is_object())
    return std::unexpected(std::string("permission set has no commands"));
  for (const auto& [key, entry] : commands->items()) {
    if (!entry.is_object()) return std::unexpected("permission entry " + key + " is not an object");
    if (auto a = entry.find("allow"); a != entry.end()) {
      auto grants = read_grants(*a, key);
      if (!grants) return std::unexpected(grants.error());
      // An allow list that is present but empty is stored as well, which leaves that key with no
      // grant that can match.
      set.allow[key] = std::move(*grants);
    }
    if (auto d = entry.find("deny"); d != entry.end()) {
      auto denials = read_grants(*d, key);
      if (!denials) return std::unexpected(denials.error());
      // Empty denial lists are not stored, so the deny table holds only keys that can actually
      // refuse a call.
      if (!denials->empty()) set.deny[key] = std::move(*denials);
    }
  }
  // Scopes and their fs part are optional; fs_allow and fs_deny stay empty when they are missing.
  if (auto scopes = doc.find("scopes"); scopes != doc.end()) {
    if (auto fs = scopes->find("fs"); fs != scopes->end()) {
      if (auto a = fs->find("allow"); a != fs->end()) {
        auto paths = read_paths(*a);
        if (!paths) return std::unexpected(paths.error());
        set.fs_allow = std::move(*paths);
      }
      if (auto d = fs->find("deny"); d != fs->end()) {
        auto paths = read_paths(*d);
        if (!paths) return std::unexpected(paths.error());
        set.fs_deny = std::move(*paths);
      }
    }
  }
  return set;
}

// On a mismatch after a star, the star takes one more label character and matching resumes just
// after it. For "win-*" against "win-2", the star is seen at label position 4 and the pattern then
// ends, so the star takes "2", both ends are reached and it is a match. Without an earlier star,
// any mismatch fails at once.
bool window_pattern_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with single-star backtracking.
  std::size_t p = 0, s = 0, star = std::string_view::npos, mark = 0;
  while (s < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[s])) {
      ++p;
      ++s;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = s;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      s = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end of the pattern match the empty rest, so "main*" matches "main".
  return p == pattern.size();
}

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

// The deny test runs first and wins, so a command that is both allowed and denied for the same
// origin is refused. A command with no matching grant gets the same refusal text.
std::expected<void, std::string> check_command(const PermissionSet& set, std::string_view key,
                                               const CallOrigin& origin) {
  if (any_matches(set.deny, key, origin) || !any_matches(set.allow, key, origin))
    return std::unexpected(not_allowed_text(key));
  return {};
}

}  // namespace velmora::plugins
