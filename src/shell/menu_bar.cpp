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

// A menu bar activates an item without a submenu on release only when the button was held longer
// than its click timeout; a quicker release leaves the bar open and waits for a second click. An
// item of the bar itself is one click: the release on it activates it, however short the press.
gboolean on_bar_item_release(GtkWidget* item, GdkEventButton* event, gpointer) {
  GtkWidget* bar = gtk_widget_get_parent(item);
  if (!GTK_IS_MENU_SHELL(bar) || gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(bar)) != item)
    return FALSE;
  GtkAllocation area;
  gtk_widget_get_allocation(item, &area);
  if (event->x < 0 || event->y < 0 || event->x >= area.width || event->y >= area.height) return FALSE;
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(bar), item, TRUE);
  return TRUE;
}

// Plain labels: no mnemonics, no accelerators.
GtkWidget* build_entry(const MenuEntry& entry, Runtime& runtime, bool in_bar) {
  GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
  gtk_widget_set_sensitive(item, entry.enabled);
  if (entry.submenu) {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& child : entry.children)
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_entry(child, runtime, false));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  } else {
    g_signal_connect_data(item, "activate", G_CALLBACK(on_activate),
                          new ItemData{&runtime, entry.id}, free_item, GConnectFlags(0));
    if (in_bar) g_signal_connect(item, "button-release-event", G_CALLBACK(on_bar_item_release), nullptr);
  }
  return item;
}

}  // namespace

GtkWidget* build_menu_bar(const std::vector<MenuEntry>& bar, Runtime& runtime) {
  GtkWidget* menu_bar = gtk_menu_bar_new();
  for (const auto& entry : bar)
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), build_entry(entry, runtime, true));
  return menu_bar;
}

}  // namespace velmora::shell::detail
