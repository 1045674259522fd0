#pragma once
// Every statement that shapes the database, as named constants. When they run (and which
// failures are ignored) is the start-up sequence's business; this header only holds the texts.
#include <array>
#include <string_view>

namespace velmora::database::schema {

// ---- spools ----------------------------------------------------------------------------------

inline constexpr std::string_view kCreateSpools =
    "CREATE TABLE IF NOT EXISTS spools ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "manufacturer TEXT NOT NULL, "
    "name_en TEXT NOT NULL, "
    "name_de TEXT, "
    "material TEXT NOT NULL, "
    "color TEXT NOT NULL, "
    "color_name TEXT NOT NULL DEFAULT '', "
    "color_code TEXT, "
    "diameter REAL NOT NULL, "
    "weight_total REAL NOT NULL, "
    "weight_empty REAL NOT NULL, "
    "weight_remaining REAL NOT NULL, "
    "location TEXT NOT NULL, "
    "in_stock_spools INTEGER NOT NULL DEFAULT 0, "
    "in_stock_refills INTEGER NOT NULL DEFAULT 0, "
    "price REAL, "
    "product_code TEXT, "
    "purchase_date TEXT, "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP"
    ")";

// The additive statements of `spools`, run after kCreateSpools at every start. An ADD COLUMN on a
// table that already has the column fails and changes nothing, so their results are ignored. The
// two carry-overs copy first-schema colour names into a column that was just added: each runs
// only in the start in which an ADD COLUMN it follows succeeded, after the language columns were
// added (the start-up's `add_spools_columns` sets the order), so an old database has its names
// carried over once and a colour name left empty later stays empty.
inline constexpr std::string_view kAddSpoolsColorName =
    "ALTER TABLE spools ADD COLUMN color_name TEXT NOT NULL DEFAULT ''";
inline constexpr std::string_view kAddSpoolsColorCode = "ALTER TABLE spools ADD COLUMN color_code TEXT";
// After kAddSpoolsColorName, kAddSpoolsColorNameEn or kAddSpoolsColorNameDe succeeded.
inline constexpr std::string_view kCarryLabelIntoColorName =
    "UPDATE spools SET color_name = name_en WHERE color_name = ''";
inline constexpr std::string_view kAddSpoolsColorNameEn =
    "ALTER TABLE spools ADD COLUMN color_name_en TEXT NOT NULL DEFAULT ''";
inline constexpr std::string_view kAddSpoolsColorNameDe =
    "ALTER TABLE spools ADD COLUMN color_name_de TEXT NOT NULL DEFAULT ''";
// After kAddSpoolsColorNameEn or kAddSpoolsColorNameDe succeeded.
inline constexpr std::string_view kCarryColorNameIntoLanguages =
    "UPDATE spools SET color_name_en = color_name, color_name_de = color_name "
    "WHERE color_name_en = '' AND color_name_de = ''";
inline constexpr std::string_view kAddSpoolsColors = "ALTER TABLE spools ADD COLUMN colors TEXT";

// All seven, for a table made by kCreateSpools (where no row needs carrying over, so their order
// does not matter).
inline constexpr std::array<std::string_view, 7> kSpoolsAdditive = {
    kAddSpoolsColorName,   kAddSpoolsColorCode,   kCarryLabelIntoColorName,
    kAddSpoolsColorNameEn, kAddSpoolsColorNameDe, kCarryColorNameIntoLanguages,
    kAddSpoolsColors,
};

// Added by migration "v2".
inline constexpr std::string_view kAddSpoolsVariantId =
    "ALTER TABLE spools ADD COLUMN variant_id INTEGER";

// ---- catalogue: products and variants --------------------------------------------------------

inline constexpr std::string_view kCreateFilamentProducts =
    "CREATE TABLE IF NOT EXISTS filament_products ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "manufacturer TEXT NOT NULL, "
    "product_name TEXT NOT NULL, "
    "material TEXT NOT NULL, "
    "diameter REAL NOT NULL, "
    "product_seed_key TEXT NOT NULL, "
    "default_empty_weight INTEGER NOT NULL, "
    "default_initial_weight INTEGER NOT NULL, "
    "is_system BOOLEAN NOT NULL DEFAULT 0, "
    "deprecated BOOLEAN NOT NULL DEFAULT 0, "
    "version INTEGER DEFAULT 1, "
    "sync_hash VARCHAR(64), "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "UNIQUE(manufacturer, product_name, material, diameter), "
    "UNIQUE(product_seed_key)"
    ")";

inline constexpr std::string_view kCreateFilamentVariants =
    "CREATE TABLE IF NOT EXISTS filament_variants ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "product_id INTEGER NOT NULL, "
    "variant_key TEXT NOT NULL, "
    "variant_seed_key TEXT NOT NULL, "
    "variant_label TEXT NOT NULL, "
    "color_name_en TEXT NOT NULL, "
    "color_name_de TEXT NOT NULL, "
    "color_hex TEXT NOT NULL, "
    "product_code TEXT, "
    "empty_weight INTEGER, "
    "initial_weight INTEGER, "
    "price REAL, "
    "is_system BOOLEAN NOT NULL DEFAULT 0, "
    "is_customized BOOLEAN NOT NULL DEFAULT 0, "
    "deprecated BOOLEAN NOT NULL DEFAULT 0, "
    "version INTEGER DEFAULT 1, "
    "sync_hash VARCHAR(64), "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "FOREIGN KEY (product_id) REFERENCES filament_products(id) ON DELETE CASCADE, "
    "UNIQUE(product_id, variant_key), "
    "UNIQUE(product_id, variant_seed_key)"
    ")";

// Added by migration "v5".
inline constexpr std::string_view kAddVariantsColors =
    "ALTER TABLE filament_variants ADD COLUMN colors TEXT";

// Secondary indexes, created by migration "v2" right after the two catalogue tables, in order.
inline constexpr std::array<std::string_view, 8> kCatalogueIndexes = {
    "CREATE INDEX IF NOT EXISTS idx_variants_product ON filament_variants(product_id)",
    "CREATE INDEX IF NOT EXISTS idx_variants_system ON filament_variants(is_system, deprecated)",
    "CREATE INDEX IF NOT EXISTS idx_variants_customized ON filament_variants(is_customized)",
    "CREATE INDEX IF NOT EXISTS idx_products_manufacturer ON filament_products(manufacturer)",
    "CREATE INDEX IF NOT EXISTS idx_products_material ON filament_products(material)",
    "CREATE INDEX IF NOT EXISTS idx_products_diameter ON filament_products(diameter)",
    "CREATE INDEX IF NOT EXISTS idx_products_deprecated ON filament_products(deprecated)",
    "CREATE INDEX IF NOT EXISTS idx_variants_deprecated ON filament_variants(deprecated)",
};

// Migration "v3": seed keys for catalogue tables made before they existed.
inline constexpr std::string_view kAddProductsSeedKey =
    "ALTER TABLE filament_products ADD COLUMN product_seed_key TEXT";
inline constexpr std::string_view kAddVariantsSeedKey =
    "ALTER TABLE filament_variants ADD COLUMN variant_seed_key TEXT";
inline constexpr std::string_view kCreateProductsSeedKeyIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_products_seed_key ON filament_products(product_seed_key)";
inline constexpr std::string_view kCreateVariantsSeedKeyIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_variants_seed_key "
    "ON filament_variants(product_id, variant_seed_key)";

// ---- full-text index -------------------------------------------------------------------------

// No IF NOT EXISTS: migration "v4" tests for the table before it runs this.
inline constexpr std::string_view kCreateFilamentSearch =
    "CREATE VIRTUAL TABLE filament_search USING fts5("
    "product_id UNINDEXED, "
    "variant_id UNINDEXED, "
    "manufacturer, "
    "product_name, "
    "material, "
    "diameter, "
    "variant_label, "
    "color_name_en, "
    "color_name_de, "
    "product_key UNINDEXED, "
    "variant_key UNINDEXED, "
    "product_code, "
    "tokenize='unicode61'"
    ")";

// ---- synchronisation state -------------------------------------------------------------------

inline constexpr std::string_view kCreateSeedState =
    "CREATE TABLE IF NOT EXISTS seed_state ("
    "key TEXT PRIMARY KEY, "
    "value TEXT NOT NULL, "
    "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP"
    ")";

// ---- legacy catalogue ------------------------------------------------------------------------

inline constexpr std::string_view kCreateFilamentTemplates =
    "CREATE TABLE IF NOT EXISTS filament_templates ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "manufacturer TEXT NOT NULL, "
    "name TEXT NOT NULL, "
    "color_name TEXT NOT NULL DEFAULT '', "
    "color TEXT, "
    "material TEXT NOT NULL, "
    "diameter REAL NOT NULL, "
    "empty_weight INTEGER NOT NULL, "
    "initial_weight INTEGER NOT NULL, "
    "price REAL, "
    "product_code TEXT, "
    "is_system BOOLEAN NOT NULL DEFAULT 0, "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "UNIQUE(manufacturer, name, material, diameter)"
    ")";

// Run in this order after kCreateFilamentTemplates at every start, results ignored; the first
// three add nothing to a table made by that statement and serve older tables.
inline constexpr std::array<std::string_view, 10> kFilamentTemplatesAdditive = {
    "ALTER TABLE filament_templates ADD COLUMN color_name TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE filament_templates ADD COLUMN color TEXT",
    "ALTER TABLE filament_templates ADD COLUMN is_system BOOLEAN NOT NULL DEFAULT 0",
    "ALTER TABLE filament_templates ADD COLUMN color_name_en TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE filament_templates ADD COLUMN color_name_de TEXT NOT NULL DEFAULT ''",
    "UPDATE filament_templates SET color_name_en = color_name, color_name_de = color_name "
    "WHERE color_name_en = '' AND color_name_de = ''",
    "ALTER TABLE filament_templates ADD COLUMN version INTEGER DEFAULT 1",
    "ALTER TABLE filament_templates ADD COLUMN is_customized BOOLEAN DEFAULT 0",
    "ALTER TABLE filament_templates ADD COLUMN deprecated BOOLEAN DEFAULT 0",
    "ALTER TABLE filament_templates ADD COLUMN sync_hash VARCHAR(64)",
};

// Migration "v2" keeps the legacy rows under this name once they are moved into the catalogue.
inline constexpr std::string_view kRenameFilamentTemplatesToOld =
    "ALTER TABLE filament_templates RENAME TO filament_templates_old";

// ---- schema version --------------------------------------------------------------------------

inline constexpr int kCurrentSchemaVersion = 4;
inline constexpr std::string_view kReadUserVersion = "PRAGMA user_version";
inline constexpr std::string_view kWriteUserVersion = "PRAGMA user_version = 4";

}  // namespace velmora::database::schema
