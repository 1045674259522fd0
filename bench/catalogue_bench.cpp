// The catalogue at the shipped size and at its real-world extreme, a seed bundle of 5,000 colour
// variants.
//   first start   - an empty database: schema, synchronisation of every row, index rebuild; beside
//                   it its floor, the finished database replayed by SQLite alone in one
//                   transaction on an empty file ("floor_ms"), and "x_floor", the first start's
//                   time divided by the floor's, both measured in the same run; the page faults
//                   of one more of each ("faults", "floor_faults", "faults_x_floor")
//   second start  - unchanged seeds: one load of the seed files, one digest, nothing written
//   search        - search_custom_templates through the full-text index and by substring
//   sync records  - the synchronisation alone, inside one transaction
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "database/initial_filaments/seed_loader.hpp"
#include "database/place.hpp"
#include "database/startup.hpp"
#include "database/sync.hpp"
#include "database/templates.hpp"
#include "support/console.hpp"
#include "support/sqlite.hpp"
#include "support/transaction.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kManufacturers = 10;
constexpr int kMaterials = 10;
constexpr int kColours = 25;  // per product; with two diameters: 10 * 10 * 2 * 25 = 5,000

const char* const kMaterialNames[kMaterials] = {"PLA", "PLA Silk",      "PLA Matte", "PETG",
                                                "ABS", "ASA",           "TPU 95A",   "PA12",
                                                "PC",  "PLA Multicolor"};
const char* const kColourNames[kColours][2] = {{"Black", "Schwarz"},
                                               {"White", "Weiß"},
                                               {"Grey", "Grau"},
                                               {"Silver", "Silber"},
                                               {"Red", "Rot"},
                                               {"Dark Red", "Dunkelrot"},
                                               {"Orange", "Orange"},
                                               {"Yellow", "Gelb"},
                                               {"Lime", "Hellgrün"},
                                               {"Green", "Grün"},
                                               {"Olive", "Oliv"},
                                               {"Mint", "Mintgrün"},
                                               {"Sky Blue", "Himmelblau"},
                                               {"Blue", "Blau"},
                                               {"Navy", "Marineblau"},
                                               {"Purple", "Lila"},
                                               {"Pink", "Rosa"},
                                               {"Magenta", "Magenta"},
                                               {"Brown", "Braun"},
                                               {"Beige", "Beige"},
                                               {"Gold", "Gold"},
                                               {"Natural", "Natur"},
                                               {"Transparent", "Transparent"},
                                               {"Ivory", "Elfenbein"},
                                               {"Copper", "Kupfer"}};

// A folder that goes away with the object.
struct Scratch {
  fs::path path;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// One seed file per manufacturer, 500 records each.
void write_seed_bundle(const fs::path& folder) {
  fs::create_directories(folder);
  for (int m = 0; m < kManufacturers; ++m) {
    const std::string maker = "Maker " + std::to_string(m + 1);
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (int k = 0; k < kMaterials; ++k) {
      for (double diameter : {1.75, 2.85}) {
        for (int c = 0; c < kColours; ++c) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "#%02X%02X%02X", (c * 37) % 256, (k * 53) % 256,
                        (m * 97) % 256);
          nlohmann::ordered_json r = {
              {"manufacturer", maker},
              {"color_name_en", kColourNames[c][0]},
              {"color_name_de", kColourNames[c][1]},
              {"color_hex", hex},
              {"color_code", "M" + std::to_string(m) + "-" + std::to_string(k * 100 + c)},
              {"material", kMaterialNames[k]},
              {"diameter", diameter},
              {"empty_weight", 200 + m},
              {"initial_weight", 1000}};
          if (k == kMaterials - 1) r["colors"] = {hex, "#FFFFFF"};
          records.push_back(std::move(r));
        }
      }
    }
    std::ofstream(folder / ("maker_" + std::to_string(m) + ".json")) << records.dump(1);
  }
}

