/*
 * Builds the catalogue tests' fixtures: a database made by the schema statements, seed records
 * with fixed fields, their JSON form as a seed file, and single-value queries. Each helper throws
 * std::runtime_error at the first step that fails, so a test needs no error handling of its own.
 * The query helpers read only the first column of the first row.
 */
#include "support/catalogue_fixture.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "database/keys.hpp"
#include "database/schema.hpp"

namespace velmora::testing {

namespace schema = velmora::database::schema;

velmora::sql::Connection open_catalogue_db(const std::filesystem::path& path, bool with_search) {
  auto conn = velmora::sql::Connection::open(path, velmora::sql::OpenMode::ReadWriteCreate);
  if (!conn) throw std::runtime_error(conn.error());
  // The statements run in this order, each as one batch; the first failure stops the setup and
  // throws its message.
  for (auto statement : {schema::kCreateSeedState, schema::kCreateFilamentProducts,
                         schema::kCreateFilamentVariants, schema::kAddVariantsColors}) {
    if (auto r = conn->execute_batch(statement); !r) throw std::runtime_error(r.error());
  }
  if (with_search) {
    if (auto r = conn->execute_batch(schema::kCreateFilamentSearch); !r) {
      throw std::runtime_error(r.error());
    }
  }
  return std::move(*conn);
}

velmora::database::TemplateData seed(const std::string& color_name_en,
                                     const std::string& color_hex) {
  velmora::database::TemplateData record;
  record.manufacturer = "Maker";
  record.product_key = "pla";
  // The variant key comes from the English colour name through the database code's own
  // normalization, so the records carry the keys loaded data would.
  record.variant_key = velmora::database::normalize_product_key(color_name_en);
  record.color_name_en = color_name_en;
  record.color_name_de = color_name_en + " (de)";
  record.color_hex = color_hex;
  record.material = "PLA";
  record.diameter = 1.75;
  record.empty_weight = 250;
  record.initial_weight = 1000;
  return record;
}

std::string seed_file_text(const std::vector<velmora::database::TemplateData>& records) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& r : records) {
    // An empty colors string becomes [], and any other is parsed as JSON, so a malformed one
    // throws; ordered_json keeps the keys in this order.
    array.push_back({{"manufacturer", r.manufacturer},
                     {"product_key", r.product_key},
                     {"variant_key", r.variant_key},
                     {"color_name_en", r.color_name_en},
                     {"color_name_de", r.color_name_de},
                     {"color_hex", r.color_hex},
                     {"color_code", r.color_code},
                     {"colors", r.colors.empty() ? nlohmann::ordered_json::array()
                                                 : nlohmann::ordered_json::parse(r.colors)},
                     {"material", r.material},
                     {"diameter", r.diameter},
                     {"empty_weight", r.empty_weight},
                     {"initial_weight", r.initial_weight}});
  }
  // dump(1) indents each nesting level by one space.
  return array.dump(1);
}

std::int64_t query_int(velmora::sql::Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) throw std::runtime_error(stmt.error());
  auto row = stmt->step();
  // A step error and a query that returns no rows both throw, naming the SQL.
  if (!row || !*row) throw std::runtime_error("no row: " + sql);
  auto value = stmt->get_i64(0);
  if (!value) throw std::runtime_error(value.error());
  return *value;
}

std::string query_text(velmora::sql::Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) throw std::runtime_error(stmt.error());
  auto row = stmt->step();
  if (!row || !*row) throw std::runtime_error("no row: " + sql);
  auto value = stmt->get_opt_text(0);
  if (!value) throw std::runtime_error(value.error());
  // NULL comes back as an empty string, so NULL and '' cannot be told apart here.
  return value->value_or("");
}

std::int64_t total_changes(velmora::sql::Connection& conn) {
  // SQLite's total_changes() counts the rows changed through this connection since it opened.
  return query_int(conn, "SELECT total_changes()");
}

}  // namespace velmora::testing
