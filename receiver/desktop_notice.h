#pragma once

#include <chrono>
#include <string>

#include "notice_layout.h"

// Shows messages as desktop notifications, where the desktop offers them.
// The platform's own file (desktop_notice-posix.cc runs the notify-send
// command, without a shell; desktop_notice-win32.cc shows a small window of
// its own) starts one notification and tells which have finished; the rest
// is here.
//
// A notification costs only when it shows something: a message that gets
// none is only counted, and nothing of its notification is made, but for
// the first of those since the last was told of, which waits: where it is
// still the only one once there is room, it is shown itself rather than
// "1 more message" (under a steady stream, each room made would otherwise
// go to the one message that came since the last count).
class DesktopNotices {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether the caller is to make the notification of a message that
  // comes now and show() it. At most a few run at once, no more than the
  // screen holds, and no more than a few start in any one second; a
  // message that comes while there is no room gets none, but is counted,
  // and once there is room one notification tells of them ("N more
  // messages"), or shows the one that waits where it is the only one. False
  // for every message once notifications cannot be shown.
  bool take_message();

  // Starts the notification of the message taken, or keeps it waiting:
  // `text`, shown text (escape.h), cut to a length a notification can show.
  // A notifier that cannot start, or whose runs keep failing, is reported
  // once on standard error, and no further notification is tried.
  void show(const std::string& title, const std::string& text);

  // Takes the finished notifications out, and tells of the messages that
  // got none if there is room now. Called at every wake-up, so that the
  // last of a flood is told of too.
  void catch_up();

  // At the end of the run: tells of the messages that got no notification
  // without waiting for the last few to finish, or for the second. Where
  // the notices are quipcatch's own windows, which would go with it, waits
  // until the last has had its time, telling of them once the screen has
  // room if it had none; a stop asked for meanwhile ends the wait at once.
  void finish();

 private:
  static constexpr int kMostRunning = kMostNoticesOpen;
  static constexpr int kMostStartsASecond = 4;
  static constexpr int kFailuresToGiveUp = 3;  // runs that failed, one after another

  // What became of a notification asked for.
  enum class Start { shown, no_room, failed };
  // The notifications that finished since last asked.
  struct Finished {
    int count = 0;
    int failed_last = 0;  // of them, the failed ones after the last that did not fail
    std::string failure;  // how the last failed one failed: "exited with status 1"
  };

  // Whether one more may start now, by the number running and the second.
  bool room(Clock::time_point now) const;
  // Counts out the ones that finished; the room they had is room again.
  void collect();
  // Starts one; false where there is no room (or it failed). Once the
  // screen had none, no other is tried until one finishes: a flood would
  // otherwise make and measure a window for each message.
  bool launch(const std::string& title, const std::string& text);
  // One notification of how many got none, if any did and there is room:
  // the one that waits, where it is the only one.
  void tell_of_missed();
  // Platform: starts one, of text already cut; no room where the screen
  // holds no more of them; failed (reported) where it cannot.
  Start start(const std::string& title, const std::string& text);
  // Platform: the running ones that have finished since last asked.
  Finished collect_finished();
  // Platform: where the notices are quipcatch's own and some still show,
  // waits a moment for them, answering the window system, and says true;
  // false at once otherwise.
  bool wait_while_shown();

  // A notification to start later.
  struct LaterNotice {
    std::string title, text;
  };

  int running_ = 0;
  long missed_ = 0;
  LaterNotice waiting_;  // the first of the missed_, where there are any
  bool screen_full_ = false;
  bool broken_ = false;
  int failed_in_a_row_ = 0;
  // When the last kMostStartsASecond started, the oldest at next_start_.
  Clock::time_point started_[kMostStartsASecond] = {
      Clock::time_point::min(), Clock::time_point::min(), Clock::time_point::min(),
      Clock::time_point::min()};
  int next_start_ = 0;
};
