// The two whole copies of a database, against the plain byte copy of the same file
// (`std::filesystem::copy_file`, the floor): a backup (online backup, quick_check of the copy,
// rename, clean-up) and the roaming copy (online backup, rename). "x_file_copy" is the copy's
// time divided by that floor, measured in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "database/backup.hpp"
#include "database/place.hpp"
#include "support/console.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Folder {
  fs::path root = fs::temp_directory_path() / ("velmora-bench-copy-" + std::to_string(::getpid()));
  fs::path local = root / "local";
  fs::path roaming = root / "roaming";
  velmora::AppHandle app = velmora::AppHandle::fixed(local, roaming, std::nullopt);

  // A database of about `mib` MiB of rows in both folders.
  explicit Folder(int mib) {
    fs::remove_all(root);
    for (const auto& folder : {local, roaming}) {
      fs::create_directories(folder);
      sqlite3* db = nullptr;
      sqlite3_open((folder / "velmora.db").c_str(), &db);
      const std::string sql =
          "CREATE TABLE rows(id INTEGER PRIMARY KEY, name TEXT, pad BLOB);"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
          std::to_string(mib * 2048) + ") INSERT INTO rows SELECT i, 'row ' || i, randomblob(400) FROM n";
      if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
      sqlite3_close(db);
    }
  }
  ~Folder() { fs::remove_all(root); }
};

double seconds_of(const std::function<void()>& act) {
  const auto start = Clock::now();
  act();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double file_copy_seconds(const fs::path& from, const fs::path& to) {
  fs::remove(to);
  const double spent = seconds_of([&] { fs::copy_file(from, to); });
  fs::remove(to);
  return spent;
}

void BM_create_backup(benchmark::State& state) {
  Folder folder(static_cast<int>(state.range(0)));
  const fs::path db = folder.local / "velmora.db";
  const double floor = file_copy_seconds(db, folder.root / "plain.db");
  double spent = 0;
  for (auto _ : state) {
    velmora::console::Capture quiet;
    spent += seconds_of([&] {
      if (auto made = velmora::database::create_backup(folder.app, "manuell"); !made)
        state.SkipWithError(made.error().c_str());
    });
  }
  state.counters["x_file_copy"] = spent / state.iterations() / floor;
  state.counters["db_MiB"] = static_cast<double>(fs::file_size(db)) / (1 << 20);
}
BENCHMARK(BM_create_backup)->Arg(40)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_roaming_copy(benchmark::State& state) {
  Folder folder(static_cast<int>(state.range(0)));
  const fs::path roaming = folder.roaming / "velmora.db";
  const double floor = file_copy_seconds(roaming, folder.root / "plain.db");
  double spent = 0;
  for (auto _ : state) {
    fs::remove(folder.local / "velmora.db");
    velmora::console::Capture quiet;
    spent += seconds_of([&] {
      if (auto copied = velmora::database::ensure_local_db(folder.app); !copied)
        state.SkipWithError(copied.error().c_str());
    });
  }
  state.counters["x_file_copy"] = spent / state.iterations() / floor;
  state.counters["db_MiB"] = static_cast<double>(fs::file_size(roaming)) / (1 << 20);
}
BENCHMARK(BM_roaming_copy)->Arg(40)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
