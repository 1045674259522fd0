/*
 * Provides a uniquely named scratch directory under the system temp folder, created with mkdtemp.
 * On destruction it gives the owner full permission on every directory and then removes the whole
 * tree, ignoring all errors. It also holds whole-file write and read helpers for tests.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace velmora::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so it needs the string's writable buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may take permissions away to provoke errors; give them back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    // Symlinks are skipped so that permissions, which follow links, never change a directory
    // outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  // The root is not one of the iterator's entries, so its permissions are restored separately.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  // Failures end up in `ec` rather than being thrown, so the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  // Missing parent folders are created first. A failure there throws filesystem_error.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  // Checked after writing, so a failed open and a failed write both throw.
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  // An unopenable file inserts nothing, so the result is an empty string rather than an error.
  s << f.rdbuf();
  return s.str();
}

}  // namespace velmora::testing
