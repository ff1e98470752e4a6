#include "desktop_notice.h"

#include "escape.h"
#include "stop_request.h"

void DesktopNotices::show(const std::string& title, const std::string& text) {
  catch_up();
  if (broken_) return;
  if (running_ >= kMostRunning || !launch(title, cut_shown_text(text, kLongestText))) ++missed_;
}

void DesktopNotices::catch_up() {
  collect();
  if (running_ < kMostRunning) tell_of_missed();
}

void DesktopNotices::finish() {
  int stops_asked = stop_requests();
  collect();
  tell_of_missed();
  while (!broken_ && stop_requests() == stops_asked && wait_while_shown()) {
    collect();
    tell_of_missed();
  }
}

void DesktopNotices::tell_of_missed() {
  if (broken_ || missed_ == 0) return;
  if (launch("quipcatch",
             std::to_string(missed_) + (missed_ == 1 ? " more message" : " more messages")))
    missed_ = 0;
}

void DesktopNotices::collect() {
  int finished = collect_finished();
  running_ -= finished;
  if (finished > 0) screen_full_ = false;
}

bool DesktopNotices::launch(const std::string& title, const std::string& text) {
  if (screen_full_) return false;
  switch (start(title, text)) {
    case Start::shown:
      ++running_;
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
