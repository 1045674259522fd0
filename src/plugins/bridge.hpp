#pragma once
// The host side of the page bridge, shared by the desktop shell and the test host: one request
// from the page in, exactly one answer out. Program commands go to the dispatcher; plug-in
// commands ("plugin:NAME|COMMAND") pass the permission set first.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "plugins/acl.hpp"
#include "plugins/dialogs.hpp"
#include "plugins/event_registry.hpp"
#include "plugins/fs_commands.hpp"
#include "plugins/fs_scope.hpp"
#include "support/json_write.hpp"

namespace velmora::plugins {

struct BridgeRequest {
  std::string cmd;
  commands::Arguments args = nlohmann::json::object();
  Headers headers;
  std::string page;  // the page instance that sent it (its listeners are filed under it)
};

// Fulfilled with a JSON value or rejected with a JSON value (an error text as a JSON string),
// each already written as text: a command's answer arrives as the core wrote it and is embedded
// into the envelope as it is. Plug-in replies are JSON values, written when they convert.
using BridgeReply = std::expected<json::Text, json::Text>;
using Responder = std::function<void(BridgeReply)>;

// What only the host can do: show a native dialog, run a page callback.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  // `answer` gets true for yes/OK; it may be called later, from the host's loop.
  virtual void show_dialog(const DialogRequest& request, std::function<void(bool)> answer) = 0;
  virtual void deliver(const Delivery& delivery) = 0;
};

// The program's own commands: an answer, or nothing when the name is not one of them.
using CommandHandler = std::function<std::optional<commands::Answer>(
    const AppHandle&, std::string_view, const commands::Arguments&)>;

class Bridge {
 public:
  Bridge(AppHandle app, CommandHandler commands, PermissionSet permissions, FsScope scope,
         PluginHost& host);

  // Answers through `respond` exactly once (at once, or later for a dialog); `respond` must not
  // throw.
  void handle(const BridgeRequest& request, const CallOrigin& origin, Responder respond);

  EventRegistry& events() { return events_; }
  const AppHandle& app() const { return app_; }

 private:
  void handle_plugin(const BridgeRequest& request, std::string_view plugin,
                     std::string_view command, Responder& respond);

  AppHandle app_;
  CommandHandler commands_;
  PermissionSet permissions_;
  FsScope scope_;
  PluginHost& host_;
  EventRegistry events_;
};

// The transport's JSON envelope: {cmd, args} or {cmd, body: base64, headers}, plus `page`.
std::expected<BridgeRequest, std::string> parse_bridge_request(std::string_view text);

// The script a page gets before its own: the host's settings (transport "webkit" or "http", the
// shortcut table) followed by the bridge script itself.
std::string injected_script(std::string_view transport, std::string_view bridge_script);

// {"ok":VALUE} or {"err":VALUE}: the transport's text, written around the reply's own text in
// place, so a long answer reaches the transport without being copied. When there is no memory
// left to write it, the envelope is out_of_memory_envelope(): every request gets its one answer.
json::Text reply_envelope(BridgeReply reply) noexcept;

// {"err":"std::bad_alloc"}, a fixed text that takes no memory.
json::Text out_of_memory_envelope() noexcept;

}  // namespace velmora::plugins
