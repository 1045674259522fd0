#include <algorithm>
#include <vector>

#include "shell/runtime.hpp"

namespace velmora::shell::detail {

namespace {

struct Pending {
  std::function<void(bool)> answer;
};

// The boxes shown and not yet answered, oldest first (main thread only).
std::vector<GtkWidget*>& open_boxes() {
  static std::vector<GtkWidget*> boxes;
  return boxes;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  auto& boxes = open_boxes();
  boxes.erase(std::remove(boxes.begin(), boxes.end(), GTK_WIDGET(dialog)), boxes.end());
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

// The box's labels wrap at word boundaries and, inside a word longer than a line, between
// characters, without a hyphen that the text does not hold: a long name without blanks keeps the
// box as wide as any other.
void wrap_long_words(GtkWidget* dialog) {
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* child = children; child; child = child->next) {
    if (!GTK_IS_LABEL(child->data)) continue;
    GtkLabel* label = GTK_LABEL(child->data);
    gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    gtk_label_set_attributes(label, attributes);
    pango_attr_list_unref(attributes);
  }
  g_list_free(children);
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
  wrap_long_words(dialog);
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  // Like a native message box: centred on its owner, or on the screen when it has none.
  gtk_window_set_position(GTK_WINDOW(dialog), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Pending{std::move(answer)});
  open_boxes().push_back(dialog);
  gtk_widget_show_all(dialog);
}

void cancel_message_boxes(GtkWindow* owner) {
  // Newest first, as the user would close them; each answer removes its box from the list.
  std::vector<GtkWidget*> owned;
  for (GtkWidget* box : open_boxes())
    if (gtk_window_get_transient_for(GTK_WINDOW(box)) == owner) owned.insert(owned.begin(), box);
  for (GtkWidget* box : owned) gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_DELETE_EVENT);
}

}  // namespace velmora::shell::detail
