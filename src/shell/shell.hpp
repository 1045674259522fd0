#pragma once
// Our webview application shell: a window whose content is the embedded page, the page bridge,
// the plug-ins, a native menu and dialogs. This header knows no GTK; shell.cpp and its neighbours
// are the only code that does.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/acl.hpp"
#include "plugins/bridge.hpp"
#include "plugins/dialogs.hpp"
#include "plugins/fs_scope.hpp"
#include "plugins/page_files.hpp"
#include "support/app_handle.hpp"

namespace velmora::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title;
  std::string url = "index.html";
  int width = 800;
  int height = 600;
  bool create = true;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool center = false;
  bool maximized = false;
  bool fullscreen = false;
};

// Everything the shell is started with, fixed at build time.
struct Context {
  std::string product_name;
  std::string version;
  std::string about_holder_initials;
  std::vector<WindowConfig> windows;
  std::span<const plugins::EmbeddedFile> page_files;
  std::span<const std::uint8_t> window_icon;  // 16 x 16 RGBA
  plugins::PermissionSet permissions;
  plugins::FsScope fs_scope;
  std::string bridge_script;
};

// One entry of the menu tree: an item (id, text) or a submenu (text, children).
struct MenuEntry {
  std::string id;
  std::string text;
  bool enabled = true;
  bool submenu = false;
  std::vector<MenuEntry> children;

  static MenuEntry item(std::string id, std::string text) {
    MenuEntry e;
    e.id = std::move(id);
    e.text = std::move(text);
    return e;
  }
  static MenuEntry submenu_of(std::string text, std::vector<MenuEntry> children) {
    MenuEntry e;
    e.text = std::move(text);
    e.submenu = true;
    e.children = std::move(children);
    return e;
  }
};

enum class Plugin { PreventDefault, Opener, Fs, Dialog };

class App;
using SetupHook = std::function<std::expected<void, std::string>(App&)>;
using MenuEventHandler = std::function<void(App&, std::string_view id)>;

// The running application, as the set-up step and the menu handler see it.
class App {
 public:
  virtual ~App() = default;
  virtual const AppHandle& handle() const = 0;
  virtual std::string_view package_version() const = 0;
  // Ends the event loop; the process then ends with this code.
  virtual void exit(int code) = 0;
  // Installs the menu bar in every window that has none of its own.
  virtual std::expected<void, std::string> set_app_menu(const std::vector<MenuEntry>& bar) = 0;
  // The dialog plug-in's message box, shown without waiting; `owned` ties it to the main window.
  virtual void show_message(const plugins::DialogRequest& request, bool owned) = 0;
};

class Builder {
 public:
  Builder& plugin(Plugin p);
  Builder& setup(SetupHook hook);
  Builder& on_menu_event(MenuEventHandler handler);
  Builder& invoke_handler(plugins::CommandHandler handler);

  // Builds the window(s) and runs the event loop on this thread. Gives the exit code, or the
  // description of why the application could not run.
  std::expected<int, std::string> run(Context context);

  struct Parts {
    std::vector<Plugin> plugins;
    SetupHook setup;
    MenuEventHandler menu;
    plugins::CommandHandler commands;
  };

 private:
  Parts parts_;
};

}  // namespace velmora::shell
