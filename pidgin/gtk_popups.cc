#include "gtk_popups.h"

#include <algorithm>

#include "notice_layout.h"
#include "popup_text.h"
#include "work_area.h"

GtkWidget* plain_label(const std::string& text, int width) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_text(GTK_LABEL(label), text.c_str());  // plain text, never markup
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_misc_set_alignment(GTK_MISC(label), 0, 0);
  gtk_widget_set_size_request(label, width, -1);
  return label;
}

namespace {

int screen_dpi(GdkScreen* screen) {
  double dpi = gdk_screen_get_resolution(screen);
  // A resolution that isn't set comes back negative, so 96 stands in; otherwise adding 0.5 rounds
  // to nearest, 95.6 giving 96.
  return dpi > 0 ? static_cast<int>(dpi + 0.5) : 96;
}

// How high `text` is in the label's font, its lines broken within `width`
// as the label breaks them.
int text_height(GtkWidget* label, const std::string& text, int width) {
  PangoLayout* layout = gtk_widget_create_pango_layout(label, text.c_str());
  // Pango measures in units of 1/PANGO_SCALE pixel. Width and wrap mode must match those set in
  // add_label, or the measured height would differ from the shown one.
  pango_layout_set_width(layout, width * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  int shown_width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &shown_width, &height);
  g_object_unref(layout);
  return height;
}

GtkWidget* add_label(GtkWidget* box, const std::string& text, int width) {
  GtkWidget* label = plain_label(text, width);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  return label;
}

void make_bold(GtkWidget* label) {
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  gtk_label_set_attributes(GTK_LABEL(label), attributes);
  pango_attr_list_unref(attributes);
}

// A window named as a tooltip (for its colours) is one to the screen
// readers too, and GTK's accessibility leaves tooltips out of the
// application's windows: each popup is a notification there instead, which
// a screen reader reads out as it shows (ATK's role from 2.1 on, asked for
// by name, so that an older ATK gives a plain window). Before it shows: the
// role decides whether the window is listed.
void be_a_notification_to_screen_readers(GtkWidget* window) {
  AtkRole role = atk_role_for_name("notification");
  atk_object_set_role(gtk_widget_get_accessible(window),
                      role != ATK_ROLE_INVALID ? role : ATK_ROLE_WINDOW);
}

int requested_height(GtkWidget* widget) {
  GtkRequisition requisition;
  gtk_widget_size_request(widget, &requisition);
  return requisition.height;
}

}  // namespace

GtkPopups::~GtkPopups() {
  for (Popup* popup : shown_) {
    // A timer left running would call on_timeout with a freed popup.
    if (popup->timer != 0) g_source_remove(popup->timer);
    gtk_widget_destroy(popup->window);
    delete popup;
  }
}

bool GtkPopups::open(const std::string& heading, const std::string& text, unsigned long number) {
  GdkScreen* screen = gdk_screen_get_default();
  ScreenRect area = work_area(screen);
  int dpi = screen_dpi(screen);
  NoticeSizes sizes = notice_sizes(dpi, area, 0);
  int label_width = std::max(1, sizes.width - 2 * sizes.padding);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_widget_set_name(window, "gtk-tooltips");  // the theme's tooltip colours
  gtk_widget_set_app_paintable(window, TRUE);
  gtk_container_set_border_width(GTK_CONTAINER(window), static_cast<guint>(sizes.padding));
  GtkWidget* box = gtk_vbox_new(FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkWidget* heading_label = add_label(box, heading, label_width);
  make_bold(heading_label);
  GtkWidget* text_label = add_label(box, "", label_width);
  sizes = notice_sizes(dpi, area, requested_height(heading_label));
  std::string shown =
      fitted_popup_text(text, kLongestNoticeText, [&](const std::string& candidate) {
        return text_height(text_label, candidate, label_width) <= sizes.most_text_height;
      });
  gtk_label_set_text(GTK_LABEL(text_label), shown.c_str());
  gtk_widget_show_all(box);  // a box asks room only for what shows
  // The window's name is what it shows, for whoever reads windows (a test,
  // a screen reader's list).
  gtk_window_set_title(GTK_WINDOW(window), (heading + "\n" + shown).c_str());
  be_a_notification_to_screen_readers(window);

  auto* popup = new Popup{this, window, requested_height(window), 0, number};
  shown_.push_back(popup);
  if (!restack()) {
    shown_.pop_back();
    gtk_widget_destroy(window);
    delete popup;
    return false;
  }
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window, "button-press-event", G_CALLBACK(on_button_press), popup);
  g_signal_connect(window, "expose-event", G_CALLBACK(on_expose), popup);
  popup->timer = g_timeout_add_seconds(static_cast<guint>(seconds_), on_timeout, popup);
  gtk_widget_show_all(window);
  return true;
}

bool GtkPopups::restack() {
  if (shown_.empty()) return true;
  GdkScreen* screen = gdk_screen_get_default();
  ScreenRect area = work_area(screen);
  std::vector<int> heights;
  for (const Popup* popup : shown_) heights.push_back(popup->height);
  std::vector<ScreenRect> places =
      stack_notices(area, notice_sizes(screen_dpi(screen), area, 0), heights);
  for (std::size_t i = 0; i < places.size(); ++i) {
    ScreenRect place = placed_in_corner(places[i], area, corner_);
    gtk_window_move(GTK_WINDOW(shown_[i]->window), place.left, place.top);
    gtk_widget_set_size_request(shown_[i]->window, place.width(), place.height());
  }
  return places.size() == shown_.size();
}

void GtkPopups::set_corner(Corner corner) {
  corner_ = corner;
  restack();
}

void GtkPopups::close(Popup* popup) {
  // Zero here means on_timeout is the caller and its source is already ending.
  if (popup->timer != 0) g_source_remove(popup->timer);
  gtk_widget_destroy(popup->window);
  shown_.erase(std::find(shown_.begin(), shown_.end(), popup));
  delete popup;
  restack();
  // Last, when the list no longer holds the popup and the others have moved up, so a popup opened
  // from here finds a consistent stack.
  room_made();
}

int GtkPopups::on_timeout(void* data) {
  auto* popup = static_cast<Popup*>(data);
  popup->timer = 0;  // this source ends as it returns
  popup->owner->close(popup);
  return FALSE;
}

int GtkPopups::on_button_press(GtkWidget*, GdkEventButton*, void* data) {
  auto* popup = static_cast<Popup*>(data);
  GtkPopups* owner = popup->owner;
  unsigned long number = popup->number;
  owner->close(popup);
  if (owner->clicked_) owner->clicked_(number);
  return TRUE;
}

// A tooltip's background and frame, in the theme's colours.
int GtkPopups::on_expose(GtkWidget* window, GdkEventExpose*, void*) {
  // The field itself: gtk_widget_get_allocation came with GTK 2.18, after
  // what Pidgin for Windows ships.
  const GtkAllocation& allocation = window->allocation;
  gtk_paint_flat_box(gtk_widget_get_style(window), gtk_widget_get_window(window), GTK_STATE_NORMAL,
                     GTK_SHADOW_OUT, nullptr, window, "tooltip", 0, 0, allocation.width,
                     allocation.height);
  return FALSE;
}
