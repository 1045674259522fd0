/*
 * Decodes the dialog plug-in's arguments into a DialogRequest for the ask and message commands,
 * which differ only in their buttons. Both go through one decoder: message is required text, while
 * title, kind and the button labels are optional. A value of the wrong type fails with an
 * invalid-arguments text that names the key and the command.
 */
#include "plugins/dialogs.hpp"

#include "commands/arguments.hpp"

namespace velmora::plugins {

using nlohmann::json;

namespace {

// An optional text argument: absent and null give nothing.
std::expected<std::optional<std::string>, std::string> optional_text(const json& args,
                                                                     const char* key,
                                                                     std::string_view command) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected(commands::invalid_args_text(key, command, "expected a string"));
  return it->get<std::string>();
}

std::expected<DialogRequest, std::string> decode(const commands::Arguments& arguments,
                                                 std::string_view command,
                                                 DialogRequest::Buttons buttons) {
  // decode_text runs first, so an argument form it refuses is reported before std::get reads the
  // arguments as JSON.
  auto message = commands::decode_text(arguments, "message", command);
  if (!message) return std::unexpected(message.error());
  const json& args = std::get<json>(arguments);  // decode_text has checked the form
  DialogRequest r;
  r.buttons = buttons;
  r.message = std::move(*message);
  auto title = optional_text(args, "title", command);
  auto kind = optional_text(args, "kind", command);
  if (!title) return std::unexpected(title.error());
  if (!kind) return std::unexpected(kind.error());
  // A missing title becomes empty text, while missing button labels stay unset for the host to
  // choose.
  r.title = title->value_or("");
  if (*kind) {
    // Kind is limited to info, warning and error, so "question" fails with a text listing the
    // three. A missing kind keeps the default info.
    if (**kind != "info" && **kind != "warning" && **kind != "error")
      return std::unexpected(commands::invalid_args_text("kind", command, "unknown variant `" + **kind +
                                                          "`, expected one of `info`, `warning`, `error`"));
    r.kind = **kind;
  }
  const bool question = buttons == DialogRequest::Buttons::YesNo;
  // An ask reads yesButtonLabel and a message reads okButtonLabel, both into yes_label.
  // noButtonLabel is read only for ask, so a message leaves no_label unset even when one is sent.
  auto yes = optional_text(args, question ? "yesButtonLabel" : "okButtonLabel", command);
  if (!yes) return std::unexpected(yes.error());
  r.yes_label = *yes;
  if (question) {
    auto no = optional_text(args, "noButtonLabel", command);
    if (!no) return std::unexpected(no.error());
    r.no_label = *no;
  }
  return r;
}

}  // namespace

std::expected<DialogRequest, std::string> decode_ask(const commands::Arguments& args) {
  return decode(args, "ask", DialogRequest::Buttons::YesNo);
}

std::expected<DialogRequest, std::string> decode_message(const commands::Arguments& args) {
  return decode(args, "message", DialogRequest::Buttons::Ok);
}

}  // namespace velmora::plugins
