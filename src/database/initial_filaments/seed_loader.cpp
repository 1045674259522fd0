#include "database/initial_filaments/seed_loader.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <vector>

#include "database/initial_filaments/seed_file.hpp"
#include "database/keys.hpp"
#include "database/place.hpp"
#include "support/file_io.hpp"
#include "support/utf8.hpp"

namespace velmora::database {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoSeedFolder =
    "Filament-Seed-Ordner nicht gefunden (resources/filaments/). Achte darauf, dass der Ordner "
    "existiert und beim Release-Build gebundlet wird.";

std::optional<fs::path> seed_folder(const AppHandle& app,
                                    const std::optional<fs::path>& development_dir) {
  if (app.resource_dir) {
    if (const auto resources = app.resource_dir();
        resources && entry_exists(*resources / "filaments")) {
      return *resources / "filaments";
    }
  }
  if (development_dir && entry_exists(*development_dir)) return *development_dir;
  return std::nullopt;
}

// A path in a message: the start-up prints these texts, and every console line is UTF-8.
std::string display(const fs::path& path) { return utf8::lossy(path.string()); }

// "json" exactly, after the last "."; a name whose only "." leads has no extension.
bool is_seed_file_name(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "json";
}

void fill_in_keys(TemplateData& record) {
  if (trim_whitespace(record.product_key).empty()) {
    record.product_key = normalize_product_key(record.material);
  }
  if (trim_whitespace(record.variant_key).empty()) {
    record.variant_key = normalize_product_key(record.color_name_en);
    if (record.variant_key.empty()) record.variant_key = normalize_product_key(record.color_hex);
    if (record.variant_key.empty()) record.variant_key = "variant";
  }
}

}  // namespace

fs::path development_filaments_dir() { return fs::path(VELMORA_DEV_FILAMENTS_DIR); }

std::expected<SeedRecords, std::string> load_seed_products(const AppHandle& app) {
  return load_seed_products(app, development_filaments_dir());
}

std::expected<SeedRecords, std::string> load_seed_products(
    const AppHandle& app, const std::optional<fs::path>& development_dir) {
  const auto folder = seed_folder(app, development_dir);
  if (!folder) return std::unexpected(kNoSeedFolder);

  std::error_code ec;
  fs::directory_iterator entries(*folder, ec);
  if (ec) {
    return std::unexpected("Kann Filament-Ordner nicht lesen (" + display(*folder) +
                           "): " + files::os_error_text(ec));
  }
  std::vector<fs::path> files;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) break;  // the listing cannot go on past an entry it fails to read
    const auto path = entries->path();
    if (is_seed_file_name(path.filename().string())) files.push_back(path);
  }
  if (files.empty()) {
    return std::unexpected("Keine JSON-Dateien gefunden in: " + display(*folder));
  }
  // Bytewise, case-sensitive: "B.json" before "a.json", "pla.json" before "pla_2.json".
  std::stable_sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });

  SeedRecords all;
  for (const auto& file : files) {
    // Bounded: an entry that is a FIFO, a device or a huge file fails here instead of blocking
    // or filling the memory.
    auto text = files::read_text_file(file);
    if (!text) {
      return std::unexpected("Kann JSON nicht lesen (" + display(file) + "): " + text.error());
    }
    const std::size_t file_start = all.size();
    if (auto parsed = parse_seed_file(*text, all); !parsed) {
      return std::unexpected("JSON ungültig (" + display(file) + "): " + parsed.error());
    }
    for (std::size_t i = file_start; i < all.size(); ++i) fill_in_keys(all[i]);
  }
  return all;
}

}  // namespace velmora::database
