// The legacy import of a long spool list: reading, parsing and inserting every record, against
// the bare SQL work of the same inserts (one transaction through the SQLite C API, values bound,
// no file and no JSON). "x_bare_sql" is the import's time divided by that floor.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/maintenance.hpp"
#include "database/startup.hpp"
#include "support/console.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The column order must match the parameter numbers bound in bare_seconds: ?1 is id, ?18 is
// purchase_date.
constexpr const char* kInsertSql =
    "INSERT INTO spools (id, manufacturer, name_en, name_de, material, color, color_name_en, "
    "color_name_de, color_code, diameter, weight_total, weight_empty, weight_remaining, location, "
    "in_stock_spools, in_stock_refills, price, purchase_date) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)";

// Builds a JSON array of count records separated by ",\n". The manufacturer cycles through 17
// names (i % 17) and name_en differs per index. For count 2 the result is "[{…"Maker 0"…"PLA
// #0"…},\n{…"Maker 1"…"PLA #1"…}]".
std::string legacy_list(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ",\n";
    text += R"({"manufacturer":"Maker )" + std::to_string(i % 17) + R"(","name_en":"PLA #)" +
            std::to_string(i) +
            R"(","type":"PLA","color":"#ff0000","color_name_en":"Red","color_name_de":"Rot",)"
            R"("colors":["#ff0000"],"diameter":1.75,"weight_total":1000,"weight_empty":250,)"
            R"("weight_remaining":640.5,"location":"Regal 2","in_stock_spools":1,)"
            R"("in_stock_refills":0,"price":19.99,"purchase_date":"2025-01-31"})";
  }
  return text + "]";
}

struct Folder {
  // The process id in the folder name keeps two concurrent runs apart.
  fs::path root = fs::temp_directory_path() / ("velmora-bench-import-" + std::to_string(::getpid()));
  fs::path local = root / "local";
  velmora::AppHandle app = velmora::AppHandle::fixed(local, root / "roaming", std::nullopt);

  Folder() {
    // Clears anything left from a run with the same id before the database is created. Output from
    // init_database is captured so that it stays off the console.
    fs::remove_all(root);
    fs::create_directories(local);
    velmora::console::Capture quiet;
    if (!velmora::database::init_database(app)) throw std::runtime_error("init_database failed");
  }
  ~Folder() { fs::remove_all(root); }

  // Removes every spool row so that each import and the bare insert start from an empty table;
  // return codes are not checked.
  void empty_table() const {
    sqlite3* db = nullptr;
    sqlite3_open((local / "velmora.db").c_str(), &db);
    sqlite3_exec(db, "DELETE FROM spools", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
};

// Times opening the database, one transaction, a single prepare, a bind and step per row, the
// commit and the close. The emptying of the table happens before the clock starts.
double bare_seconds(const Folder& folder, int count) {
  folder.empty_table();
  const auto start = Clock::now();
  sqlite3* db = nullptr;
  sqlite3_open((folder.local / "velmora.db").c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, kInsertSql, -1, &stmt, nullptr);
  for (int i = 0; i < count; ++i) {
    const std::string name = "PLA #" + std::to_string(i);
    sqlite3_bind_null(stmt, 1);
    sqlite3_bind_text(stmt, 2, "Maker", -1, SQLITE_STATIC);
    // name dies at the end of each pass, so SQLite must copy it (TRANSIENT). The literals outlive
    // the statement and use STATIC.
    sqlite3_bind_text(stmt, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_null(stmt, 4);
    sqlite3_bind_text(stmt, 5, "PLA", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 6, "#ff0000", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 7, "Red", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 8, "Rot", -1, SQLITE_STATIC);
    sqlite3_bind_null(stmt, 9);
    sqlite3_bind_double(stmt, 10, 1.75);
    sqlite3_bind_double(stmt, 11, 1000.0);
    sqlite3_bind_double(stmt, 12, 250.0);
    sqlite3_bind_double(stmt, 13, 640.5);
    sqlite3_bind_text(stmt, 14, "Regal 2", -1, SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 15, 1);
    sqlite3_bind_int64(stmt, 16, 0);
    sqlite3_bind_double(stmt, 17, 19.99);
    sqlite3_bind_text(stmt, 18, "2025-01-31", -1, SQLITE_STATIC);
    sqlite3_step(stmt);
    // reset lets the same prepared statement run again, and the bindings stay until they are
    // overwritten on the next pass.
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_manual_migrate_json(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Folder folder;
  const std::string list = legacy_list(count);
  // The floor is measured once, before the loop, and every iteration is divided by it.
  const double bare = bare_seconds(folder, count);
  double spent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    folder.empty_table();
    // Emptying the table and writing spools.json are excluded from the timed part.
    std::ofstream(folder.local / "spools.json", std::ios::binary) << list;
    state.ResumeTiming();
    // A separate clock adds up wall seconds per call, which the ratio needs independently of the
    // library's own timing.
    const auto start = Clock::now();
    velmora::console::Capture quiet;
    auto answer = velmora::commands::manual_migrate_json(folder.app);
    spent += std::chrono::duration<double>(Clock::now() - start).count();
    // Any answer other than the exact success text marks the run as failed, with the answer or the
    // error as its message.
    if (!answer || *answer != "Migration erfolgreich abgeschlossen.")
      state.SkipWithError(answer ? answer->c_str() : answer.error().c_str());
  }
  // Example: two iterations taking 6 s in total against a 1.5 s floor give 6 / 2 / 1.5 = 2.
  state.counters["x_bare_sql"] = spent / state.iterations() / bare;
  state.counters["list_MiB"] = static_cast<double>(list.size()) / (1 << 20);
  state.SetItemsProcessed(state.iterations() * count);
}
// 300000 records, exactly two iterations, so the floor and each import see the same row count.
BENCHMARK(BM_manual_migrate_json)->Arg(300000)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
