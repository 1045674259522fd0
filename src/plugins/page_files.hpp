#pragma once
// The page's files as the build embeds them: brotli streams looked up by exact path.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::plugins {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/…"
  std::span<const std::uint8_t> stored;
  bool compressed = true;
};

std::expected<std::vector<std::uint8_t>, std::string> brotli_decompress(
    std::span<const std::uint8_t> stream);

class PageFiles {
 public:
  explicit PageFiles(std::span<const EmbeddedFile> files) : files_(files) {}
  // The decompressed bytes of the file at exactly this path, or nothing.
  std::optional<std::vector<std::uint8_t>> find(std::string_view path) const;
  std::span<const EmbeddedFile> files() const { return files_; }

 private:
  std::span<const EmbeddedFile> files_;
};

// The content type the page's files are served with, by extension.
std::string_view content_type_for(std::string_view path);

}  // namespace velmora::plugins
