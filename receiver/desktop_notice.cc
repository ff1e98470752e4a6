/*
 * Limits how many notifications start and counts the messages that get none. A message goes
 * through take_message() and, on true, show(), which launches it or records it as missed. Later
 * collect() calls free room, and tell_of_missed() then launches one notification for the backlog.
 */
#include "desktop_notice.h"

#include <cstdio>

#include "escape.h"
#include "notice_layout.h"
#include "stop_request.h"

bool DesktopNotices::take_message() {
  if (broken_) return false;
  // With nothing missed yet, true even without room, so that show() gets the text to keep in
  // waiting_.
  if (room(Clock::now()) || missed_ == 0) return true;
  ++missed_;
  return false;
}

void DesktopNotices::show(const std::string& title, const std::string& text) {
  std::string cut = cut_shown_text(text, kLongestNoticeText);
  if (room(Clock::now()) && launch(title, cut)) return;
  if (missed_ == 0) waiting_ = {title, cut};
  ++missed_;
}

void DesktopNotices::catch_up() {
  collect();
  if (room(Clock::now())) tell_of_missed();
}

void DesktopNotices::finish() {
  int stops_asked = stop_requests();
  collect();
  // Skips room(), so the running and per-second limits don't hold here; launch() still refuses
  // while screen_full_ is set.
  tell_of_missed();
  while (!broken_ && stop_requests() == stops_asked && wait_while_shown()) {
    collect();
    tell_of_missed();
  }
}

bool DesktopNotices::room(Clock::time_point now) const {
  return running_ < kMostRunning && !screen_full_ &&
         started_[next_start_] + std::chrono::seconds(1) <= now;
}

void DesktopNotices::tell_of_missed() {
  if (broken_ || missed_ == 0) return;
  bool told = missed_ == 1 ? launch(waiting_.title, waiting_.text)
                           : launch("quipcatch", more_messages(missed_));
  if (told) missed_ = 0;
}

void DesktopNotices::collect() {
  Finished finished = collect_finished();
  running_ -= finished.count;
  if (finished.count > 0) screen_full_ = false;
  // Any success ends the old streak: after 2 failures, a batch of 3 with failed_last 1 leaves 1,
  // not 3.
  if (finished.count > finished.failed_last) failed_in_a_row_ = 0;
  failed_in_a_row_ += finished.failed_last;
  if (failed_in_a_row_ >= kFailuresToGiveUp && !broken_) {
    broken_ = true;
    std::fprintf(stderr, "quipcatch: cannot show desktop notifications: %s, %d times in a row\n",
                 finished.failure.c_str(), failed_in_a_row_);
  }
}

bool DesktopNotices::launch(const std::string& title, const std::string& text) {
  if (screen_full_ || broken_) return false;
  switch (start(title, text)) {
    case Start::shown:
      ++running_;
      started_[next_start_] = Clock::now();
      // The slot after the newest start holds the oldest, which room() compares.
      next_start_ = (next_start_ + 1) % kMostStartsASecond;
      return true;
    case Start::no_room:
      screen_full_ = true;
      return false;
    case Start::failed:
      broken_ = true;
      return false;
  }
  return false;
}
