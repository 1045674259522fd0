#pragma once
// Peak memory of one call: the growth of the process's resident high-water mark (VmHWM) during
// the call, after freed heap memory has been handed back (malloc_trim) and the mark reset to the
// current size (writing 5 to /proc/self/clear_refs). None where the kernel does not allow the
// reset; the benchmarks then leave their peak counters out.
#include <malloc.h>

#include <fstream>
#include <optional>
#include <string>

namespace velmora::bench {

inline long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stol(line.substr(std::char_traits<char>::length(field)));
  return -1;
}

// How far one call raises the resident high-water mark, in bytes.
inline std::optional<double> peak_growth(auto&& work) {
  malloc_trim(0);
  {
    std::ofstream clear("/proc/self/clear_refs");
    if (!(clear << "5" << std::flush)) return std::nullopt;
  }
  const long before = status_kib("VmRSS:");
  work();
  const long peak = status_kib("VmHWM:");
  if (before < 0 || peak < 0) return std::nullopt;
  return static_cast<double>(peak - before) * 1024.0;
}

}  // namespace velmora::bench
