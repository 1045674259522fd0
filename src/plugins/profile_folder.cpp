/*
 * Picks and prepares the webview's profile folder before the shell starts and hands it on through
 * an environment variable. webview_profile_folder reads that variable back later and falls back to
 * the local data folder.
 */
#include "plugins/profile_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "support/utf8.hpp"

namespace velmora::plugins {

namespace fs = std::filesystem;

std::optional<fs::path> profile_folder_for(const char* localappdata) {
  if (!localappdata || !utf8::is_valid(localappdata)) return std::nullopt;
  return fs::path(localappdata) / kAppIdentifier / "WebView2";
}

void prepare_profile_folder(const fs::path& folder) {
  std::error_code ec;
  // Creation is tried only when the status shows nothing there or cannot be read; its errors are
  // dropped.
  const auto st = fs::status(folder, ec);
  // Something is there already (a folder, or even a file): leave it.
  if (!ec && st.type() != fs::file_type::not_found) return;
  fs::create_directories(folder, ec);
}

std::expected<void, std::string> choose_profile_folder() {
  auto folder = profile_folder_for(std::getenv("LOCALAPPDATA"));
  // A missing or unusable LOCALAPPDATA is not a failure: the variable is left untouched.
  if (!folder) return {};
  prepare_profile_folder(*folder);
  if (::setenv(kProfileVariable, folder->c_str(), 1) != 0)
    return std::unexpected("failed to set environment variable " + std::string(kProfileVariable) +
                           " to " + folder->string() + ": " + std::strerror(errno));
  return {};
}

std::expected<fs::path, std::string> webview_profile_folder(const AppHandle& app) {
  // An empty value counts as unset.
  if (const char* v = std::getenv(kProfileVariable); v && *v) return fs::path(v);
  auto local = app.local_data_dir();
  if (!local) return std::unexpected(local.error());
  return *local / "WebView2";
}

}  // namespace velmora::plugins