struct Catalogue {
  Scratch scratch;
  velmora::AppHandle app;
  // The generated bundle of 5,000 variants, or (`shipped`) the catalogue the program ships with.
  explicit Catalogue(bool shipped = false) {
    std::optional<fs::path> resources;
    if (!shipped) {
      write_seed_bundle(scratch.path / "resources" / "filaments");
      resources = scratch.path / "resources";
    }
    app = velmora::AppHandle::fixed(scratch.path / "local", scratch.path / "roaming", resources);
  }
  void start(benchmark::State& state) {
    velmora::console::Capture quiet;
    if (auto r = velmora::database::init_database(app); !r) state.SkipWithError(r.error().c_str());
  }
  void remove_database() {
    std::error_code ec;
    fs::remove_all(scratch.path / "local", ec);
    fs::remove_all(scratch.path / "roaming", ec);
  }
  fs::path db_path() const { return velmora::database::get_db_path(app).value(); }
};

// ---- the floor: the finished database written by SQLite alone ------------------------------

// The first column of every row of `sql`, as text.
std::vector<std::string> column_texts(sqlite3* db, const std::string& sql) {
  std::vector<std::string> texts;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    texts.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  sqlite3_finalize(stmt);
  return texts;
}

std::string quoted_name(const std::string& name) { return "\"" + name + "\""; }

// The statements that rebuild the database at `path` from nothing: its schema in creation order,
// then every row of every table (the full-text table filled through itself, so its index is built
// as the start-up builds it, and its shadow tables left out), then the stored version.
std::string dump_statements(const fs::path& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const auto virtual_tables =
      column_texts(db, "SELECT name FROM sqlite_master WHERE sql LIKE 'CREATE VIRTUAL TABLE%'");
  auto shadow = [&](const std::string& name) {
    for (const auto& v : virtual_tables)
      if (name.starts_with(v + "_")) return true;
    return false;
  };
  std::string dump;
  std::vector<std::string> tables;
  sqlite3_stmt* schema = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL AND "
                     "name NOT LIKE 'sqlite_%' ORDER BY rowid",
                     -1, &schema, nullptr);
  while (sqlite3_step(schema) == SQLITE_ROW) {
    const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(schema, 0));
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(schema, 1));
    if (shadow(name)) continue;
    dump += reinterpret_cast<const char*>(sqlite3_column_text(schema, 2));
    dump += ";\n";
    if (type == "table") tables.push_back(name);
  }
  sqlite3_finalize(schema);
  for (const auto& table : tables) {
    std::string names, values;
    for (const auto& column :
         column_texts(db, "SELECT name FROM pragma_table_info('" + table + "')")) {
      names += (names.empty() ? "" : ",") + quoted_name(column);
      values += (values.empty() ? "" : " || ',' || ") + ("quote(" + quoted_name(column) + ")");
    }
    for (const auto& row : column_texts(db, "SELECT " + values + " FROM " + quoted_name(table) +
                                                " ORDER BY rowid"))
      dump += "INSERT INTO " + quoted_name(table) + "(" + names + ") VALUES(" + row + ");\n";
  }
  dump += "PRAGMA user_version = " + column_texts(db, "PRAGMA user_version").at(0) + ";\n";
  sqlite3_close(db);
  return dump;
}

