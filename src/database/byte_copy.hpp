#pragma once
// A copy of a file's bytes between two open descriptors, done by the kernel where it can.
#include <cstdint>
#include <expected>
#include <string>

namespace velmora::database {

// Copies the first `length` bytes of `from` (from its start; fewer where the file ends sooner)
// to `to` at its current position: `copy_file_range` where the kernel offers it for the two
// files, else a read and write loop. The error is the system's text.
std::expected<void, std::string> copy_bytes(int from, int to, std::uint64_t length);

}  // namespace velmora::database
