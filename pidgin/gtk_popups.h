#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "showing.h"

// Messages as popups of the plug-in's own in Pidgin (GTK 2): a small window
// at the bottom right of the work area for each, that takes no focus, with
// the heading in bold above the text, both set as plain text. They stack
// upwards as far as the work area has room (notice_layout.h, the rules of
// quipcatch's own notices on Windows); the rest are counted (showing.h). A
// click closes one, and each goes after its seconds; the stack closes up.
class GtkPopups : public Showing {
 public:
  // Each popup stays `seconds`.
  explicit GtkPopups(int seconds) : seconds_(seconds) {}
  // Closes every popup.
  ~GtkPopups() override;
  GtkPopups(const GtkPopups&) = delete;
  GtkPopups& operator=(const GtkPopups&) = delete;

 private:
  struct Popup {
    GtkPopups* owner;
    GtkWidget* window;
    int height;
    unsigned timer;
  };

  bool open(const std::string& heading, const std::string& text) override;
  // Takes `popup` away and closes the stack up.
  void close(Popup* popup);
  // Moves each popup to its place; false where the newest has none.
  bool restack();

  static int on_timeout(void* data);
  static int on_button_press(GtkWidget* window, GdkEventButton* event, void* data);
  static int on_expose(GtkWidget* window, GdkEventExpose* event, void* data);

  int seconds_;
  std::vector<Popup*> shown_;  // the oldest first, at the bottom
};
