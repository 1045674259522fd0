#pragma once
// The greeting command: touches no file and cannot fail.
#include <string>
#include <string_view>

namespace velmora::commands {

// "Hey, NAME! " followed by a fixed closing sentence.
std::string greet(std::string_view name);

}  // namespace velmora::commands
