// Velmora: the process entry.
#include "app/run.hpp"
#include "plugins/profile_folder.hpp"
#include "support/console.hpp"

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

// The page is German whatever the system's locale: WebKit's own texts in the page (the hints of
// the form checks) follow the messages language of its processes, which inherit this
// environment. A messages locale of plain C would ignore that language, so they get the C locale
// with UTF-8 instead. The environment is changed here, before any thread runs, since a change
// while another thread reads it is unsafe.
void choose_messages_language() {
  setenv("LANGUAGE", "de", 1);
  // The user's locale as the toolkit takes it later; the process itself stays in C until then.
  const char* chosen = std::setlocale(LC_ALL, "");
  const char* messages = chosen ? std::setlocale(LC_MESSAGES, nullptr) : "C";
  const bool plain = messages && (std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0);
  std::setlocale(LC_ALL, "C");
  if (plain) setenv("LC_MESSAGES", "C.UTF-8", 1);
}

// Gives the webview its profile folder inside the local data folder, then hands over to run.
int process_entry() {
  choose_messages_language();
  if (auto chosen = velmora::plugins::choose_profile_folder(); !chosen) {
    velmora::console::err(chosen.error());
    return 101;
  }
  return velmora::app::run();
}

}  // namespace

int main() { return process_entry(); }
