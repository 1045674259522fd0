/*
 * Decodes the named arguments of a command call. find looks up the key in the JSON payload and
 * applies the required or optional rule. decode passes the value to one of the shared readers and
 * wraps the reader's message with invalid_args_text. The public decoders only pick the key's
 * presence rule and the reader. The spool and template decoders skip decode and hand the raw JSON
 * to the record parsers.
 */
#include "commands/arguments.hpp"

#include "support/json_node.hpp"
#include "support/json_read.hpp"

namespace velmora::commands {

namespace {

enum class Presence { Required, Optional };

// The argument's value; nullptr when an optional key is absent.
Decoded<const nlohmann::json*> find(const Arguments& args, std::string_view key,
                                    std::string_view command, Presence presence) {
  // A bytes payload has no keys, so it is rejected even when the key is optional.
  const auto* value = std::get_if<nlohmann::json>(&args);
  if (!value)
    return std::unexpected(invalid_args_text(
        key, command,
        "command " + std::string(command) + " expected a value for key " + std::string(key) +
            " but the IPC call used a bytes payload"));
  // A payload that is JSON but not an object, such as an array or null, counts as having no keys.
  // An optional key then gives nullptr, and a required key gives the missing-key error.
  if (value->is_object()) {
    if (auto it = value->find(std::string(key)); it != value->end()) return &*it;
  }
  if (presence == Presence::Optional) return nullptr;
  return std::unexpected(invalid_args_text(
      key, command,
      "command " + std::string(command) + " missing required key " + std::string(key)));
}

// Finds the argument and reads it with one of the shared value rules.
template <typename Reader>
auto decode(const Arguments& args, std::string_view key, std::string_view command,
            Presence presence, Reader&& read)
    -> Decoded<typename decltype(read(std::declval<const json::Node&>()))::value_type> {
  using T = typename decltype(read(std::declval<const json::Node&>()))::value_type;
  auto value = find(args, key, command, presence);
  if (!value) return std::unexpected(value.error());
  // An absent optional key yields a value-initialised T. For decode_optional_i64 that is an empty
  // optional, the same result as an explicit null.
  if (!*value) return T{};
  auto decoded = read(json::from_value(**value));
  // For example, a bad limit gives "invalid args `limit` for command `search_custom_templates`: "
  // followed by the reader's message.
  if (!decoded) return std::unexpected(invalid_args_text(key, command, decoded.error().message));
  return std::move(*decoded);
}

}  // namespace

// Example: key "id", command "delete_spool" and reason "r" give "invalid args `id` for command
// `delete_spool`: r".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

Decoded<std::string> decode_text(const Arguments& args, std::string_view key,
                                 std::string_view command, std::string_view expected) {
  return decode(args, key, command, Presence::Required,
                [&](const json::Node& n) { return json::read_string(n, expected); });
}

Decoded<std::uint64_t> decode_u64(const Arguments& args, std::string_view key,
                                  std::string_view command) {
  return decode(args, key, command, Presence::Required,
                [](const json::Node& n) { return json::read_u64(n); });
}

Decoded<std::optional<std::int64_t>> decode_optional_i64(const Arguments& args,
                                                         std::string_view key,
                                                         std::string_view command) {
  return decode(args, key, command, Presence::Optional,
                [](const json::Node& n) { return json::read_opt_i64(n); });
}

Decoded<records::Spool> decode_spool(const Arguments& args, std::string_view key,
                                     std::string_view command) {
  // The spool parser reads the raw JSON value itself, so its error text becomes the reason
  // unchanged.
  auto value = find(args, key, command, Presence::Required);
  if (!value) return std::unexpected(value.error());
  auto spool = records::spool_from_json(**value);
  if (!spool) return std::unexpected(invalid_args_text(key, command, spool.error()));
  return std::move(*spool);
}

Decoded<records::CustomTemplate> decode_custom_template(const Arguments& args, std::string_view key,
                                                        std::string_view command) {
  auto value = find(args, key, command, Presence::Required);
  if (!value) return std::unexpected(value.error());
  auto saved = records::custom_template_from_json(**value);
  if (!saved) return std::unexpected(invalid_args_text(key, command, saved.error()));
  return std::move(*saved);
}

}  // namespace velmora::commands
