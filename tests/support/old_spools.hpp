#pragma once
// `spools` as earlier program generations made it, for the start-up's carry-over of colour
// names: the oldest table without any colour-name column, and the first schema's, with
// `color_name` (and `color_code`) but without the two language columns.

namespace velmora::testing {

inline constexpr const char* kSpoolsBeforeColorNames =
    "CREATE TABLE spools (id INTEGER PRIMARY KEY AUTOINCREMENT, manufacturer TEXT NOT NULL, "
    "name_en TEXT NOT NULL, name_de TEXT, material TEXT NOT NULL, color TEXT NOT NULL, "
    "diameter REAL NOT NULL, weight_total REAL NOT NULL, weight_empty REAL NOT NULL, "
    "weight_remaining REAL NOT NULL, location TEXT NOT NULL, in_stock_spools INTEGER NOT NULL "
    "DEFAULT 0, in_stock_refills INTEGER NOT NULL DEFAULT 0, price REAL, product_code TEXT, "
    "purchase_date TEXT, created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME "
    "DEFAULT CURRENT_TIMESTAMP);";

inline constexpr const char* kFirstSchemaSpools =
    "CREATE TABLE spools (id INTEGER PRIMARY KEY AUTOINCREMENT, manufacturer TEXT NOT NULL, "
    "name_en TEXT NOT NULL, name_de TEXT, material TEXT NOT NULL, color TEXT NOT NULL, "
    "color_name TEXT NOT NULL DEFAULT '', color_code TEXT, diameter REAL NOT NULL, "
    "weight_total REAL NOT NULL, weight_empty REAL NOT NULL, weight_remaining REAL NOT NULL, "
    "location TEXT NOT NULL, in_stock_spools INTEGER NOT NULL DEFAULT 0, in_stock_refills "
    "INTEGER NOT NULL DEFAULT 0, price REAL, product_code TEXT, purchase_date TEXT, created_at "
    "DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);";

}  // namespace velmora::testing
