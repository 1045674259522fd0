/*
 * Runs the database initialisation during set-up; a failure is printed with a German prefix and
 * start-up continues.
 */
#include "plugins/database_setup.hpp"

#include "database/startup.hpp"
#include "support/console.hpp"

namespace velmora::plugins {

void run_database_setup(const AppHandle& app) {
  if (auto done = database::init_database(app); !done)
    console::err("Fehler beim Initialisieren der Datenbank: " + done.error());
}

}  // namespace velmora::plugins
