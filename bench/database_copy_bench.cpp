// The two whole copies of a database of about 150 MB, in rollback-journal and in write-ahead-log
// mode, each against the floor: a plain copy of the file's bytes with one fsync, made beside it
// in every round. `x_floor` is the copy's time over the floor's; the roaming copy (copy into a
// part, rename) should stay within 1.5 times it, the backup (with the check of its copy and the
// clean-up) within 3 times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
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

constexpr int kMegabytes = 150;

struct Folder {
  fs::path root = fs::temp_directory_path() / ("velmora-bench-copy-" + std::to_string(::getpid()));
  fs::path local = root / "local";
  fs::path roaming = root / "roaming";
  velmora::AppHandle app = velmora::AppHandle::fixed(local, roaming, std::nullopt);

  // A database of about `mb` MB of rows in both folders, in write-ahead-log mode when asked.
  Folder(int mb, bool wal) {
    fs::remove_all(root);
    for (const auto& folder : {local, roaming}) {
      fs::create_directories(folder);
      sqlite3* db = nullptr;
      sqlite3_open((folder / "velmora.db").c_str(), &db);
      const std::string sql =
          std::string(wal ? "PRAGMA journal_mode = WAL;" : "") +
          "CREATE TABLE rows(id INTEGER PRIMARY KEY, name TEXT, pad BLOB);"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
          std::to_string(mb * 2300) +
          ") INSERT INTO rows SELECT i, 'row ' || i, randomblob(400) FROM n";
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

// The floor: the file's bytes copied by the kernel and synced once.
double floor_seconds(const fs::path& from, const fs::path& to) {
  fs::remove(to);
  const double spent = seconds_of([&] {
    fs::copy_file(from, to);
    const int fd = ::open(to.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot sync the plain copy");
    ::close(fd);
  });
  fs::remove(to);
  return spent;
}

// Each round measures the floor, then the copy, so that both see the same state of the disk.
void measure(benchmark::State& state, Folder& folder, const fs::path& source,
             const std::function<void()>& before, const std::function<std::string()>& copy) {
  double floor = 0, spent = 0;
  for (auto _ : state) {
    floor += floor_seconds(source, folder.root / "plain.db");
    before();
    velmora::console::Capture quiet;
    spent += seconds_of([&] {
      if (const std::string error = copy(); !error.empty()) state.SkipWithError(error.c_str());
    });
  }
  state.counters["x_floor"] = spent / floor;
  state.counters["floor_ms"] = floor / static_cast<double>(state.iterations()) * 1000;
  state.counters["db_MB"] = static_cast<double>(fs::file_size(source)) / 1e6;
}

void BM_roaming_copy(benchmark::State& state) {
  Folder folder(kMegabytes, state.range(0) != 0);
  measure(
      state, folder, folder.roaming / "velmora.db",
      [&] { fs::remove(folder.local / "velmora.db"); },
      [&] {
        auto copied = velmora::database::ensure_local_db(folder.app);
        return copied ? std::string() : copied.error();
      });
}
BENCHMARK(BM_roaming_copy)->ArgName("wal")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_create_backup(benchmark::State& state) {
  Folder folder(kMegabytes, state.range(0) != 0);
  measure(
      state, folder, folder.local / "velmora.db", [] {},
      [&] {
        auto made = velmora::database::create_backup(folder.app, "manuell");
        return made ? std::string() : made.error();
      });
}
BENCHMARK(BM_create_backup)->ArgName("wal")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
