#include "gtk_dialogs.h"

#include <algorithm>

#include "gtk_popups.h"
#include "notice_layout.h"
#include "popup_text.h"

namespace {

// The width Pidgin gives its notification dialog's text.
constexpr int kTextWidth = 400;

}  // namespace

GtkDialogs::~GtkDialogs() {
  for (GtkWidget* window : open_) gtk_widget_destroy(window);
}

bool GtkDialogs::open(const std::string& heading, const std::string& whole, unsigned long) {
  if (open_.size() >= static_cast<std::size_t>(kMostNoticesOpen)) return false;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Quipcast");
  gtk_window_set_role(GTK_WINDOW(window), "quipcast_text");
  // Never the focus: not when it appears, nor when the window manager is
  // asked which window may have it (a click on Close still closes it).
  gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_container_set_border_width(GTK_CONTAINER(window), 12);

  GtkWidget* box = gtk_vbox_new(FALSE, 12);
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkWidget* heading_label = plain_label(heading, kTextWidth);
  PangoAttrList* bold = pango_attr_list_new();
  pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  gtk_label_set_attributes(GTK_LABEL(heading_label), bold);
  pango_attr_list_unref(bold);
  gtk_box_pack_start(GTK_BOX(box), heading_label, FALSE, FALSE, 0);
  GtkWidget* text_label = plain_label(notice_cut(whole), kTextWidth);
  gtk_label_set_selectable(GTK_LABEL(text_label), TRUE);
  // "can-focus" as a property: gtk_widget_set_can_focus came with GTK 2.18,
  // after what Pidgin for Windows ships.
  g_object_set(text_label, "can-focus", FALSE,
               nullptr);  // selecting it selects nothing at the start
  gtk_box_pack_start(GTK_BOX(box), text_label, TRUE, TRUE, 0);

  GtkWidget* buttons = gtk_hbutton_box_new();
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  GtkWidget* close_button = gtk_button_new_from_stock(GTK_STOCK_CLOSE);
  g_object_set(close_button, "can-focus", FALSE, nullptr);  // no key presses it
  gtk_container_add(GTK_CONTAINER(buttons), close_button);
  gtk_box_pack_end(GTK_BOX(box), buttons, FALSE, FALSE, 0);

  g_signal_connect(close_button, "clicked", G_CALLBACK(on_close), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  open_.push_back(window);
  gtk_widget_show_all(window);
  return true;
}

void GtkDialogs::on_close(GtkWidget* button, void* data) {
  static_cast<GtkDialogs*>(data)->close(gtk_widget_get_toplevel(button));
}

// The window manager's close: the same as Close.
int GtkDialogs::on_delete(GtkWidget* window, GdkEvent*, void* data) {
  static_cast<GtkDialogs*>(data)->close(window);
  return TRUE;
}

void GtkDialogs::close(GtkWidget* window) {
  auto found = std::find(open_.begin(), open_.end(), window);
  if (found == open_.end()) return;
  open_.erase(found);
  gtk_widget_destroy(window);
  room_made();
}
