/*
 * Builds and runs the GTK shell. Builder collects plug-ins and handlers into Parts, and run hands
 * them, with the Context, to a Runtime that owns the window, webview, menu bar and bridge. Once
 * the main loop starts, run creates the windows and then runs the set-up hook; a failure in either
 * quits the loop and becomes run's error.
 */
#include "shell/shell.hpp"

#include <algorithm>

#include "shell/runtime.hpp"

namespace velmora::shell {

// Plug-ins are appended, duplicates included; the three handler setters replace any earlier
// handler.
Builder& Builder::plugin(Plugin p) {
  parts_.plugins.push_back(p);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  parts_.setup = std::move(hook);
  return *this;
}
Builder& Builder::on_menu_event(MenuEventHandler handler) {
  parts_.menu = std::move(handler);
  return *this;
}
Builder& Builder::invoke_handler(plugins::CommandHandler handler) {
  parts_.commands = std::move(handler);
  return *this;
}

namespace detail {

namespace {

bool has(const Builder::Parts& parts, Plugin p) {
  return std::find(parts.plugins.begin(), parts.plugins.end(), p) != parts.plugins.end();
}

// Gives the bridge a callable handler in every case: without one, each command answers none.
plugins::CommandHandler or_none(plugins::CommandHandler h) {
  if (h) return h;
  return [](const AppHandle&, std::string_view, const commands::Arguments&) {
    return std::optional<commands::Answer>();
  };
}

// Without the shortcut plug-in the page gets the bridge with an empty table.
std::string bridge_for(const Context& c, const Builder::Parts& parts) {
  if (has(parts, Plugin::PreventDefault)) return plugins::injected_script("webkit", c.bridge_script);
  return "window.__VELMORA_HOST__ = {\"transport\":\"webkit\"};\n" + c.bridge_script;
}

}  // namespace

// The initialisers depend on declaration order in runtime.hpp: bridge_ reads parts_.commands and
// context_ fields after both have been moved in.
Runtime::Runtime(Context context, Builder::Parts parts)
    : context_(std::move(context)),
      parts_(std::move(parts)),
      app_(AppHandle::from_platform()),
      pages_(context_.page_files),
      bridge_(app_, or_none(parts_.commands), context_.permissions, context_.fs_scope, *this) {
  context_.bridge_script = bridge_for(context_, parts_);
}

Runtime::~Runtime() = default;

// Only windows marked `create` are made, and only one of them: a second one fails with its label
// after the first is already built.
std::expected<void, std::string> Runtime::create_windows() {
  for (const auto& w : context_.windows) {
    if (!w.create) continue;
    if (window_) return std::unexpected("only one window is supported, not " + w.label);
    auto view = create_webview();
    if (!view) return std::unexpected(view.error());
    webview_ = *view;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), w.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), w.width, w.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), w.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window_), w.decorations);
    gtk_window_set_position(GTK_WINDOW(window_), w.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    // Only a raw 16×16 RGBA icon of exactly 1024 bytes is used; any other size leaves the default
    // icon. g_bytes_new_static does not copy, so `window_icon` must stay alive as long as the
    // pixbuf does.
    if (context_.window_icon.size() == 16 * 16 * 4) {
      GBytes* bytes = g_bytes_new_static(context_.window_icon.data(), context_.window_icon.size());
      GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4);
      gtk_window_set_icon(GTK_WINDOW(window_), icon);
      g_object_unref(icon);
      g_bytes_unref(bytes);
    }
    // Destroying the window clears both pointers and ends the main loop, so run returns whatever
    // exit code was set, 0 by default.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       static_cast<Runtime*>(data)->window_ = nullptr;
                       static_cast<Runtime*>(data)->webview_ = nullptr;
                       gtk_main_quit();
                     }),
                     this);
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Packed at the end, so a menu bar that set_app_menu packs at the start sits above the page.
    gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(webview_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box_);
    if (w.maximized) gtk_window_maximize(GTK_WINDOW(window_));
    if (w.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
    const std::string url = std::string(kOrigin) + w.url;
    webkit_web_view_load_uri(webview_, url.c_str());
    gtk_widget_grab_focus(GTK_WIDGET(webview_));
    if (w.visible) {
      gtk_widget_show_all(window_);
      if (w.focus) gtk_window_present(GTK_WINDOW(window_));
    }
  }
  return {};
}

std::expected<void, std::string> Runtime::run_setup() {
  if (!parts_.setup) return {};
  return parts_.setup(*this);
}

void Runtime::exit(int code) {
  exit_code_ = code;
  gtk_main_quit();
}

std::expected<void, std::string> Runtime::set_app_menu(const std::vector<MenuEntry>& bar) {
  if (!box_) return std::unexpected(std::string("there is no window to carry the menu"));
  // The new bar is built before the old one is destroyed, and it is shown on its own because the
  // window may already be visible.
  GtkWidget* menu_bar = build_menu_bar(bar, *this);
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  menu_bar_ = menu_bar;
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(menu_bar_);
  return {};
}

void Runtime::show_message(const plugins::DialogRequest& request, bool owned) {
  open_message_box(owned && window_ ? GTK_WINDOW(window_) : nullptr, request, nullptr);
}

void Runtime::show_dialog(const plugins::DialogRequest& request, std::function<void(bool)> answer) {
  // Without the dialog plug-in the question is answered no at once, inside this call.
  if (!has(parts_, Plugin::Dialog)) return answer(false);
  open_message_box(window_ ? GTK_WINDOW(window_) : nullptr, request, std::move(answer));
}

void Runtime::menu_clicked(const std::string& id) {
  if (parts_.menu) parts_.menu(*this, id);
}

// An open alert or question box holds the window's input, and GTK drops a close request of a
// window that does not hold it. Closing the window is the user's answer to its boxes as well:
// they close with their cancel answer, and the request then closes the window as usual.
void Runtime::before_event(GdkEvent* event) {
  // Only a close request of the main window matters here; the event still goes on to GTK
  // afterwards, in run's handler.
  if (event->type != GDK_DELETE || !window_) return;
  if (event->any.window != gtk_widget_get_window(window_)) return;
  cancel_message_boxes(GTK_WINDOW(window_));
}

}  // namespace detail

std::expected<int, std::string> Builder::run(Context context) {
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected(std::string("error while running the GTK webview shell: cannot open the display"));
  auto runtime = std::make_unique<detail::Runtime>(std::move(context), std::move(parts_));
  // Runtime sees each event before GTK, so a close request can first cancel the window's boxes.
  // The handler is reset after the loop, before runtime is destroyed.
  gdk_event_handler_set(+[](GdkEvent* event, gpointer data) {
    static_cast<detail::Runtime*>(data)->before_event(event);
    gtk_main_do_event(event);
  }, runtime.get(), nullptr);

  struct Start {
    detail::Runtime* runtime;
    std::string failure;
  } start{runtime.get(), {}};
  // When the loop starts: the windows, then the set-up step.
  g_idle_add_full(G_PRIORITY_HIGH, +[](gpointer data) -> gboolean {
    auto* s = static_cast<Start*>(data);
    if (auto made = s->runtime->create_windows(); !made) {
      s->failure = made.error();
    } else if (auto done = s->runtime->run_setup(); !done) {
      s->failure = "error encountered during setup hook: " + done.error();
    }
    if (!s->failure.empty()) gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, &start, nullptr);
  gtk_main();
  gdk_event_handler_set(+[](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  if (!start.failure.empty()) return std::unexpected("Failed to setup app: " + start.failure);
  return runtime->exit_code();
}

}  // namespace velmora::shell
