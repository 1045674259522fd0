/*
 * Caps this process's address space at what it has mapped now. The size is read in KiB from the
 * VmSize line of /proc/self/status and set as both the soft and the hard RLIMIT_AS.
 */
#include "support/address_limit.hpp"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace velmora::testing {

void limit_address_space_to_current() {
  long kib = -1;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::strncmp(line, "VmSize:", 7) == 0) kib = std::strtol(line + 7, nullptr, 10);
    std::fclose(status);
  }
  if (kib <= 0) throw std::runtime_error("no VmSize in /proc/self/status");
  // The limit is in bytes, so 400000 KiB becomes 409600000.
  const rlimit limit{static_cast<rlim_t>(kib) * 1024, static_cast<rlim_t>(kib) * 1024};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

}  // namespace velmora::testing
