#pragma once
// Address-space limits (RLIMIT_AS, what `ulimit -v` sets), as sandboxes and batch hosts set them.
#include <string>

namespace velmora::testing {

// The sanitizers reserve terabytes of shadow memory up front, so a sanitized program cannot run
// under such a limit at all: the tests that set one skip there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// The limits tried: 1 GiB and 400 MB, in KiB as `ulimit -v` takes them.
inline constexpr long kAddressLimitsKib[] = {1048576, 390625};

// "ulimit -v KIB && exec ", to put in front of a shell's command.
inline std::string under_address_limit(long kib) {
  return "ulimit -v " + std::to_string(kib) + " && exec ";
}

// Limits this process to the address space it has mapped now: no further mapping succeeds (the
// heap serves what it has left). For a child process (run_in_child).
void limit_address_space_to_current();

}  // namespace velmora::testing
