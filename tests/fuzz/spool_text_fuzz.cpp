// Outside text read as the legacy spool list: the reader must answer with records or an error
// text, never crash, and every record it accepts must write and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "records/spool.hpp"

using namespace velmora::records;

namespace {
[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<Spool> spools;
  auto read = read_spool_list(text, [&spools](Spool& spool) {
    spools.push_back(spool);
    return true;
  });
  if (!read) {
    if (read.error().empty()) fail("empty error text", std::string(text));
  } else {
    for (const auto& spool : spools) {
      std::string written;
      serialize_spool(spool, written);
      auto again = spool_from_text(written);
      if (!again) fail("written record does not read back", written + " -> " + again.error());
      // NaN never equals itself; the writer turns it into null, which the reader refuses.
      if (!(*again == spool)) fail("record changed on the way back", written);
    }
  }
  // The same text as a parsed command argument: a record or an error, nothing else.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) (void)spool_from_json(parsed);
  return 0;
}
