/*
 * Builds the greet command's answer by joining the given name with a fixed closing sentence.
 */
#include "commands/greet.hpp"

namespace velmora::commands {

namespace {
constexpr std::string_view kClosing = "Willkommen bei Velmora.";
}

std::string greet(std::string_view name) {
  return "Hey, " + std::string(name) + "! " + std::string(kClosing);
}

}  // namespace velmora::commands
