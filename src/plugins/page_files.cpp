/*
 * Serves the page's embedded files: find looks a path up among the embedded entries and, for
 * compressed ones, runs the stored brotli stream through brotli_decompress; content_type_for picks
 * the served type from the path's extension.
 */
#include "plugins/page_files.hpp"

#include <brotli/decode.h>

namespace velmora::plugins {

std::expected<std::vector<std::uint8_t>, std::string> brotli_decompress(
    std::span<const std::uint8_t> stream) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::unexpected(std::string("brotli decoder unavailable"));
  std::vector<std::uint8_t> out;
  std::uint8_t chunk[16384];
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  BrotliDecoderResult result;
  do {
    std::uint8_t* next_out = chunk;
    std::size_t avail_out = sizeof chunk;
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Output is drained 16 KiB at a time, and the loop repeats only while the decoder still has
    // more output to give.
    out.insert(out.end(), chunk, next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // A truncated stream ends in needs-more-input and trailing bytes leave avail_in non-zero; both
  // count as corrupt.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0)
    return std::unexpected(std::string("corrupt brotli stream"));
  return out;
}

std::optional<std::vector<std::uint8_t>> PageFiles::find(std::string_view path) const {
  for (const auto& f : files_) {
    if (f.path != path) continue;
    if (!f.compressed) return std::vector<std::uint8_t>(f.stored.begin(), f.stored.end());
    auto bytes = brotli_decompress(f.stored);
    // A stream that fails to decode reads the same as a missing file.
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }
  return std::nullopt;
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},      {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},        {".svg", "image/svg+xml"},  {".png", "image/png"},
      {".ico", "image/x-icon"},    {".json", "application/json"}, {".woff2", "font/woff2"},
  };
  // The first suffix match wins and the comparison is case-sensitive, so "/logo.PNG" falls back to
  // octet-stream.
  for (const auto& t : kTypes)
    if (path.ends_with(t.ext)) return t.type;
  return "application/octet-stream";
}

}  // namespace velmora::plugins
