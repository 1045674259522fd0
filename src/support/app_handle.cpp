/*
 * Fills an AppHandle with three functions that resolve folders only when they are called. The
 * platform handle reads the environment and /proc on each call; the fixed handle returns the paths
 * it was given. Every function gives either a path or a German error text, and none of them
 * throws.
 */
#include "support/app_handle.hpp"

#include <cstdlib>
#include <system_error>

namespace velmora {

namespace {

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
PathResult xdg_base(const char* variable, const char* fallback) {
  // An empty or relative value is ignored. For example, XDG_DATA_HOME=data falls back to
  // $HOME/.local/share.
  if (const char* v = std::getenv(variable); v && *v && std::filesystem::path(v).is_absolute())
    return std::filesystem::path(v);
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::unexpected(std::string("HOME ist nicht gesetzt"));
  return std::filesystem::path(home) / fallback;
}

PathResult executable_dir() {
  std::error_code ec;
  // This link names the running executable, so /opt/x/app gives /opt/x as the resource folder.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return exe.parent_path();
}

std::function<PathResult()> fixed_or_unresolvable(std::optional<std::filesystem::path> p,
                                                  std::string what) {
  // The path is copied into the lambda, so every call returns the same folder.
  if (p) return [path = *p] { return PathResult(path); };
  return [what] { return PathResult(std::unexpected(what + " ist nicht angegeben")); };
}

}  // namespace

AppHandle AppHandle::from_platform() {
  AppHandle h;
  h.local_data_dir = [] {
    auto base = xdg_base("XDG_DATA_HOME", ".local/share");
    // A failed base passes its error through, without the identifier appended.
    if (!base) return base;
    return PathResult(*base / kAppIdentifier);
  };
  h.roaming_data_dir = [] {
    auto base = xdg_base("XDG_CONFIG_HOME", ".config");
    if (!base) return base;
    return PathResult(*base / kAppIdentifier);
  };
  h.resource_dir = [] { return executable_dir(); };
  return h;
}

AppHandle AppHandle::fixed(std::optional<std::filesystem::path> local,
                           std::optional<std::filesystem::path> roaming,
                           std::optional<std::filesystem::path> resources) {
  AppHandle h;
  h.local_data_dir = fixed_or_unresolvable(std::move(local), "Lokaler Datenordner");
  h.roaming_data_dir = fixed_or_unresolvable(std::move(roaming), "Roaming-Datenordner");
  h.resource_dir = fixed_or_unresolvable(std::move(resources), "Ressourcenordner");
  return h;
}

}  // namespace velmora
