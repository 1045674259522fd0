#pragma once
// The application handle: resolves the application's folders and nothing else.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

using PathResult = std::expected<std::filesystem::path, std::string>;

struct AppHandle {
  std::function<PathResult()> local_data_dir;    // database, backups, settings.json, spools.json
  std::function<PathResult()> roaming_data_dir;  // the database's former place ($APPCONFIG)
  std::function<PathResult()> resource_dir;      // the executable's folder

  // The platform's folders: $XDG_DATA_HOME/Velmora (default ~/.local/share/Velmora),
  // $XDG_CONFIG_HOME/Velmora (default ~/.config/Velmora) and the executable's folder.
  static AppHandle from_platform();

  // Fixed folders; a folder that is not given cannot be resolved.
  static AppHandle fixed(std::optional<std::filesystem::path> local,
                         std::optional<std::filesystem::path> roaming,
                         std::optional<std::filesystem::path> resources);
};

inline constexpr const char* kAppIdentifier = "Velmora";

}  // namespace velmora
