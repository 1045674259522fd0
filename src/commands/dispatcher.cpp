#include "commands/dispatcher.hpp"

#include <array>
#include <exception>

#include "commands/arguments.hpp"
#include "commands/greet.hpp"
#include "commands/maintenance.hpp"
#include "database/spools.hpp"

namespace velmora::commands {

namespace {

using Handler = Answer (*)(const AppHandle&, const Arguments&);

struct Command {
  std::string_view name;
  Handler run;
};

// A body's error text becomes the answer unchanged.
template <typename T, typename ToJson>
Answer answer(std::expected<T, std::string>&& result, ToJson&& to_json) {
  if (!result) return std::unexpected(std::move(result.error()));
  return to_json(std::move(*result));
}

Answer run_greet(const AppHandle&, const Arguments& args) {
  auto name = decode_text(args, "name", "greet", "a borrowed string");
  if (!name) return std::unexpected(name.error());
  return nlohmann::ordered_json(greet(*name));
}

Answer run_get_spools(const AppHandle& app, const Arguments&) {
  return answer(database::get_spools(app), records::spools_to_json);
}

Answer run_save_spool(const AppHandle& app, const Arguments& args) {
  auto spool = decode_spool(args, "spool", "save_spool");
  if (!spool) return std::unexpected(spool.error());
  return answer(database::save_spool(app, std::move(*spool)), records::spool_to_json);
}

Answer run_delete_spool(const AppHandle& app, const Arguments& args) {
  auto id = decode_u64(args, "id", "delete_spool");
  if (!id) return std::unexpected(id.error());
  auto deleted = database::delete_spool(app, *id);
  if (!deleted) return std::unexpected(deleted.error());
  return nlohmann::ordered_json(nullptr);
}

// The maintenance commands take no arguments and answer a text.
template <TextResult (*Body)(const AppHandle&)>
Answer run_text_command(const AppHandle& app, const Arguments&) {
  return answer(Body(app), [](std::string text) { return nlohmann::ordered_json(std::move(text)); });
}

// The program's commands, in the order in which a name is compared. Still to come, in this
// order between delete_spool and manual_migrate_json: get_custom_templates,
// search_custom_templates.
constexpr std::array kCommands = {
    Command{"greet", run_greet},
    Command{"get_spools", run_get_spools},
    Command{"save_spool", run_save_spool},
    Command{"delete_spool", run_delete_spool},
    Command{"manual_migrate_json", run_text_command<manual_migrate_json>},
    Command{"create_manual_backup", run_text_command<create_manual_backup>},
    Command{"get_backup_dir_path", run_text_command<get_backup_dir_path>},
};

}  // namespace

std::optional<Answer> command_dispatcher(const AppHandle& app, std::string_view name,
                                         const Arguments& args) {
  for (const auto& command : kCommands) {
    if (command.name != name) continue;
    // Every recognised call is answered exactly once, even when something unexpected throws.
    try {
      return command.run(app, args);
    } catch (const std::exception& e) {
      return Answer(std::unexpected(std::string(e.what())));
    }
  }
  return std::nullopt;
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace velmora::commands
