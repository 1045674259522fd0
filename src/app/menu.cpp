/*
 * Builds the two-level application menu, turns a clicked menu id into its action, and writes the
 * about box text. The holder's initials come from the embedded app config, which is parsed once on
 * first use and then kept. An id the menu does not know is ignored.
 */
#include "app/menu.hpp"

#include <nlohmann/json.hpp>

#include "assets.hpp"
#include "support/console.hpp"

namespace velmora::app {

namespace {

std::string holder_initials() {
  // The parse is called with exceptions off, so broken config gives a discarded value, which is
  // not an object, and the initials are empty. The static keeps the first result for every later
  // about box.
  static const std::string initials = [] {
    const auto config = nlohmann::json::parse(assets::app_config(), nullptr, false);
    return config.is_object() ? config.value("about_holder_initials", std::string()) : std::string();
  }();
  return initials;
}

}  // namespace

std::expected<void, std::string> install_app_menu(shell::App& app) {
  using shell::MenuEntry;
  const auto file = MenuEntry::submenu_of(
      "Datei", {MenuEntry::item("settings", "Einstellungen"), MenuEntry::item("quit", "Beenden")});
  return app.set_app_menu({file, MenuEntry::item("info", "?")});
}

void handle_menu_event_shim(shell::App& app, std::string_view id) { handle_menu_event(app, id); }

// Ids are compared against the ids given in install_app_menu, so renaming an item there needs the
// same change here.
void handle_menu_event(shell::App& app, std::string_view id) {
  if (id == "quit") {
    app.exit(0);
  } else if (id == "settings") {
    console::out("Einstellungen geklickt - noch nicht implementiert");
  } else if (id == "info") {
    show_about_box(app);
  }
}

void show_about_box(shell::App& app) {
  plugins::DialogRequest box;
  box.title = "Über Velmora";
  box.message = about_text(app.package_version(), holder_initials());
  box.kind = "info";
  app.show_message(box, /*owned=*/false);
}

std::string about_text(std::string_view version, std::string_view holder_initials) {
  return "Velmora v" + std::string(version) + "\nVerwaltung für 3D-Druck Materialien\n© " +
         std::string(holder_initials);
}

}  // namespace velmora::app
