/*
 * Routes one page request to its answer and writes replies in the transport's envelope. handle
 * refuses callers outside the application's origin, sends "plugin:NAME|COMMAND" keys through the
 * permission check and on to handle_plugin, and passes every other key to the command handler.
 * handle_plugin serves the event, dialog and fs plug-ins and rejects anything else as not found.
 * parse_bridge_request turns transport text into a BridgeRequest, and reply_envelope wraps a reply
 * as {"ok":...} or {"err":...}. Failed allocations while writing a rejection or an envelope fall
 * back to fixed texts, so each request still gets an answer.
 */
#include "plugins/bridge.hpp"

#include <algorithm>
#include <exception>
#include <new>

#include "commands/arguments.hpp"
#include "plugins/shortcuts.hpp"
#include "plugins/text_codec.hpp"
#include "support/json_node.hpp"

namespace velmora::plugins {

using nlohmann::json;

namespace {

// The rejection when there is no memory left to write one: the text a failed allocation gives
// everywhere else, fixed, so that it takes none.
BridgeReply out_of_memory() noexcept { return std::unexpected(velmora::json::Text::fixed(R"("std::bad_alloc")")); }

// Writes the text as a JSON string value. Only a failed allocation is caught, and it becomes the
// fixed out-of-memory rejection.
BridgeReply rejected(std::string_view text) noexcept {
  try {
    return std::unexpected(velmora::json::Text::string(text));
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

// A value written as its reply, for an answer given outside handle()'s own catch.
BridgeReply fulfilled(const json& value) noexcept {
  try {
    return velmora::json::Text(value);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

// A successful answer passes on the text the command already wrote; an error text becomes a
// rejected JSON string.
BridgeReply from_answer(commands::Answer&& answer) {
  if (answer) return std::move(*answer);
  return rejected(answer.error());
}

// Null when the arguments arrived as raw bytes from a body rather than as JSON.
const json* json_args(const BridgeRequest& r) { return std::get_if<json>(&r.args); }

// How deeply arrays and objects nest in a JSON text (strings skipped).
std::size_t nesting_depth(std::string_view text) {
  // Counts brackets outside strings, where a backslash keeps an escaped quote inside the string.
  // For {"a":[1,"]"]} the result is 2, because the bracket inside the string is skipped. A closer
  // with no opener leaves the depth at zero instead of wrapping below it.
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Bridge::Bridge(AppHandle app, CommandHandler commands, PermissionSet permissions, FsScope scope,
               PluginHost& host)
    : app_(std::move(app)),
      commands_(std::move(commands)),
      permissions_(std::move(permissions)), scope_(std::move(scope)), host_(host) {}

// Every path ends in exactly one respond call. Exceptions from the permission check, from commands
// or from plug-ins become a rejection carrying their what() text.
void Bridge::handle(const BridgeRequest& request, const CallOrigin& origin, Responder respond) {
  try {
    // Only pages of the application's own origin reach the core at all.
    if (!origin.local) return respond(rejected(not_allowed_text(request.cmd)));
    constexpr std::string_view kPrefix = "plugin:";
    if (request.cmd.starts_with(kPrefix)) {
      if (auto allowed = check_command(permissions_, request.cmd, origin); !allowed)
        return respond(rejected(allowed.error()));
      std::string_view rest = std::string_view(request.cmd).substr(kPrefix.size());
      // The part after "plugin:" is split at the first bar, so "plugin:fs|exists" gives plugin
      // "fs" and command "exists". A key with no bar is reported as not found.
      const auto bar = rest.find('|');
      if (bar == std::string_view::npos) return respond(rejected(commands::not_found_text(request.cmd)));
      return handle_plugin(request, rest.substr(0, bar), rest.substr(bar + 1), respond);
    }
    // The handler returns nothing for a name it does not know, and that is reported as not found
    // rather than as a command error.
    auto answer = commands_(app_, request.cmd, request.args);
    if (!answer) return respond(rejected(commands::not_found_text(request.cmd)));
    respond(from_answer(std::move(*answer)));
  } catch (const std::exception& e) {
    respond(rejected(e.what()));
  }
}

void Bridge::handle_plugin(const BridgeRequest& request, std::string_view plugin,
                           std::string_view command, Responder& respond) {
  const json empty = json::object();
  // Raw-body requests and arguments that are not objects see an empty object here. This is used
  // only for the emit payload; the decoders read request.args directly.
  const json& args = json_args(request) ? *json_args(request) : empty;
  const FsContext fs{app_, scope_};
  const std::string name(command);

  if (plugin == "event") {
    if (command == "listen") {
      auto event = commands::decode_text(request.args, "event", name);
      if (!event) return respond(rejected(event.error()));
      auto handler = commands::decode_u64(request.args, "handler", name);
      if (!handler) return respond(rejected(handler.error()));
      // The new listener is filed under the sending page, so dropping that page's listeners
      // removes it too. The answer is the listener's event id.
      return respond(json(events_.listen(request.page, std::move(*event),
                                         static_cast<std::int64_t>(*handler))));
    }
    if (command == "unlisten") {
      auto event = commands::decode_text(request.args, "event", name);
      if (!event) return respond(rejected(event.error()));
      auto id = commands::decode_u64(request.args, "eventId", name);
      if (!id) return respond(rejected(id.error()));
      // Event ids are 32-bit, so a larger id is refused rather than cut down to the id of some
      // other listener.
      if (*id > UINT32_MAX)
        return respond(rejected(commands::invalid_args_text("eventId", name, "expected u32")));
      events_.unlisten(*event, static_cast<std::uint32_t>(*id));
      return respond(json(nullptr));
    }
    if (command == "emit") {
      auto event = commands::decode_text(request.args, "event", name);
      if (!event) return respond(rejected(event.error()));
      // A missing payload, or arguments that are not an object, emit null.
      const json payload = args.is_object() ? args.value("payload", json(nullptr)) : json(nullptr);
      // Every delivery is handed to the host before the emitting call is answered.
      for (const auto& d : events_.emit(*event, payload)) host_.deliver(d);
      return respond(json(nullptr));
    }
  } else if (plugin == "dialog") {
    if (command == "ask" || command == "message") {
      auto dialog = command == "ask" ? decode_ask(request.args) : decode_message(request.args);
      if (!dialog) return respond(rejected(dialog.error()));
      const bool question = command == "ask";
      // The dialog answers later: the responder is copied into the callback, and handle_plugin
      // returns without answering itself. ask fulfils with the user's choice, message with null.
      return host_.show_dialog(*dialog, [respond, question](bool yes) {
        respond(fulfilled(question ? json(yes) : json(nullptr)));
      });
    }
  } else if (plugin == "fs") {
    // Fs commands answer like program commands, so their error text becomes a string rejection.
    if (command == "exists") return respond(from_answer(fs_exists(fs, request.args)));
    if (command == "mkdir") return respond(from_answer(fs_mkdir(fs, request.args)));
    if (command == "read_text_file") return respond(from_answer(fs_read_text_file(fs, request.args)));
    // Only writing takes the request's headers in addition to its arguments.
    if (command == "write_text_file")
      return respond(from_answer(fs_write_text_file(fs, request.args, request.headers)));
  }
  // Reached by any unknown plug-in, and also by a known plug-in given an unknown command.
  respond(rejected(commands::not_found_text(request.cmd)));
}

std::expected<BridgeRequest, std::string> parse_bridge_request(std::string_view text) {
  // Values are copied and written recursively: a request nested deeper than any page call is
  // refused before it is parsed.
  if (nesting_depth(text) > velmora::json::kMaxDepth)
    return std::unexpected(std::string("bridge request nested too deeply"));
  // Parses without exceptions: bad text comes back discarded and is refused as an invalid request.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected(std::string("invalid bridge request"));
  auto cmd = doc.find("cmd");
  if (cmd == doc.end() || !cmd->is_string()) return std::unexpected(std::string("bridge request without a command"));
  BridgeRequest r;
  r.cmd = cmd->get<std::string>();
  // A non-null body wins over args: it must be base64 text, and its decoded bytes become the
  // arguments. With neither present, args keep their default empty object.
  if (auto body = doc.find("body"); body != doc.end() && !body->is_null()) {
    if (!body->is_string()) return std::unexpected(std::string("invalid bridge request body"));
    auto bytes = base64_decode(body->get<std::string>());
    if (!bytes) return std::unexpected(bytes.error());
    r.args = std::move(*bytes);
  } else if (auto args = doc.find("args"); args != doc.end()) {
    r.args = *args;
  }
  // Headers that are not an object, and header values that are not strings, are dropped without an
  // error.
  if (auto headers = doc.find("headers"); headers != doc.end() && headers->is_object())
    for (const auto& [k, v] : headers->items())
      if (v.is_string()) r.headers[k] = v.get<std::string>();
  // Without a page field the request carries an empty page name, and listen files its listeners
  // under that name.
  if (auto page = doc.find("page"); page != doc.end() && page->is_string()) r.page = page->get<std::string>();
  return r;
}

std::string injected_script(std::string_view transport, std::string_view bridge_script) {
  const json settings{{"transport", transport}, {"shortcuts", shortcut_table_json()}};
  // The settings are written as a JSON literal ahead of the bridge script, so
  // window.__VELMORA_HOST__ is already set when that script starts.
  return "window.__VELMORA_HOST__ = " + settings.dump() + ";\n" + std::string(bridge_script);
}

// The reply's text is moved into the envelope; if writing it throws bad_alloc, the fixed envelope
// is returned instead.
velmora::json::Text reply_envelope(BridgeReply reply) noexcept {
  try {
    if (reply) return velmora::json::object_of("ok", std::move(*reply));
    return velmora::json::object_of("err", std::move(reply.error()));
  } catch (const std::bad_alloc&) {
    return out_of_memory_envelope();
  }
}

velmora::json::Text out_of_memory_envelope() noexcept {
  return velmora::json::Text::fixed(R"({"err":"std::bad_alloc"})");
}

}  // namespace velmora::plugins
