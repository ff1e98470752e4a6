#pragma once

#include <string>

#include "showing.h"

// Messages as libpurple's formatted notifications (purple_notify_formatted):
// Pidgin's notification dialog, Finch's window, or whatever the program's
// own user interface makes of them. At most kMostNoticesOpen are open at
// once (notice_layout.h); the rest are counted (showing.h). Each holds what
// a notice holds of its text (kLongestNoticeText), marked where cut.
class DialogShowing : public Showing {
 public:
  // Notifications on behalf of `plugin`.
  explicit DialogShowing(void* plugin) : plugin_(plugin) {}
  // Closes those still open.
  ~DialogShowing() override;
  DialogShowing(const DialogShowing&) = delete;
  DialogShowing& operator=(const DialogShowing&) = delete;

 private:
  bool open(const std::string& heading, const std::string& text, unsigned long number) override;
  static void on_closed(void* data);

  void* plugin_;
  int open_ = 0;
  bool closing_ = false;
};
