#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "showing.h"

// Messages as dialogs in Pidgin (GTK 2), laid out as Pidgin's own
// notification dialog (the heading in bold above the text, a Close button),
// but that never take the focus: the user typing in a conversation goes on
// typing there, and no key closes a text unread. The text is set as plain
// text, selectable, so that nothing in it is ever a link: a sender never
// puts a clickable address on the user's screen. A long text is cut as a
// notice's is (popup_text.h). At most kMostNoticesOpen
// (notice_layout.h) are open at once; the rest are counted (showing.h).
class GtkDialogs : public Showing {
 public:
  GtkDialogs() = default;
  // Closes every dialog.
  ~GtkDialogs() override;
  GtkDialogs(const GtkDialogs&) = delete;
  GtkDialogs& operator=(const GtkDialogs&) = delete;

 private:
  bool open(const std::string& heading, const std::string& whole, unsigned long number) override;
  static void on_close(GtkWidget* button, void* data);
  static int on_delete(GtkWidget* window, GdkEvent* event, void* data);
  void close(GtkWidget* window);

  std::vector<GtkWidget*> open_;  // the windows, the oldest first
};
