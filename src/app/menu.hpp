#pragma once
// The application menu ("Datei" with "Einstellungen" and "Beenden", and "?") and the about box.
#include <expected>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace velmora::app {

std::expected<void, std::string> install_app_menu(shell::App& app);

// The shell's entry for menu events: passes both on unchanged.
void handle_menu_event_shim(shell::App& app, std::string_view id);
void handle_menu_event(shell::App& app, std::string_view id);
void show_about_box(shell::App& app);

// "Velmora v0.1.0", the description line, and the copyright line of the holder's initials.
std::string about_text(std::string_view version, std::string_view holder_initials);

}  // namespace velmora::app
