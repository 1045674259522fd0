// Outside text read as a seed file: records or an error text naming line and column, no crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "database/initial_filaments/seed_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  velmora::database::SeedRecords records;
  auto parsed = velmora::database::parse_seed_file(text, records);
  if (!parsed && parsed.error().empty()) {
    std::fprintf(stderr, "empty error text\n");
    std::abort();
  }
  return 0;
}
