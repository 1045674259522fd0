#pragma once
#include <expected>
#include <string>

#include "shell/shell.hpp"

namespace velmora::app {

// The shell's set-up step: the database first (its failure only printed), then the menu.
std::expected<void, std::string> setup_app(shell::App& app);

}  // namespace velmora::app
