#pragma once
// The webview's profile folder: chosen from LOCALAPPDATA before the shell starts, and found by the
// shell from WEBVIEW2_USER_DATA_FOLDER.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "support/app_handle.hpp"

namespace velmora::plugins {

inline constexpr const char* kProfileVariable = "WEBVIEW2_USER_DATA_FOLDER";

// LOCALAPPDATA + "Velmora" + "WebView2", when the value is set and valid UTF-8.
std::optional<std::filesystem::path> profile_folder_for(const char* localappdata);

// Creates the folder (with its parents) when nothing can be found there; failures are ignored.
void prepare_profile_folder(const std::filesystem::path& folder);

// The whole step of the process entry: read LOCALAPPDATA, prepare the folder and set the variable.
// Fails only when the variable cannot be set (the text names variable and value).
std::expected<void, std::string> choose_profile_folder();

// Where the webview keeps its profile: the variable when set, else "WebView2" in the local data
// folder.
std::expected<std::filesystem::path, std::string> webview_profile_folder(const AppHandle& app);

}  // namespace velmora::plugins
