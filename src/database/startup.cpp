#include "database/startup.hpp"

#include <cstdint>

#include "database/backup.hpp"
#include "database/catalogue_steps.hpp"
#include "database/legacy_migrations.hpp"
#include "database/place.hpp"
#include "database/schema.hpp"
#include "database/table_exists.hpp"
#include "support/console.hpp"
#include "support/file_io.hpp"
#include "support/transaction.hpp"
#include "support/utf8.hpp"

namespace velmora::database {

namespace fs = std::filesystem;
using velmora::sql::Connection;
using velmora::sql::OpenMode;

namespace {

constexpr std::string_view kFts5Test = "CREATE VIRTUAL TABLE IF NOT EXISTS _fts5_test USING fts5(test)";
constexpr std::string_view kDropFts5Test = "DROP TABLE IF EXISTS _fts5_test";
constexpr std::string_view kProductsTableInfo = "PRAGMA table_info(filament_products)";

constexpr std::string_view kNoMigration = "✅ Keine Migration nötig, kein Backup";

const std::string kCurrentVersionText = std::to_string(schema::kCurrentSchemaVersion);

// The stored schema version, read through a short read-only connection of its own.
sql::Result<std::int32_t> read_user_version(Connection& conn) {
  auto stmt = conn.prepare(schema::kReadUserVersion);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(std::string("Query returned no rows"));
  return stmt->get_i32(0);
}

// True when the database must be backed up before the sequence touches it.
bool needs_backup(const fs::path& db_path) {
  if (!entry_exists(db_path)) return false;
  recover_hot_journal(db_path);
  auto conn = Connection::open(db_path, OpenMode::ReadOnly);
  if (!conn) {
    console::err("⚠️ Konnte DB nicht öffnen für Version-Check: " + conn.error() +
                 " → Migration annehmen");
    return true;
  }
  auto version = read_user_version(*conn);
  if (!version) {
    console::err("⚠️ Konnte user_version nicht lesen: " + version.error() + " → Migration annehmen");
    return true;
  }
  console::out("📊 DB Schema-Version: " + std::to_string(*version) + " (aktuell: " +
               kCurrentVersionText + ")");
  return *version < schema::kCurrentSchemaVersion;
}

void version_check_and_backup(const AppHandle& app, const fs::path& db_path) {
  if (!needs_backup(db_path)) {
    console::out(kNoMigration);
    return;
  }
  console::out("🔄 Migration erforderlich → Erstelle Auto-Backup");
  if (auto backup = create_backup(app, "auto-migration"); !backup)
    console::err("⚠️ Auto-Backup fehlgeschlagen (nicht kritisch): " + backup.error());
}

// The added columns of `spools`. A carry-over runs only in the start that adds a column it
// fills: run again at a later start it would overwrite colour names that were saved empty on
// purpose. The label reaches an empty `color_name` whenever the language columns are about to
// receive `color_name`, also on a database that had `color_name` already; it runs after the
// language columns were added, which it does not touch, so that their adding can be seen.
void add_spools_columns(Connection& conn) {
  const auto added = [&](std::string_view statement) {
    return conn.execute_batch(statement).has_value();
  };
  const bool color_name_added = added(schema::kAddSpoolsColorName);
  (void)conn.execute_batch(schema::kAddSpoolsColorCode);
  const bool en_added = added(schema::kAddSpoolsColorNameEn);
  const bool de_added = added(schema::kAddSpoolsColorNameDe);
  const bool languages_added = en_added || de_added;
  if (color_name_added || languages_added)
    (void)conn.execute_batch(schema::kCarryLabelIntoColorName);
  if (languages_added) (void)conn.execute_batch(schema::kCarryColorNameIntoLanguages);
  (void)conn.execute_batch(schema::kAddSpoolsColors);
}

std::expected<void, std::string> create_base_tables(Connection& conn) {
  if (auto r = conn.execute_batch(schema::kCreateFilamentTemplates); !r) return r;
  for (auto statement : schema::kFilamentTemplatesAdditive) (void)conn.execute_batch(statement);
  if (auto r = conn.execute_batch(schema::kCreateSpools); !r) return r;
  add_spools_columns(conn);
  return conn.execute_batch(schema::kCreateSeedState);
}

// Migration "v2": the catalogue tables, their indexes and the move of the legacy templates.
std::expected<void, std::string> migrate_catalogue_tables(Connection& conn) {
  if (table_exists(conn, "filament_products") && table_exists(conn, "filament_variants")) return {};
  console::out("🔄 Migration v2: Creating Product + Variant tables...");
  if (auto r = conn.execute_batch(schema::kCreateFilamentProducts); !r)
    return std::unexpected("Create products table failed: " + r.error());
  if (auto r = conn.execute_batch(schema::kCreateFilamentVariants); !r)
    return std::unexpected("Create variants table failed: " + r.error());
  for (auto statement : schema::kCatalogueIndexes) (void)conn.execute_batch(statement);
  if (table_exists(conn, "filament_templates")) {
    if (auto r = migrate_legacy_templates(conn); !r) return r;
    if (auto r = conn.execute_batch(schema::kRenameFilamentTemplatesToOld); !r)
      return std::unexpected("Rename old table failed: " + r.error());
  }
  (void)conn.execute_batch(schema::kAddSpoolsVariantId);
  console::out("✅ Migration v2 complete");
  return {};
}

// Whether the products table already carries its seed key; a pragma that cannot run says no.
bool products_have_seed_key(Connection& conn) {
  auto info = conn.prepare(kProductsTableInfo);
  if (!info) return false;
  for (;;) {
    auto row = info->step();
    if (!row || !*row) return false;
    if (auto name = info->get_text(1); name && *name == "product_seed_key") return true;
  }
}

void migrate_variant_colors(Connection& conn) {
  console::out("🔄 Migration v5: Adding gradient colors...");
  (void)conn.execute_batch(schema::kAddVariantsColors);
  console::out("✅ Migration v5 complete");
}

}  // namespace

std::expected<void, std::string> migrate_search_table(Connection& conn) {
  if (!conn.execute_batch(kFts5Test)) {
    console::out("⚠️  FTS5 not available (no such module: fts5), search will use LIKE fallback");
    return {};
  }
  (void)conn.execute_batch(kDropFts5Test);
  if (table_exists(conn, "filament_search")) return {};
  console::out("🔄 Migration v4: Creating FTS5 search table...");
  if (auto r = conn.execute_batch(schema::kCreateFilamentSearch); !r)
    return std::unexpected("Create FTS5 table failed: " + r.error());
  console::out("✅ Migration v4 complete");
  return {};
}

std::expected<void, std::string> init_database(const AppHandle& app) {
  console::out("Initialisiere Datenbank...");
  if (auto r = ensure_local_db(app); !r) return r;
  auto db_path = get_db_path(app);
  if (!db_path) return std::unexpected(db_path.error());
  console::out(">>> DATENBANK DATEI (LOCAL): " + utf8::lossy(db_path->string()));

  version_check_and_backup(app, *db_path);

  auto conn = open_database(*db_path);
  if (!conn) return std::unexpected(conn.error());

  // The schema steps write in one commit; what they wrote is committed also when one fails.
  auto shaped = sql::keep_what_succeeded(*conn, [&]() -> std::expected<void, std::string> {
    if (auto r = create_base_tables(*conn); !r) return r;
    if (auto r = migrate_catalogue_tables(*conn); !r) return r;
    if (!products_have_seed_key(*conn))
      if (auto r = migrate_seed_keys(*conn); !r) return r;
    if (auto r = migrate_search_table(*conn); !r) return r;
    migrate_variant_colors(*conn);
    return {};
  });
  if (!shaped) return shaped;
  if (auto r = catalogue_steps(*conn, app); !r) return r;

  if (auto r = conn->execute_batch(schema::kWriteUserVersion); !r)
    return std::unexpected("Konnte Schema-Version nicht setzen: " + r.error());
  console::out("✅ DB initialisiert (Schema-Version: " + kCurrentVersionText + ")");
  return {};
}

}  // namespace velmora::database
