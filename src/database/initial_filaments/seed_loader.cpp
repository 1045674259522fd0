#include "database/initial_filaments/seed_loader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "database/initial_filaments/seed_file.hpp"
#include "database/keys.hpp"

namespace velmora::database {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoSeedFolder =
    "Filament-Seed-Ordner nicht gefunden (resources/filaments/). Achte darauf, dass der Ordner "
    "existiert und beim Release-Build gebundlet wird.";

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& code) {
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

std::optional<fs::path> seed_folder(const AppHandle& app,
                                    const std::optional<fs::path>& development_dir) {
  if (app.resource_dir) {
    if (const auto resources = app.resource_dir();
        resources && path_exists(*resources / "filaments")) {
      return *resources / "filaments";
    }
  }
  if (development_dir && path_exists(*development_dir)) return *development_dir;
  return std::nullopt;
}

// "json" exactly, after the last "."; a name whose only "." leads has no extension.
bool is_seed_file_name(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "json";
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  while (i < text.size()) {
    const unsigned char lead = bytes[i];
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

std::expected<std::string, std::string> read_text_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  std::string content;
  char buffer[65536];
  for (;;) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return std::unexpected(os_error_text(code));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!valid_utf8(content)) return std::unexpected("stream did not contain valid UTF-8");
  return content;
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

std::expected<std::vector<TemplateData>, std::string> load_seed_products(const AppHandle& app) {
  return load_seed_products(app, development_filaments_dir());
}

std::expected<std::vector<TemplateData>, std::string> load_seed_products(
    const AppHandle& app, const std::optional<fs::path>& development_dir) {
  const auto folder = seed_folder(app, development_dir);
  if (!folder) return std::unexpected(kNoSeedFolder);

  std::error_code ec;
  fs::directory_iterator entries(*folder, ec);
  if (ec) {
    return std::unexpected("Kann Filament-Ordner nicht lesen (" + folder->string() +
                           "): " + os_error_text(ec));
  }
  std::vector<fs::path> files;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) break;  // the listing cannot go on past an entry it fails to read
    const auto path = entries->path();
    if (is_seed_file_name(path.filename().string())) files.push_back(path);
  }
  if (files.empty()) {
    return std::unexpected("Keine JSON-Dateien gefunden in: " + folder->string());
  }
  // Bytewise, case-sensitive: "B.json" before "a.json", "pla.json" before "pla_2.json".
  std::stable_sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });

  std::vector<TemplateData> all;
  for (const auto& file : files) {
    auto text = read_text_file(file);
    if (!text) {
      return std::unexpected("Kann JSON nicht lesen (" + file.string() + "): " + text.error());
    }
    auto records = parse_seed_file(*text);
    if (!records) {
      return std::unexpected("JSON ungültig (" + file.string() + "): " + records.error());
    }
    for (auto& record : *records) {
      fill_in_keys(record);
      all.push_back(std::move(record));
    }
  }
  return all;
}

}  // namespace velmora::database
