#pragma once
// Removing a file whose absence is all that matters: a missing file, or one that cannot be
// removed, is no error. A folder is never removed, not even an empty one.
#include <filesystem>

#include "support/file_io.hpp"

namespace velmora::files {

inline void remove_quietly(const std::filesystem::path& file) { (void)remove_file(file); }

}  // namespace velmora::files
