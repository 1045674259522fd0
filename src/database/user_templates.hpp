#pragma once
// User templates: the spool editor saves the filament of its form as a template of its own and
// the template picker deletes such templates. A user template is a colour variant under a product
// whose `is_system` is 0; the seeded catalogue is never changed this way.
#include <cstdint>
#include <expected>
#include <string>

#include "records/custom_template.hpp"
#include "support/app_handle.hpp"

namespace velmora::database {

inline constexpr const char* kSystemProductTaken =
    "Der mitgelieferte Katalog enthält bereits ein Produkt mit diesem Hersteller, Namen, Material "
    "und Durchmesser; eine eigene Vorlage dafür kann nicht gespeichert werden.";
inline constexpr const char* kTemplateNotFound = "Vorlage nicht gefunden";
inline constexpr const char* kSystemTemplateNotDeletable =
    "Vorlagen aus dem mitgelieferten Katalog können nicht gelöscht werden.";

// Stores the template under the user product of the same manufacturer, name, material and
// diameter (inserted, with the template's weights as its defaults, when there is none). A template
// with the same English and German colour names under that product is replaced. All or nothing.
std::expected<void, std::string> save_custom_template(const AppHandle& app,
                                                      const records::CustomTemplate& t);

// Removes a user template's variant, and its product once no variant is left. All or nothing.
std::expected<void, std::string> delete_custom_template(const AppHandle& app, std::uint64_t id);

}  // namespace velmora::database