// Seconds to write `dump` into a new database file in `folder` in one transaction, opening and
// closing the file as a start does.
double replay_seconds(const fs::path& folder, const std::string& dump) {
  const fs::path path = folder / "floor.db";
  fs::remove(path);
  const auto start = Clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  char* error = nullptr;
  if (sqlite3_exec(db, dump.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "floor replay failed: %s\n", error);
    sqlite3_free(error);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The page faults of `work` run once in a forked child: the pages it writes or maps anew. In this
// process both the first start and its floor would mostly reuse memory that the timed rounds
// have already touched.
double child_page_faults(const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return -1;
  return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

// arg 0: the shipped catalogue; arg 1: the generated bundle of 5,000 variants. Each iteration
// times a first start and then its floor; the page faults of one more of each follow.
void BM_FirstStart(benchmark::State& state) {
  Catalogue catalogue(state.range(0) == 0);
  std::string dump;
  std::int64_t variants = 0;
  double start_seconds = 0, floor_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    catalogue.remove_database();
    state.ResumeTiming();
    const auto begin = Clock::now();
    catalogue.start(state);
    const auto end = Clock::now();
    state.PauseTiming();
    start_seconds += std::chrono::duration<double>(end - begin).count();
    if (dump.empty()) {
      dump = dump_statements(catalogue.db_path());
      auto conn = velmora::database::open_database(catalogue.db_path()).value();
      auto count = conn.prepare("SELECT COUNT(*) FROM filament_variants").value();
      (void)count.step();
      variants = count.get_i64(0).value_or(0);
    }
    floor_seconds += replay_seconds(catalogue.scratch.path, dump);
    state.ResumeTiming();
  }
  const double faults = child_page_faults([&] {
    catalogue.remove_database();
    catalogue.start(state);
  });
  const double floor_faults =
      child_page_faults([&] { (void)replay_seconds(catalogue.scratch.path, dump); });
  state.counters["variants"] = static_cast<double>(variants);
  state.counters["floor_ms"] = 1000 * floor_seconds / static_cast<double>(state.iterations());
  state.counters["x_floor"] = start_seconds / floor_seconds;
  state.counters["faults"] = faults;
  state.counters["floor_faults"] = floor_faults;
  state.counters["faults_x_floor"] = faults / floor_faults;
}
BENCHMARK(BM_FirstStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// One catalogue after its first start, shared by the benchmarks that need a filled database.
Catalogue& started_catalogue(benchmark::State& state) {
  static Catalogue catalogue;
  static const bool started = (catalogue.start(state), true);
  (void)started;
  return catalogue;
}

// The same database without the full-text table, so the search falls back to substrings.
Catalogue& unindexed_catalogue(benchmark::State& state) {
  static Catalogue catalogue;
  static const bool copied = [&] {
    Catalogue& source = started_catalogue(state);
    const auto target = velmora::database::get_db_path(catalogue.app).value();
    fs::copy_file(velmora::database::get_db_path(source.app).value(), target,
                  fs::copy_options::overwrite_existing);
    auto conn = velmora::database::open_database(target);
    (void)conn->execute_batch("DROP TABLE filament_search");
    return true;
  }();
  (void)copied;
  return catalogue;
}

void BM_SecondStart(benchmark::State& state) {
  Catalogue& catalogue = started_catalogue(state);
  for (auto _ : state) catalogue.start(state);
}
BENCHMARK(BM_SecondStart)->Unit(benchmark::kMillisecond);

// The synchronisation alone, in one transaction as the start-up runs it.
void BM_SyncRecords(benchmark::State& state) {
  Catalogue catalogue;
  auto records = velmora::database::load_seed_products(catalogue.app).value();
  for (auto _ : state) {
    state.PauseTiming();
    catalogue.remove_database();
    {
      // The schema without the catalogue: start once with an empty seed folder.
      Catalogue empty_seeds;
      fs::remove_all(empty_seeds.scratch.path / "resources" / "filaments");
      fs::create_directories(empty_seeds.scratch.path / "resources" / "filaments");
      std::ofstream(empty_seeds.scratch.path / "resources" / "filaments" / "none.json") << "[]";
      empty_seeds.app = velmora::AppHandle::fixed(catalogue.scratch.path / "local",
                                                  catalogue.scratch.path / "roaming",
                                                  empty_seeds.scratch.path / "resources");
      empty_seeds.start(state);
    }
    auto conn =
        velmora::database::open_database(velmora::database::get_db_path(catalogue.app).value())
            .value();
    state.ResumeTiming();
    auto synced = velmora::sql::all_or_nothing(
        conn, [&] { return velmora::database::sync_records(conn, records); });
    if (!synced) state.SkipWithError(synced.error().c_str());
  }
}
BENCHMARK(BM_SyncRecords)->Unit(benchmark::kMillisecond)->Iterations(1);

// arg 0: through the full-text index; arg 1: the index dropped, by substring.
void BM_Search(benchmark::State& state, const char* query) {
  Catalogue& catalogue =
      state.range(0) == 0 ? started_catalogue(state) : unindexed_catalogue(state);
  std::size_t found = 0;
  for (auto _ : state) {
    auto items = velmora::database::search_custom_templates(catalogue.app, query, std::nullopt);
    if (!items) {
      state.SkipWithError(items.error().c_str());
      break;
    }
    found = items->size();
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_Search, silk, "Silk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, red, "Red")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, nothing, "Zebra")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

