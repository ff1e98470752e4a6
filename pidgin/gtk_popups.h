#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "popup_corner.h"
#include "showing.h"

// Messages as popups of the plug-in's own in Pidgin (GTK 2): a small window
// in a corner of the work area for each (popup_corner.h), that takes no
// focus, with the heading in bold above the text, both set as plain text.
// They stack away from the corner as far as the work area has room
// (notice_layout.h, the rules of
// quipcatch's own notices on Windows); the rest are counted (showing.h). A
// text too long for its popup is cut, and the popup says how much of it is
// not shown (popup_text.h). A click closes one and is told on with the
// number of its text, and each goes after its seconds; the stack closes up.
// A label of `text` set as plain text, never read as markup, its lines
// broken within `width` pixels: the popups' and the dialogs' own.
GtkWidget* plain_label(const std::string& text, int width);

class GtkPopups : public Showing {
 public:
  using Clicked = std::function<void(unsigned long number)>;
  // Each popup stays `seconds`, stacked from `corner`; `clicked` hears of
  // each click.
  GtkPopups(int seconds, Corner corner, Clicked clicked)
      : seconds_(seconds), corner_(corner), clicked_(std::move(clicked)) {}
  // Closes every popup.
  ~GtkPopups() override;
  // The popups to come stay `seconds`; those showing keep theirs.
  void set_seconds(int seconds) { seconds_ = seconds; }
  // The popups showing move to `corner`, and those to come go there.
  void set_corner(Corner corner);
  GtkPopups(const GtkPopups&) = delete;
  GtkPopups& operator=(const GtkPopups&) = delete;

 private:
  struct Popup {
    GtkPopups* owner;
    GtkWidget* window;
    int height;
    unsigned timer;
    unsigned long number;  // of its text
  };

  bool open(const std::string& heading, const std::string& text, unsigned long number) override;
  // Takes `popup` away and closes the stack up.
  void close(Popup* popup);
  // Moves each popup to its place; false where the newest has none.
  bool restack();

  static int on_timeout(void* data);
  static int on_button_press(GtkWidget* window, GdkEventButton* event, void* data);
  static int on_expose(GtkWidget* window, GdkEventExpose* event, void* data);

  int seconds_;
  Corner corner_;
  Clicked clicked_;
  std::vector<Popup*> shown_;  // the oldest first, nearest the corner
};
