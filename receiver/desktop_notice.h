#pragma once

#include <string>

// Shows messages as desktop notifications, where the desktop offers them.
// The platform's own file (desktop_notice-posix.cc runs the notify-send
// command, without a shell; desktop_notice-win32.cc shows a small window of
// its own) starts one notification and tells which have finished; the rest
// is here.
class DesktopNotices {
 public:
  // Starts one notification of `text`, shown text (escape.h), cut to a
  // length a notification can show. At most a few run at once, and no more
  // than the screen holds; the messages that come while there is no room
  // get none, but are counted, and one notification ("N more messages")
  // tells of them once there is room. A failure to start is reported once
  // on standard error, and no further notification is tried.
  void show(const std::string& title, const std::string& text);

  // Tells of the messages that got no notification, if there is room now.
  // Called now and then, so that the last of a flood is told of too.
  void catch_up();

  // At the end of the run: tells of the messages that got no notification
  // without waiting for the last few to finish. Where the notices are
  // quipcatch's own windows, which would go with it, waits until the last
  // has had its time, telling of them once the screen has room if it had
  // none; a stop asked for meanwhile ends the wait at once.
  void finish();

 private:
  static constexpr int kMostRunning = 4;
  static constexpr std::size_t kLongestText = 400;  // bytes of shown text

  // What became of a notification asked for.
  enum class Start { shown, no_room, failed };

  // Counts out the ones that finished; the room they had is room again.
  void collect();
  // Starts one; false where there is no room (or it failed). Once the
  // screen had none, no other is tried until one finishes: a flood would
  // otherwise make and measure a window for each message.
  bool launch(const std::string& title, const std::string& text);
  // One notification of how many got none, if any did and there is room.
  void tell_of_missed();
  // Platform: starts one, of text already cut; no room where the screen
  // holds no more of them; failed (reported) where it cannot.
  Start start(const std::string& title, const std::string& text);
  // Platform: how many of the running ones have finished since last asked.
  int collect_finished();
  // Platform: where the notices are quipcatch's own and some still show,
  // waits a moment for them, answering the window system, and says true;
  // false at once otherwise.
  bool wait_while_shown();

  int running_ = 0;
  long missed_ = 0;
  bool screen_full_ = false;
  bool broken_ = false;
};
