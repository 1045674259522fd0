/*
 * Maps command names to handlers. command_dispatcher walks the table, runs the first entry whose
 * name matches and turns any exception into an error answer. It returns none for a name it does
 * not know, so the caller can use not_found_text. Each handler decodes its arguments and returns
 * at the first rejection. It then calls a database or maintenance body and turns the result into
 * JSON text for the page.
 */
#include "commands/dispatcher.hpp"

#include <array>
#include <exception>

#include "commands/arguments.hpp"
#include "commands/greet.hpp"
#include "commands/maintenance.hpp"
#include "database/spools.hpp"
#include "database/templates.hpp"
#include "database/user_templates.hpp"
#include "records/template_list_item.hpp"

namespace velmora::commands {

namespace {

using Handler = Answer (*)(const AppHandle&, const Arguments&);

// One table entry; Handler is a plain function pointer, so every run_ function must have the same
// signature.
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
  // The kind text "a borrowed string" is what appears in greet's rejection reason.
  auto name = decode_text(args, "name", "greet", "a borrowed string");
  if (!name) return std::unexpected(name.error());
  return json::Text::string(greet(*name));
}

// Both listings: each row is written as it is read, straight into the answer's text, which then
// goes to the page as it is. One unreadable row fails the call; the rows written go with it.
template <typename Record, typename ForEach, typename Serialize>
Answer listing(const AppHandle& app, ForEach&& for_each, Serialize&& serialize) {
  json::ArrayText list;
  auto listed = for_each(app, [&](const Record& record) {
    list.add([&](GrowingText& out) { serialize(record, out); });
  });
  if (!listed) return std::unexpected(std::move(listed.error()));
  // finish consumes the builder, which closes the array and makes the text the answer.
  return std::move(list).finish();
}

Answer run_get_spools(const AppHandle& app, const Arguments&) {
  return listing<records::Spool>(app, database::for_each_spool,
                                 records::serialize_spool<GrowingText>);
}

// Serialises the spool that save_spool returns, so the page receives the record as the database
// layer gives it back.
json::Text spool_text(const records::Spool& spool) {
  json::Text text = json::Text::empty();
  records::serialize_spool(spool, text.out());
  return text;
}

Answer run_save_spool(const AppHandle& app, const Arguments& args) {
  auto spool = decode_spool(args, "spool", "save_spool");
  if (!spool) return std::unexpected(spool.error());
  return answer(database::save_spool(app, std::move(*spool)), spool_text);
}

Answer run_delete_spool(const AppHandle& app, const Arguments& args) {
  auto id = decode_u64(args, "id", "delete_spool");
  if (!id) return std::unexpected(id.error());
  auto deleted = database::delete_spool(app, *id);
  if (!deleted) return std::unexpected(deleted.error());
  // Success carries a default-constructed json::Text rather than any data about the deleted row.
  return json::Text();
}

Answer run_get_custom_templates(const AppHandle& app, const Arguments&) {
  return listing<records::TemplateListItem>(app, database::for_each_custom_template,
                                            records::serialize_template_item<GrowingText>);
}

Answer run_search_custom_templates(const AppHandle& app, const Arguments& args) {
  auto query = decode_text(args, "query", "search_custom_templates");
  if (!query) return std::unexpected(query.error());
  // The query is checked before the limit, so when both are bad only the query's rejection is
  // reported.
  auto limit = decode_optional_i64(args, "limit", "search_custom_templates");
  if (!limit) return std::unexpected(limit.error());
  return answer(database::search_custom_templates(app, *query, *limit),
                records::serialize_template_list);
}

Answer run_save_custom_template(const AppHandle& app, const Arguments& args) {
  auto saved = decode_custom_template(args, "template", "save_custom_template");
  if (!saved) return std::unexpected(saved.error());
  if (auto r = database::save_custom_template(app, *saved); !r) return std::unexpected(r.error());
  return json::Text();
}

Answer run_delete_custom_template(const AppHandle& app, const Arguments& args) {
  auto id = decode_u64(args, "id", "delete_custom_template");
  if (!id) return std::unexpected(id.error());
  if (auto r = database::delete_custom_template(app, *id); !r) return std::unexpected(r.error());
  return json::Text();
}

// The maintenance commands take no arguments and answer a text.
template <TextResult (*Body)(const AppHandle&)>
Answer run_text_command(const AppHandle& app, const Arguments&) {
  // Body is a template parameter, so each instantiation is a separate function that fits the
  // Handler pointer type.
  return answer(Body(app), [](const std::string& text) { return json::Text::string(text); });
}

// The program's commands, in the order in which a name is compared; the two user-template
// commands of the template picker come after the nine.
constexpr std::array kCommands = {
    Command{"greet", run_greet},
    Command{"get_spools", run_get_spools},
    Command{"save_spool", run_save_spool},
    Command{"delete_spool", run_delete_spool},
    Command{"get_custom_templates", run_get_custom_templates},
    Command{"search_custom_templates", run_search_custom_templates},
    Command{"manual_migrate_json", run_text_command<manual_migrate_json>},
    Command{"create_manual_backup", run_text_command<create_manual_backup>},
    Command{"get_backup_dir_path", run_text_command<get_backup_dir_path>},
    Command{"save_custom_template", run_save_custom_template},
    Command{"delete_custom_template", run_delete_custom_template},
};

}  // namespace

std::optional<Answer> command_dispatcher(const AppHandle& app, std::string_view name,
                                         const Arguments& args) {
  // A linear scan over the entries; if two entries shared a name, only the first would ever run.
  for (const auto& command : kCommands) {
    if (command.name != name) continue;
    // Every recognised call is answered exactly once, even when something unexpected throws.
    try {
      return command.run(app, args);
    } catch (const std::exception& e) {
      return Answer(std::unexpected(std::string(e.what())));
    }
  }
  // None means the name is unknown, unlike a recognised command that failed, which answers with an
  // error.
  return std::nullopt;
}

// Example: "foo" gives "Command foo not found".
std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace velmora::commands
