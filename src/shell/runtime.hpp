#pragma once
// The shell's running state (GTK side). Internal to src/shell.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "plugins/bridge.hpp"
#include "shell/shell.hpp"

namespace velmora::shell::detail {

class Runtime final : public App, public plugins::PluginHost {
 public:
  Runtime(Context context, Builder::Parts parts);
  ~Runtime() override;

  // App
  const AppHandle& handle() const override { return app_; }
  std::string_view package_version() const override { return context_.version; }
  void exit(int code) override;
  std::expected<void, std::string> set_app_menu(const std::vector<MenuEntry>& bar) override;
  void show_message(const plugins::DialogRequest& request, bool owned) override;

  // PluginHost
  void show_dialog(const plugins::DialogRequest& request, std::function<void(bool)> answer) override;
  void deliver(const plugins::Delivery& delivery) override;

  std::expected<void, std::string> create_windows();
  std::expected<void, std::string> run_setup();
  int exit_code() const { return exit_code_; }

  // Called by the webview's parts.
  void serve_page_file(WebKitURISchemeRequest* request);
  void answer_message(JSCValue* message, WebKitScriptMessageReply* reply);
  void page_replaced() { bridge_.events().clear(); }
  bool show_script_dialog(WebKitScriptDialog* dialog);
  void menu_clicked(const std::string& id);
  // Sees every event before GTK: a close request of the window answers its boxes first.
  void before_event(GdkEvent* event);

  static constexpr const char* kScheme = "velmora";
  static constexpr const char* kOrigin = "velmora://localhost/";

 private:
  std::expected<WebKitWebView*, std::string> create_webview();

  Context context_;
  Builder::Parts parts_;
  AppHandle app_;
  plugins::PageFiles pages_;
  plugins::Bridge bridge_;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  WebKitWebView* webview_ = nullptr;
  int exit_code_ = 0;
};

// Builds the GtkMenuBar for the tree; items call runtime.menu_clicked(id).
GtkWidget* build_menu_bar(const std::vector<MenuEntry>& bar, Runtime& runtime);

// A native message box; `answer` gets true for yes/OK. Never blocks the caller.
void open_message_box(GtkWindow* owner, const plugins::DialogRequest& request,
                      std::function<void(bool)> answer);

// Answers every open box of `owner` as its close button does (no, cancel) and closes it.
void cancel_message_boxes(GtkWindow* owner);

}  // namespace velmora::shell::detail
