// What the spool commands cost as the inventory grows, each beside its floor measured in the same
// run, interleaved with it iteration by iteration:
// - listing (100 to 100,000 spools): the whole road of the answer inside the core (bridge,
//   dispatcher, the reply envelope's text as the transport takes it); the floor is what the
//   sqlite3 shell's -json mode does with the same SELECT (open, step, each column written as the
//   shell writes it: its name as a JSON key, text escaped, numbers as SQLite's own text, NULL as
//   null; one object per row) into one string of its full size, close;
// - save: the floor is the same INSERT or UPDATE run through the SQLite C API.
// "x_bare_sql" is the command's time divided by its floor's time. The listing also reports the
// answer's size and the peak memory of its whole road as a multiple of it: "peak_x_text" (peak
// memory as bench/peak_memory.hpp measures it), also when the first listed spool holds a text of
// 2 MiB among 20,000.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "database/place.hpp"
#include "database/startup.hpp"
#include "plugins/bridge.hpp"
#include "peak_memory.hpp"
#include "support/console.hpp"
#if __has_include("support/growing_text.hpp")
#include "support/growing_text.hpp"
#define VELMORA_KEEPS_ANSWER_PAGES 1
#endif

namespace {

namespace fs = std::filesystem;
using velmora::bench::peak_growth;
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

// A JSON string as the sqlite3 shell writes one in -json mode.
void shell_json_string(std::string& out, const char* z, int n) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (int i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(z[i]);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c <= 0x1f) {
      out += '\\';
      switch (c) {
        case '\b': out += 'b'; break;
        case '\f': out += 'f'; break;
        case '\n': out += 'n'; break;
        case '\r': out += 'r'; break;
        case '\t': out += 't'; break;
        default:
          out += "u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// The listing's floor: the sqlite3 shell's -json output of the statement, into one string that
// is given its full size up front (`size_hint`, known from an earlier run), as the shell's own
// output stream never regrows.
std::string shell_json_listing(const Inventory& inv, const char* sql, std::size_t size_hint = 0) {
  sqlite3* db = inv.open();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  const int columns = sqlite3_column_count(stmt);
  std::string out;
  out.reserve(size_hint);
  bool first = true;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    out += first ? "[{" : ",\n{";
    first = false;
    for (int c = 0; c < columns; ++c) {
      const char* name = sqlite3_column_name(stmt, c);
      shell_json_string(out, name, static_cast<int>(std::char_traits<char>::length(name)));
      out += ':';
      const int type = sqlite3_column_type(stmt, c);
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      const int bytes = sqlite3_column_bytes(stmt, c);
      if (type == SQLITE_NULL) out += "null";
      else if (type == SQLITE_TEXT) shell_json_string(out, text, bytes);
      else out.append(text, static_cast<std::size_t>(bytes));
      if (c + 1 < columns) out += ',';
    }
    out += '}';
  }
  if (!first) out += "]\n";
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// The save's floor: open, run the statement, close.
void run_bare(const Inventory& inv, const std::string& sql) {
  sqlite3* db = inv.open();
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

velmora::commands::Answer call(const Inventory& inv, std::string_view name,
                               const nlohmann::json& args) {
  return *velmora::commands::command_dispatcher(inv.app, name, args);
}

double seconds_of(auto&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The command's time and its floor's, taken in turns within one benchmark.
struct Ratio {
  double command = 0, floor = 0;

  template <typename Command, typename Floor>
  void measure(benchmark::State& state, Command&& command_once, Floor&& floor_once) {
    for (auto _ : state) {
      command += seconds_of(command_once);
      state.PauseTiming();
      floor += seconds_of(floor_once);
      state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floor / n * 1e3;
    state.counters["x_bare_sql"] = command / floor;
  }
};

// Answers nothing that needs a host: the spool commands never ask one.
struct NoHost final : velmora::plugins::PluginHost {
  void show_dialog(const velmora::plugins::DialogRequest&, std::function<void(bool)> answer) override {
    answer(false);
  }
  void deliver(const velmora::plugins::Delivery&) override {}
};

// The whole road of an answer inside the core: bridge, dispatcher, the reply envelope's text as
// the transport gets it. Gives the envelope's size.
std::size_t envelope_of(velmora::plugins::Bridge& bridge, const std::string& cmd) {
  std::size_t size = 0;
  velmora::plugins::BridgeRequest request;
  request.cmd = cmd;
  bridge.handle(request, velmora::plugins::CallOrigin{},
                [&](velmora::plugins::BridgeReply reply) {
                  const auto text = velmora::plugins::reply_envelope(std::move(reply));
                  size = text.size();
                });
  return size;
}

nlohmann::json a_spool() {
  return nlohmann::json::parse(R"({"manufacturer":"Maker","name_en":"","type":"PLA",
    "color":"#ff0000","color_name_en":"Red","color_name_de":"Rot","colors":["#ff0000"],
    "diameter":1.75,"weight_total":1000,"weight_empty":250,"weight_remaining":640.5,
    "location":"Regal 2","in_stock_spools":1,"in_stock_refills":0,"price":19.99,
    "purchase_date":"2025-01-31"})");
}

// Each peak is of a call that starts from fresh pages, as the first call of a process does.
void forget_kept_pages() {
#ifdef VELMORA_KEEPS_ANSWER_PAGES
  velmora::GrowingText::release_kept();
#endif
}

// The listing's peaks, each over the text it yields: the whole road ("peak_x_text"), the
// dispatcher's call alone ("command_peak_x_text") and the shell's -json listing written into a
// text of its full size ("floor_peak_x_text").
void report_listing_peaks(benchmark::State& state, const Inventory& inv, std::size_t floor_size) {
  NoHost host;
  velmora::plugins::Bridge bridge(inv.app, velmora::commands::command_dispatcher, {},
                                  velmora::plugins::make_fs_scope({}, {}).value(), host);
  std::size_t text = 0, answer = 0, floor_text = 0;
  forget_kept_pages();
  const auto peak = peak_growth([&] { text = envelope_of(bridge, "get_spools"); });
  forget_kept_pages();
  const auto command_peak = peak_growth([&] {
    answer = call(inv, "get_spools", nlohmann::json::object()).value_or(velmora::json::Text()).str().size();
  });
  const auto floor_peak =
      peak_growth([&] { floor_text = shell_json_listing(inv, kListSql, floor_size).size(); });
  state.counters["text_MiB"] = static_cast<double>(text) / (1 << 20);
  if (peak && command_peak && floor_peak) {
    state.counters["peak_MiB"] = *peak / (1 << 20);
    state.counters["peak_x_text"] = *peak / static_cast<double>(text);
    state.counters["command_peak_x_text"] = *command_peak / static_cast<double>(answer);
    state.counters["floor_peak_MiB"] = *floor_peak / (1 << 20);
    state.counters["floor_peak_x_text"] = *floor_peak / static_cast<double>(floor_text);
  }
}

// The listing's whole road (bridge, dispatcher, the reply envelope's text) beside its floor.
void BM_get_spools(benchmark::State& state) {
  Inventory inv(static_cast<int>(state.range(0)));
  const std::size_t floor_size = shell_json_listing(inv, kListSql).size();
  NoHost host;
  velmora::plugins::Bridge bridge(inv.app, velmora::commands::command_dispatcher, {},
                                  velmora::plugins::make_fs_scope({}, {}).value(), host);
  Ratio ratio;
  ratio.measure(
      state,
      [&] {
        if (envelope_of(bridge, "get_spools") < floor_size / 2) state.SkipWithError("no listing");
      },
      [&] { benchmark::DoNotOptimize(shell_json_listing(inv, kListSql, floor_size)); });
  state.SetItemsProcessed(state.iterations() * state.range(0));

  report_listing_peaks(state, inv, floor_size);
}
BENCHMARK(BM_get_spools)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond);

// The listing's peaks when its first record is far longer than the others: a storage place of
// 2 MiB in the first of 20,000 spools.
void BM_get_spools_long_first_row(benchmark::State& state) {
  Inventory inv(20000);
  {
    sqlite3* db = inv.open();
    sqlite3_exec(db,
                 "UPDATE spools SET manufacturer = 'A', location = replace(hex(zeroblob(1048576)), "
                 "'00', 'xx') WHERE id = 1",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const std::size_t floor_size = shell_json_listing(inv, kListSql).size();
  for (auto _ : state) benchmark::DoNotOptimize(call(inv, "get_spools", nlohmann::json::object()));
  report_listing_peaks(state, inv, floor_size);
}
BENCHMARK(BM_get_spools_long_first_row)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_save_spool_insert(benchmark::State& state) {
  Inventory inv(1000);
  const auto args = nlohmann::json{{"spool", a_spool()}};
  Ratio ratio;
  ratio.measure(
      state,
      [&] {
        auto answer = call(inv, "save_spool", args);
        if (!answer) state.SkipWithError(answer.error().c_str());
      },
      [&] { run_bare(inv, kInsertSql); });
}
BENCHMARK(BM_save_spool_insert)->Unit(benchmark::kMicrosecond);

// Every round stores another remaining weight: a row rewritten with its own bytes is not written
// at all by SQLite, which would time nothing.
void BM_save_spool_update(benchmark::State& state) {
  Inventory inv(1000);
  auto spool = a_spool();
  spool["id"] = 500;
  spool["name_en"] = "PLA #500";
  int round = 0, bare_round = 0;
  Ratio ratio;
  ratio.measure(
      state,
      [&] {
        spool["weight_remaining"] = 100.0 + ++round;
        auto answer = call(inv, "save_spool", nlohmann::json{{"spool", spool}});
        if (!answer) state.SkipWithError(answer.error().c_str());
      },
      [&] {
        run_bare(inv, "UPDATE spools SET weight_remaining = " + std::to_string(++bare_round) +
                          ".5, updated_at = CURRENT_TIMESTAMP WHERE id = 501");
      });
}
BENCHMARK(BM_save_spool_update)->Unit(benchmark::kMicrosecond);

}  // namespace
