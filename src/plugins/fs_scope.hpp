#pragma once
// Where the page's file access may reach: a path is resolved against its base folder,
// normalised, its symlinks resolved, and then it must lie in an allowed folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_handle.hpp"

namespace velmora::plugins {

// Base folder codes of the file-access plug-in that this program resolves.
enum class BaseDir : int { AppConfig = 13, AppData = 14, AppLocalData = 15 };

// One scope pattern: "$APPCONFIG" or "$APPLOCALDATA", the folder itself, or with "/**" everything
// below it.
struct ScopePattern {
  enum class Root { AppConfig, AppLocalData } root;
  bool below = false;
};

struct FsScope {
  std::vector<ScopePattern> allow;
  std::vector<ScopePattern> deny;
};

std::expected<ScopePattern, std::string> parse_scope_pattern(std::string_view text);
std::expected<FsScope, std::string> make_fs_scope(const std::vector<std::string>& allow,
                                                  const std::vector<std::string>& deny);

// The base folder of a code; no code means the path must be absolute.
std::expected<std::filesystem::path, std::string> base_folder(const AppHandle& app,
                                                              std::optional<int> base_dir);

// The path the operation may use, or the refusal. Touches nothing on the disk.
std::expected<std::filesystem::path, std::string> resolve_scoped_path(const AppHandle& app,
                                                                      const FsScope& scope,
                                                                      std::string_view path,
                                                                      std::optional<int> base_dir);

}  // namespace velmora::plugins
