#include "shell/runtime.hpp"

namespace velmora::shell::detail {

namespace {

struct Pending {
  std::function<void(bool)> answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (pending->answer) pending->answer(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
}

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

const char* icon_name(const std::string& kind) {
  if (kind == "warning") return "dialog-warning";
  if (kind == "error") return "dialog-error";
  return "dialog-information";
}

// GTK 3 no longer draws the icon of the message type by itself; a native box shows it.
void show_kind_icon(GtkWidget* dialog, const std::string& kind) {
  GtkWidget* image = gtk_image_new_from_icon_name(icon_name(kind), GTK_ICON_SIZE_DIALOG);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(image);
}

}  // namespace

void open_message_box(GtkWindow* owner, const plugins::DialogRequest& request,
                      std::function<void(bool)> answer) {
  const bool question = request.buttons == plugins::DialogRequest::Buttons::YesNo;
  GtkWidget* dialog = gtk_message_dialog_new(owner, owner ? GTK_DIALOG_MODAL : GtkDialogFlags(0),
                                             message_type(request.kind), GTK_BUTTONS_NONE, "%s",
                                             request.message.c_str());
  if (question) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.no_label.value_or("Nein").c_str(), GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.yes_label.value_or("Ja").c_str(), GTK_RESPONSE_YES);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.yes_label.value_or("OK").c_str(), GTK_RESPONSE_OK);
  }
  show_kind_icon(dialog, request.kind);
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  // Like a native message box: centred on its owner, or on the screen when it has none.
  gtk_window_set_position(GTK_WINDOW(dialog), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Pending{std::move(answer)});
  gtk_widget_show_all(dialog);
}

}  // namespace velmora::shell::detail
