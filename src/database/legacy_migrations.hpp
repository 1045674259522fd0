#pragma once
// Carry catalogues of older program generations into the products/variants schema: the legacy
// template table of the first schema (migration "v2") and catalogue tables made before the seed
// keys existed (migration "v3"). Neither opens a transaction of its own: start-up runs them inside
// the schema steps' one commit, and rows written before a failure are committed all the same.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/sqlite.hpp"

namespace velmora::database {

// Moves the rows of `filament_templates` into `filament_products` and `filament_variants`.
std::expected<void, std::string> migrate_legacy_templates(velmora::sql::Connection& conn);

// Migration "v3": adds, fills and makes unique `product_seed_key` and `variant_seed_key`.
std::expected<void, std::string> migrate_seed_keys(velmora::sql::Connection& conn);

// The variant key of a legacy template: its code, else the slug of its English colour name, else
// the slug of its colour, else "variant".
std::string legacy_variant_key(std::optional<std::string_view> product_code,
                               std::string_view color_name_en, std::string_view color);

// The variant label of a legacy template: the bracketed part of its name when the name has both
// brackets, else its English colour name.
std::string legacy_variant_label(std::string_view name, std::string_view color_name_en);

}  // namespace velmora::database
