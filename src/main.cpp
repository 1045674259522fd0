// Velmora: the process entry.
#include "app/run.hpp"
#include "plugins/profile_folder.hpp"
#include "support/console.hpp"

#include <cstdlib>

namespace {

// Gives the webview its profile folder inside the local data folder, then hands over to run.
int process_entry() {
  if (auto chosen = velmora::plugins::choose_profile_folder(); !chosen) {
    velmora::console::err(chosen.error());
    return 101;
  }
  return velmora::app::run();
}

}  // namespace

int main() { return process_entry(); }
