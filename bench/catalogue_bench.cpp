// The catalogue at its real-world extreme: a seed bundle of 5,000 colour variants.
//   first start   - an empty database: schema, synchronisation of every row, index rebuild
//   second start  - unchanged seeds: one load of the seed files, one digest, nothing written
//   search        - search_custom_templates through the full-text index and by substring
//   sync records  - the synchronisation alone, each statement committing on its own (as the
//                   start-up runs it) and, for comparison, inside one transaction
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "database/initial_filaments/seed_loader.hpp"
#include "database/place.hpp"
#include "database/startup.hpp"
#include "database/sync.hpp"
#include "database/templates.hpp"
#include "support/console.hpp"
#include "support/sqlite.hpp"

namespace {

namespace fs = std::filesystem;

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
  explicit Catalogue() {
    write_seed_bundle(scratch.path / "resources" / "filaments");
    app = velmora::AppHandle::fixed(scratch.path / "local", scratch.path / "roaming",
                                    scratch.path / "resources");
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
};

void BM_FirstStart(benchmark::State& state) {
  Catalogue catalogue;
  for (auto _ : state) {
    state.PauseTiming();
    catalogue.remove_database();
    state.ResumeTiming();
    catalogue.start(state);
  }
  state.counters["variants"] = kManufacturers * kMaterials * 2 * kColours;
}
BENCHMARK(BM_FirstStart)->Unit(benchmark::kMillisecond)->Iterations(1);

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

// arg 0: every statement commits on its own; arg 1: one transaction around the run.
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
    auto run = [&] { return velmora::database::sync_records(conn, records); };
    auto synced = state.range(0) == 0 ? run() : velmora::sql::with_transaction(conn, run);
    if (!synced) state.SkipWithError(synced.error().c_str());
  }
}
BENCHMARK(BM_SyncRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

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

