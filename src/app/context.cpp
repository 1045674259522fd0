#include "app/context.hpp"

#include <nlohmann/json.hpp>

#include "assets.hpp"

namespace velmora::app {

namespace {

using nlohmann::json;

// The window as app.json describes it. What it leaves out is the shell's own default and relied
// on as such: the window manager offers maximise, minimise and close for every window GTK
// opens, and WebKitGTK binds no zoom keys of its own.
shell::WindowConfig read_window(const json& w) {
  using W = shell::WindowConfig;
  static constexpr std::pair<const char*, bool W::*> kFlags[] = {
      {"create", &W::create},   {"resizable", &W::resizable}, {"decorations", &W::decorations},
      {"visible", &W::visible}, {"focus", &W::focus},         {"center", &W::center},
      {"maximized", &W::maximized}, {"fullscreen", &W::fullscreen}};
  W c;
  c.label = w.value("label", c.label);
  c.title = w.value("title", c.title);
  c.url = w.value("url", c.url);
  c.width = w.value("width", c.width);
  c.height = w.value("height", c.height);
  for (const auto& [key, flag] : kFlags) c.*flag = w.value(key, c.*flag);
  return c;
}

}  // namespace

// Fixed elsewhere, not in app.json: the identifier that names the per-user folders
// (kAppIdentifier, support/app_handle.hpp) and the page folder that the build embeds (ui/dist,
// tools/embed/CMakeLists.txt).
std::expected<shell::Context, std::string> generated_context() {
  try {
    const json config = json::parse(assets::app_config());
    shell::Context c;
    c.product_name = config.at("productName").get<std::string>();
    c.version = config.at("version").get<std::string>();
    c.about_holder_initials = config.value("about_holder_initials", std::string());
    for (const auto& w : config.at("windows")) c.windows.push_back(read_window(w));
    c.page_files = assets::page_files();
    c.window_icon = assets::window_icon();
    auto permissions = plugins::parse_permission_set(assets::permission_set());
    if (!permissions) return std::unexpected(permissions.error());
    auto scope = plugins::make_fs_scope(permissions->fs_allow, permissions->fs_deny);
    if (!scope) return std::unexpected(scope.error());
    c.permissions = std::move(*permissions);
    c.fs_scope = std::move(*scope);
    c.bridge_script = std::string(assets::bridge_script());
    return c;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<shell::Context, std::string> generated_context_thread_body() {
  return generated_context();
}

}  // namespace velmora::app
