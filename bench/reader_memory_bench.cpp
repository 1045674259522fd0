// Peak memory of the readers of outside files, each over the size of the file it reads (the
// floor: the file's bytes must be held to be read): the legacy spool list (manual_migrate_json,
// import included), a seed file (the seed loader) and the page's settings file (read_text_file
// through the fs plug-in). Each reads about 40 MB of one shape: numbers where records belong,
// valid records of the usual size, the smallest records the reader accepts, and one record with
// a colour list of empty texts; read_text_file reads bytes that each take four characters.
// "peak_x_input" is the peak (bench/peak_memory.hpp) over the file's size; "ok" tells whether
// the reader accepted the file. One call each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/maintenance.hpp"
#include "database/initial_filaments/seed_loader.hpp"
#include "database/startup.hpp"
#include "peak_memory.hpp"
#include "plugins/fs_commands.hpp"
#include "support/console.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kInputBytes = std::size_t{40} << 20;

// `open`, then `item` repeated (comma-separated) until about kInputBytes, then `close`.
std::string repeated(const std::string& open, const std::string& item, const std::string& close) {
  std::string text = open;
  text.reserve(kInputBytes + item.size() + close.size() + 2);
  while (text.size() < kInputBytes) {
    if (text.size() > open.size()) text += ',';
    text += item;
  }
  return text + close;
}

const std::string kSpool =
    R"({"manufacturer":"Maker 3","name_en":"PLA #12","type":"PLA","color":"#ff0000",)"
    R"("color_name_en":"Red","color_name_de":"Rot","colors":["#ff0000"],"diameter":1.75,)"
    R"("weight_total":1000,"weight_empty":250,"weight_remaining":640.5,"location":"Regal 2",)"
    R"("in_stock_spools":1,"in_stock_refills":0,"price":19.99,"purchase_date":"2025-01-31"})";
const std::string kSmallSpool = R"([null,"","",null,"","","","",null,[],0,0,0,0,"",0,0,null,null])";
const std::string kSeed =
    R"({"manufacturer":"Maker","product_key":"pla_basic","color_name_en":"Signal Red",)"
    R"("color_name_de":"Signalrot","color_hex":"#E02020","color_code":"PLA-RD-01",)"
    R"("colors":["#E02020"],"material":"PLA","diameter":1.75,"empty_weight":250,"initial_weight":1000})";
const std::string kSmallSeed = R"(["","","","","","","",[],"",0,0,0])";

struct Folder {
  fs::path root = fs::temp_directory_path() / ("velmora-bench-readers-" + std::to_string(::getpid()));
  fs::path local = root / "local";
  fs::path resources = root / "resources";
  velmora::AppHandle app = velmora::AppHandle::fixed(local, root / "roaming", resources);

  Folder() {
    fs::remove_all(root);
    fs::create_directories(resources / "filaments");
    std::ofstream(resources / "filaments" / "a.json") << "[]";
    velmora::console::Capture quiet;
    if (!velmora::database::init_database(app)) throw std::runtime_error("init_database failed");
  }
  ~Folder() { fs::remove_all(root); }
};

void write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Writes `text` to `file`, runs `read` once and reports its peak over the file's size.
void measure(benchmark::State& state, const fs::path& file, std::string text,
             const std::function<bool()>& read) {
  write(file, text);
  const double input = static_cast<double>(text.size());
  std::string().swap(text);
  bool ok = false;
  std::optional<double> peak;
  for (auto _ : state) {
    velmora::console::Capture quiet;
    peak = velmora::bench::peak_growth([&] { ok = read(); });
  }
  state.counters["input_MiB"] = input / (1 << 20);
  state.counters["ok"] = ok ? 1 : 0;
  if (peak) state.counters["peak_x_input"] = *peak / input;
}

enum Shape { kNumbers, kRecords, kSmallRecords, kLongColourList };

// A list of about kInputBytes in one shape, from a reader's usual record, its smallest one, and
// the usual record's colour list (replaced by one of empty texts).
std::string list_text(int shape, const std::string& record, const std::string& smallest,
                      const std::string& colours) {
  switch (shape) {
    case kNumbers: return repeated("[", "0", "]");
    case kRecords: return repeated("[", record, "]");
    case kSmallRecords: return repeated("[", smallest, "]");
    default: {
      std::string one = record;
      one.replace(one.find(colours), colours.size(), repeated("[", R"("")", "]"));
      return "[" + one + "]";
    }
  }
}

void BM_legacy_list_peak(benchmark::State& state) {
  Folder folder;
  measure(state, folder.local / "spools.json", list_text(static_cast<int>(state.range(0)), kSpool, kSmallSpool, R"(["#ff0000"])"), [&] {
    auto answer = velmora::commands::manual_migrate_json(folder.app);
    return answer && *answer == "Migration erfolgreich abgeschlossen.";
  });
}
BENCHMARK(BM_legacy_list_peak)->DenseRange(kNumbers, kLongColourList)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_seed_file_peak(benchmark::State& state) {
  Folder folder;
  measure(state, folder.resources / "filaments" / "a.json", list_text(static_cast<int>(state.range(0)), kSeed, kSmallSeed, R"(["#E02020"])"),
          [&] { return velmora::database::load_seed_products(folder.app, std::nullopt).has_value(); });
}
BENCHMARK(BM_seed_file_peak)->DenseRange(kNumbers, kLongColourList)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_read_text_file_peak(benchmark::State& state) {
  Folder folder;
  const auto scope = velmora::plugins::make_fs_scope({"$APPLOCALDATA/**"}, {}).value();
  measure(state, folder.local / "settings.json", std::string(kInputBytes, '\xFF'), [&] {
    return velmora::plugins::fs_read_text_file(
               velmora::plugins::FsContext{folder.app, scope},
               nlohmann::json{{"path", "settings.json"}, {"options", {{"baseDir", 15}}}})
        .has_value();
  });
}
BENCHMARK(BM_read_text_file_peak)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
