#pragma once
// The application context the shell is started with, built from what the build embedded.
#include <expected>
#include <string>

#include "shell/shell.hpp"

namespace velmora::app {

std::expected<shell::Context, std::string> generated_context();

// Body of the start-up thread that builds the context.
std::expected<shell::Context, std::string> generated_context_thread_body();

}  // namespace velmora::app
