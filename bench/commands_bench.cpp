// What the spool commands cost as the inventory grows, and how that compares with the bare SQL
// work (the same statement through the SQLite C API, no records, no JSON). The counter
// "x_bare_sql" is the command's time divided by the bare time: the overhead as one number.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "database/place.hpp"
#include "database/startup.hpp"
#include "support/console.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kListSql =
    "SELECT id, manufacturer, name_en, name_de, material, color, color_name_en, color_name_de, "
    "color_code, colors, diameter, weight_total, weight_empty, weight_remaining, location, "
    "in_stock_spools, in_stock_refills, price, purchase_date FROM spools ORDER BY manufacturer, "
    "name_en";

constexpr const char* kInsertSql =
    "INSERT INTO spools (manufacturer, name_en, name_de, material, color, color_name_en, "
    "color_name_de, color_code, colors, diameter, weight_total, weight_empty, weight_remaining, "
    "location, in_stock_spools, in_stock_refills, price, purchase_date) VALUES ('Maker', 'PLA #1', "
    "NULL, 'PLA', '#ff0000', 'Red', 'Rot', NULL, '[\"#ff0000\",\"#00ff00\"]', 1.75, 1000.0, 250.0, "
    "640.5, 'Regal 2', 1, 0, 19.99, '2025-01-31')";

// A data folder with an initialised database holding `count` spools.
struct Inventory {
  fs::path root;
  velmora::AppHandle app;

  explicit Inventory(int count) {
    root = fs::temp_directory_path() / ("velmora-bench-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(count));
    fs::remove_all(root);
    fs::create_directories(root / "local");
    app = velmora::AppHandle::fixed(root / "local", root / "roaming", std::nullopt);
    velmora::console::Capture quiet;
    if (!velmora::database::init_database(app)) throw std::runtime_error("init_database failed");
    sqlite3* db = open();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < count; ++i) sqlite3_exec(db, kInsertSql, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "UPDATE spools SET manufacturer = 'Maker ' || (id % 17)", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ~Inventory() { fs::remove_all(root); }

  fs::path db_path() const { return root / "local" / "velmora.db"; }
  sqlite3* open() const {
    sqlite3* db = nullptr;
    sqlite3_open_v2(db_path().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    return db;
  }
};

// Bare work: open, run the statement reading every column of every row, close.
double bare_seconds(const Inventory& inv, const char* sql, int rounds) {
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    sqlite3* db = inv.open();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(stmt); ++c)
        benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

velmora::commands::Answer call(const Inventory& inv, std::string_view name,
                               const nlohmann::json& args) {
  return *velmora::commands::command_dispatcher(inv.app, name, args);
}

void report_ratio(benchmark::State& state, Clock::time_point start, double bare) {
  const double per_call =
      std::chrono::duration<double>(Clock::now() - start).count() / state.iterations();
  state.counters["x_bare_sql"] = per_call / bare;
}

nlohmann::json a_spool() {
  return nlohmann::json::parse(R"({"manufacturer":"Maker","name_en":"","type":"PLA",
    "color":"#ff0000","color_name_en":"Red","color_name_de":"Rot","colors":["#ff0000"],
    "diameter":1.75,"weight_total":1000,"weight_empty":250,"weight_remaining":640.5,
    "location":"Regal 2","in_stock_spools":1,"in_stock_refills":0,"price":19.99,
    "purchase_date":"2025-01-31"})");
}

void BM_get_spools(benchmark::State& state) {
  Inventory inv(static_cast<int>(state.range(0)));
  const double bare = bare_seconds(inv, kListSql, 20);
  const auto start = Clock::now();
  for (auto _ : state) {
    auto answer = call(inv, "get_spools", nlohmann::json::object());
    if (!answer) state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
  }
  report_ratio(state, start, bare);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_get_spools)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_save_spool_insert(benchmark::State& state) {
  Inventory inv(1000);
  const double bare = bare_seconds(inv, kInsertSql, 50);
  const auto args = nlohmann::json{{"spool", a_spool()}};
  const auto start = Clock::now();
  for (auto _ : state) {
    auto answer = call(inv, "save_spool", args);
    if (!answer) state.SkipWithError(answer.error().c_str());
  }
  report_ratio(state, start, bare);
}
BENCHMARK(BM_save_spool_insert)->Unit(benchmark::kMicrosecond);

void BM_save_spool_update(benchmark::State& state) {
  Inventory inv(1000);
  const std::string update = "UPDATE spools SET weight_remaining = 500.0, "
                             "updated_at = CURRENT_TIMESTAMP WHERE id = 500";
  const double bare = bare_seconds(inv, update.c_str(), 50);
  auto spool = a_spool();
  spool["id"] = 500;
  spool["name_en"] = "PLA #500";
  const auto args = nlohmann::json{{"spool", spool}};
  const auto start = Clock::now();
  for (auto _ : state) {
    auto answer = call(inv, "save_spool", args);
    if (!answer) state.SkipWithError(answer.error().c_str());
  }
  report_ratio(state, start, bare);
}
BENCHMARK(BM_save_spool_update)->Unit(benchmark::kMicrosecond);

}  // namespace
