// velmora-invoke: runs the core without a window, for tests and for checking behaviour from
// outside.
//
//   velmora-invoke [--local DIR] [--roaming DIR] [--resources DIR] [--startup] [COMMAND [ARGS_JSON]]
//
// The answer is the last line of standard output: {"ok":VALUE} or {"err":"TEXT"}. Exit status 0
// when an answer was written (or nothing was asked), 2 for a usage error.
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "plugins/bridge.hpp"
#include "plugins/database_setup.hpp"
#include "support/app_handle.hpp"
#include "support/console.hpp"
#include "support/json_write.hpp"

namespace {

constexpr const char* kUsage =
    "usage: velmora-invoke [--local DIR] [--roaming DIR] [--resources DIR] [--startup] "
    "[COMMAND [ARGS_JSON]]";

struct Options {
  std::optional<std::filesystem::path> local, roaming, resources;
  bool startup = false;
  std::optional<std::string> command;
  std::string args_json = "{}";
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto folder = [&](std::optional<std::filesystem::path>& target) {
      if (i + 1 >= argc) return false;
      target = argv[++i];
      return true;
    };
    if (arg == "--local") {
      if (!folder(o.local)) return std::nullopt;
    } else if (arg == "--roaming") {
      if (!folder(o.roaming)) return std::nullopt;
    } else if (arg == "--resources") {
      if (!folder(o.resources)) return std::nullopt;
    } else if (arg == "--startup") {
      o.startup = true;
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() > 2) return std::nullopt;
  if (!positional.empty()) o.command = positional[0];
  if (positional.size() == 2) o.args_json = positional[1];
  return o;
}

void write_answer_line(const velmora::json::Text& line) {
  std::fwrite(line.str().data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int usage_error(const std::string& why) {
  velmora::console::err(why);
  velmora::console::err(kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) return usage_error("velmora-invoke: invalid arguments");

  // The arguments as the shell would hand them over: parsed before anything else runs.
  nlohmann::json args;
  if (options->command) {
    args = nlohmann::json::parse(options->args_json, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return usage_error("velmora-invoke: ARGS_JSON is not valid JSON");
  }

  const auto app = velmora::AppHandle::fixed(options->local, options->roaming, options->resources);

  if (options->startup) velmora::plugins::run_database_setup(app);
  if (!options->command) return 0;

  auto answer = velmora::commands::command_dispatcher(
      app, *options->command, velmora::commands::Arguments(std::move(args)));
  namespace json = velmora::json;
  // The answer's text goes out as the dispatcher wrote it, framed in place; when there is no
  // memory left to write the line, the fixed one that needs none.
  json::Text line = velmora::plugins::out_of_memory_envelope();
  try {
    if (answer && *answer) {
      line = json::object_of("ok", std::move(**answer));
    } else {
      const std::string error =
          answer ? answer->error() : velmora::commands::not_found_text(*options->command);
      line = json::object_of("err", json::Text::string(error));
    }
  } catch (const std::bad_alloc&) {
  }
  write_answer_line(line);
  return 0;
}
