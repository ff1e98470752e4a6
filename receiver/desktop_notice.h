#pragma once

#include <string>

// Shows a message as a desktop notification, where the desktop offers one.
// Each platform has its own file: desktop_notice-posix.cc runs the
// notify-send command, without a shell; desktop_notice-win32.cc has none.
class DesktopNotices {
 public:
  // False where this system offers no notifications.
  static bool available();

  // Starts one notification. At most a few run at once; a message that comes
  // while they are all busy gets none. A failure to start is reported once
  // on standard error, and no further notification is tried.
  void show(const std::string& title, const std::string& text);

 private:
  void collect_finished();

  int running_ = 0;
  bool broken_ = false;
};
