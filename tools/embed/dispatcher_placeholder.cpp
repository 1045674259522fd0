// Stand-in while the command dispatcher is not in the tree: knows no command.
#include "commands/dispatcher.hpp"

namespace velmora::commands {

std::optional<Answer> command_dispatcher(const AppHandle&, std::string_view, const Arguments&) {
  return std::nullopt;
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace velmora::commands
