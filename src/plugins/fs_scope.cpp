/*
 * Decides which real path a file command may use. resolve_scoped_path joins the given path to a
 * base folder and settles it: lexical normalisation first, then symlinks resolved, with dangling
 * links followed as the system would. The result must then match some allow pattern and no deny
 * pattern. Each pattern's root folder is settled the same way on every check, so both sides
 * compare in one form.
 */
#include "plugins/fs_scope.hpp"

#include <algorithm>
#include <iterator>
#include <system_error>

namespace velmora::plugins {

namespace fs = std::filesystem;

namespace {

// A link whose target is missing, in a path whose existing part is already canonical: the link
// and what follows it. Creating a file through such a link would land wherever it points.
std::optional<std::pair<fs::path, fs::path>> dangling_link(const fs::path& p) {
  // Walks components from the root, so the first link met is the outermost one; a missing
  // component or a status error ends the walk with nothing.
  fs::path prefix;
  for (auto it = p.begin(); it != p.end(); ++it) {
    prefix /= *it;
    std::error_code ec;
    const auto type = fs::symlink_status(prefix, ec).type();
    if (ec || type == fs::file_type::not_found) return std::nullopt;
    if (type == fs::file_type::symlink) {
      fs::path rest;
      for (auto r = std::next(it); r != p.end(); ++r) rest /= *r;
      return std::pair{prefix, rest};
    }
  }
  return std::nullopt;
}

// Lexically normal first (so ".." can never climb through a link it names), then the symlinks of
// the part that exists resolved, and then links that point at something missing, as the system
// would follow them.
std::expected<fs::path, std::string> settle(const fs::path& p) {
  const auto failed = [&](const std::string& why) {
    return std::unexpected("failed to resolve path " + p.string() + ": " + why);
  };
  std::error_code ec;
  fs::path result = fs::weakly_canonical(p.lexically_normal(), ec);
  if (ec) return failed(ec.message());
  for (int hops = 0; auto link = dangling_link(result); ++hops) {
    // Forty hops bound link cycles, such as a link pointing at itself, and give the system's
    // too-many-links message.
    if (hops == 40) return failed(std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
    const fs::path target = fs::read_symlink(link->first, ec);
    if (ec) return failed(ec.message());
    // A relative target counts from the link's own folder: a link to ../other inside /d/cfg gives
    // /d/cfg/../other, which is settled again with the rest appended.
    const fs::path next = target.is_absolute() ? target : link->first.parent_path() / target;
    result = fs::weakly_canonical(link->second.empty() ? next : next / link->second, ec);
    if (ec) return failed(ec.message());
  }
  return result.lexically_normal();
}

std::expected<fs::path, std::string> root_folder(const AppHandle& app, ScopePattern::Root root) {
  auto folder = root == ScopePattern::Root::AppConfig ? app.roaming_data_dir()
                                                      : app.local_data_dir();
  if (!folder) return std::unexpected(folder.error());
  // Settled like the candidate paths, so a data folder reached through a link still compares
  // equal.
  return settle(*folder);
}

// Component-wise: the path lies strictly below the folder.
bool lies_below(const fs::path& p, const fs::path& folder) {
  // Every folder component must match in order: /d/cfgx is not below /d/cfg, since "cfg" and
  // "cfgx" are compared as whole components.
  auto [f, q] = std::mismatch(folder.begin(), folder.end(), p.begin(), p.end());
  if (f != folder.end()) return false;
  // A trailing empty component (folder given with a final slash) counts as nothing.
  return std::any_of(q, p.end(), [](const fs::path& c) { return !c.empty(); });
}

bool matches(const AppHandle& app, const ScopePattern& pattern, const fs::path& p) {
  auto folder = root_folder(app, pattern.root);
  if (!folder) return false;
  // A root folder that cannot be found makes the pattern match nothing.
  return pattern.below ? lies_below(p, *folder) : p == *folder;
}

}  // namespace

std::expected<ScopePattern, std::string> parse_scope_pattern(std::string_view text) {
  ScopePattern pattern{ScopePattern::Root::AppConfig, false};
  std::string_view rest = text;
  if (rest.ends_with("/**")) {
    pattern.below = true;
    rest.remove_suffix(3);
  }
  if (rest == "$APPCONFIG")
    pattern.root = ScopePattern::Root::AppConfig;
  else if (rest == "$APPLOCALDATA")
    pattern.root = ScopePattern::Root::AppLocalData;
  else
    return std::unexpected("unsupported fs scope pattern " + std::string(text));
  return pattern;
}

std::expected<FsScope, std::string> make_fs_scope(const std::vector<std::string>& allow,
                                                  const std::vector<std::string>& deny) {
  FsScope scope;
  for (const auto& a : allow) {
    auto p = parse_scope_pattern(a);
    if (!p) return std::unexpected(p.error());
    scope.allow.push_back(*p);
  }
  for (const auto& d : deny) {
    auto p = parse_scope_pattern(d);
    if (!p) return std::unexpected(p.error());
    scope.deny.push_back(*p);
  }
  return scope;
}

std::expected<fs::path, std::string> base_folder(const AppHandle& app,
                                                 std::optional<int> base_dir) {
  // Without a code the path is used as given, and resolve_scoped_path then requires it to be
  // absolute.
  if (!base_dir) return fs::path();
  switch (*base_dir) {
    // Config and data codes both map to the roaming folder.
    case static_cast<int>(BaseDir::AppConfig):
    case static_cast<int>(BaseDir::AppData):
      return app.roaming_data_dir();
    case static_cast<int>(BaseDir::AppLocalData):
      return app.local_data_dir();
    default:
      return std::unexpected("unsupported base directory " + std::to_string(*base_dir));
  }
}

std::expected<fs::path, std::string> resolve_scoped_path(const AppHandle& app,
                                                         const FsScope& scope,
                                                         std::string_view path,
                                                         std::optional<int> base_dir) {
  if (path.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("path contains a NUL character"));
  auto base = base_folder(app, base_dir);
  if (!base) return std::unexpected(base.error());
  // Built from UTF-8 text, so non-ASCII names keep their characters on any platform.
  fs::path given(std::u8string(path.begin(), path.end()));
  // An empty path names the base folder itself rather than the base with a trailing empty
  // component.
  fs::path joined = given.empty() ? *base : *base / given;
  if (!joined.is_absolute())
    return std::unexpected("path " + std::string(path) + " is not absolute and has no base directory");
  auto settled = settle(joined);
  if (!settled) return std::unexpected(settled.error());
  const auto hit = [&](const ScopePattern& p) { return matches(app, p, *settled); };
  // An empty allow list refuses every path, and a deny match wins over any allow.
  if (std::none_of(scope.allow.begin(), scope.allow.end(), hit) ||
      std::any_of(scope.deny.begin(), scope.deny.end(), hit))
    return std::unexpected("forbidden path: " + settled->string());
  return *settled;
}

}  // namespace velmora::plugins
