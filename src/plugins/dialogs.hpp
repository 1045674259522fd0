#pragma once
// The dialog plug-in's requests: a yes/no question and a message box, decoded from the page's
// arguments; the host decides how to show them.
#include <expected>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"

namespace velmora::plugins {

struct DialogRequest {
  enum class Buttons { Ok, YesNo } buttons = Buttons::Ok;
  std::string title;
  std::string message;
  std::string kind = "info";  // "info", "warning" or "error"
  std::optional<std::string> yes_label;
  std::optional<std::string> no_label;
};

// {message, title, kind, yesButtonLabel, noButtonLabel}
std::expected<DialogRequest, std::string> decode_ask(const commands::Arguments& args);
// {message, title, kind, okButtonLabel}
std::expected<DialogRequest, std::string> decode_message(const commands::Arguments& args);

}  // namespace velmora::plugins
