/*
 * The shell's set-up step: the database set-up runs first and its outcome is not checked here,
 * then the menu is installed and its result returned.
 */
#include "app/setup.hpp"

#include "app/menu.hpp"
#include "plugins/database_setup.hpp"

namespace velmora::app {

std::expected<void, std::string> setup_app(shell::App& app) {
  plugins::run_database_setup(app.handle());
  return install_app_menu(app);
}

}  // namespace velmora::app
