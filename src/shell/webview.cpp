// The webview of the window: profile folder, the application's own origin served from the
// embedded files, the injected bridge and its message channel.
#include <cstring>
#include <filesystem>
#include <string>

#include "plugins/page_files.hpp"
#include "plugins/profile_folder.hpp"
#include "shell/runtime.hpp"
#include "support/console.hpp"

namespace velmora::shell::detail {

namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<Runtime*>(data)->serve_page_file(request);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  static_cast<Runtime*>(data)->answer_message(message, reply);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<Runtime*>(data)->page_replaced();
}

// Only the application's own origin is loaded, in the window and in any frame: the bridge is
// offered to local pages only, and a link elsewhere opens nothing.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool own = uri && (std::strncmp(uri, Runtime::kOrigin, std::strlen(Runtime::kOrigin)) == 0 ||
                           std::strcmp(uri, "about:blank") == 0);
  if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// X names the key of Shift+Tab ISO_Left_Tab, for which WebKit has no key name: the page would see
// "Unidentified", and the shortcut table's Tab would never match it. The page gets it as Tab with
// Shift held, as browsers report it; WebKit still moves the focus backwards for it when the page
// lets it.
gboolean on_key_event(GtkWidget*, GdkEventKey* event, gpointer) {
  if (event->keyval == GDK_KEY_ISO_Left_Tab) event->keyval = GDK_KEY_Tab;
  return FALSE;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  return static_cast<Runtime*>(data)->show_script_dialog(dialog) ? TRUE : FALSE;
}

// No other window: links that ask for one (target "_blank") open nothing.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

// The page's alert and confirmation boxes as the application's own: titled "Velmora" with German
// buttons, instead of WebKit's box named after the page's address in the system's language.
// Other kinds (prompt, leaving the page) keep WebKit's own box.
bool Runtime::show_script_dialog(WebKitScriptDialog* dialog) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return false;
  plugins::DialogRequest request;
  request.title = "Velmora";
  request.message = webkit_script_dialog_get_message(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    request.buttons = plugins::DialogRequest::Buttons::YesNo;
    request.yes_label = "OK";
    request.no_label = "Abbrechen";
  }
  webkit_script_dialog_ref(dialog);
  open_message_box(window_ ? GTK_WINDOW(window_) : nullptr, request, [dialog, type](bool yes) {
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, yes);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  });
  return true;
}

void Runtime::serve_page_file(WebKitURISchemeRequest* request) {
  const char* requested = webkit_uri_scheme_request_get_path(request);
  std::string path = requested ? requested : "";
  if (path.empty() || path == "/") path = "/index.html";
  auto bytes = pages_.find(path);
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gssize>(bytes->size());
  GBytes* data = g_bytes_new(bytes->data(), bytes->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response,
                                              std::string(plugins::content_type_for(path)).c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

std::expected<WebKitWebView*, std::string> Runtime::create_webview() {
  auto profile = plugins::webview_profile_folder(app_);
  WebKitWebsiteDataManager* manager = nullptr;
  if (profile) {
    std::error_code ec;
    std::filesystem::create_directories(*profile, ec);
    const std::string data_dir = profile->string();
    const std::string cache_dir = (*profile / "Cache").string();
    manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                              "base-cache-directory", cache_dir.c_str(), nullptr);
  } else {
    console::err("⚠️  webview profile folder unavailable: " + profile.error());
    manager = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The page is German whatever the system's locale. The webview's language decides the formats
  // of its inputs; WebKit's own texts in the page follow the messages language that the process
  // entry gave the environment before any thread ran.
  const gchar* languages[] = {"de-DE", "de", nullptr};
  webkit_web_context_set_preferred_languages(web_context, languages);
  webkit_web_context_register_uri_scheme(web_context, kScheme, on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(
      context_.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::velmora", G_CALLBACK(on_message), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmora", nullptr))
    return std::unexpected(std::string("the page bridge could not be registered"));

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web_context);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_event), nullptr);
  g_signal_connect(view, "key-release-event", G_CALLBACK(on_key_event), nullptr);
  return view;
}

void Runtime::answer_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(message);
  const char* uri = webkit_web_view_get_uri(webview_);
  plugins::CallOrigin origin;
  origin.window = "main";
  origin.local = uri && std::strncmp(uri, kOrigin, std::strlen(kOrigin)) == 0;

  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  auto respond = [reply, js](plugins::BridgeReply answer) {
    // The envelope is framed around the answer's own text, which goes to the page from there.
    const json::Text text = plugins::reply_envelope(std::move(answer));
    JSCValue* value = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    g_object_unref(js);
    webkit_script_message_reply_unref(reply);
  };

  if (!jsc_value_is_string(message)) {
    respond(std::unexpected(nlohmann::json("invalid bridge request")));
    return;
  }
  char* raw = jsc_value_to_string(message);
  auto request = plugins::parse_bridge_request(raw);
  g_free(raw);
  if (!request) {
    respond(std::unexpected(nlohmann::json(request.error())));
    return;
  }
  bridge_.handle(*request, origin, std::move(respond));
}

void Runtime::deliver(const plugins::Delivery& delivery) {
  if (!webview_) return;
  const std::string script = "window.__VELMORA__ && window.__VELMORA__.runCallback(" +
                             std::to_string(delivery.handler) + ", " +
                             delivery.event.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace velmora::shell::detail
