#include <string>

#include "shell/runtime.hpp"

namespace velmora::shell::detail {

namespace {

struct ItemData {
  Runtime* runtime;
  std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  item->runtime->menu_clicked(item->id);
}

void free_item(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

// Plain labels: no mnemonics, no accelerators.
GtkWidget* build_entry(const MenuEntry& entry, Runtime& runtime) {
  GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
  gtk_widget_set_sensitive(item, entry.enabled);
  if (entry.submenu) {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& child : entry.children)
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_entry(child, runtime));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  } else {
    g_signal_connect_data(item, "activate", G_CALLBACK(on_activate),
                          new ItemData{&runtime, entry.id}, free_item, GConnectFlags(0));
  }
  return item;
}

}  // namespace

GtkWidget* build_menu_bar(const std::vector<MenuEntry>& bar, Runtime& runtime) {
  GtkWidget* menu_bar = gtk_menu_bar_new();
  for (const auto& entry : bar)
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), build_entry(entry, runtime));
  return menu_bar;
}

}  // namespace velmora::shell::detail
