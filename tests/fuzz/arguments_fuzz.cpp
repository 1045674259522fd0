// Arbitrary JSON as the arguments of every command: each recognised call is answered exactly
// once, with a value or an error text, and a decoded record writes and reads back equal. The
// folders cannot be resolved, so no body ever reaches a file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands/arguments.hpp"
#include "commands/dispatcher.hpp"
#include "records/spool.hpp"

using namespace velmora;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

constexpr std::string_view kNames[] = {
    "greet", "get_spools", "save_spool", "delete_spool", "get_custom_templates",
    "search_custom_templates", "manual_migrate_json", "create_manual_backup",
    "get_backup_dir_path", "save_custom_template", "delete_custom_template"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const AppHandle app = AppHandle::fixed(std::nullopt, std::nullopt, std::nullopt);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  commands::Arguments args = parsed.is_discarded()
                                 ? commands::Arguments(std::vector<std::uint8_t>(data, data + size))
                                 : commands::Arguments(std::move(parsed));

  for (auto name : kNames) {
    auto answer = commands::command_dispatcher(app, name, args);
    if (!answer) continue;  // a name this build does not offer
    if (!*answer && answer->error().empty()) fail("empty error text", std::string(name));
  }

  auto spool = commands::decode_spool(args, "spool", "save_spool");
  if (spool) {
    std::string written;
    records::serialize_spool(*spool, written);
    auto again = records::spool_from_json(nlohmann::json::parse(written));
    if (!again) fail("decoded record does not read back", written + " -> " + again.error());
    if (!(*again == *spool)) fail("record changed on the way back", written);
  }
  return 0;
}
