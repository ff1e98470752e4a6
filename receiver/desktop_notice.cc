#include "desktop_notice.h"

#include "escape.h"
#include "stop_request.h"

void DesktopNotices::show(const std::string& title, const std::string& text) {
  catch_up();
  if (broken_) return;
  if (running_ >= kMostRunning || !launch(title, cut_shown_text(text, kLongestText))) ++missed_;
}

void DesktopNotices::catch_up() {
  running_ -= collect_finished();
  if (running_ < kMostRunning) tell_of_missed();
}

void DesktopNotices::finish() {
  int stops_asked = stop_requests();
  running_ -= collect_finished();
  tell_of_missed();
  while (!broken_ && stop_requests() == stops_asked && wait_while_shown()) {
    running_ -= collect_finished();
    tell_of_missed();
  }
}

void DesktopNotices::tell_of_missed() {
  if (broken_ || missed_ == 0) return;
  if (launch("quipcatch",
             std::to_string(missed_) + (missed_ == 1 ? " more message" : " more messages")))
    missed_ = 0;
}

bool DesktopNotices::launch(const std::string& title, const std::string& text) {
  switch (start(title, text)) {
    case Start::shown:
      ++running_;
      return true;
    case Start::no_room:
      return false;
    case Start::failed:
      broken_ = true;
      return false;
  }
  return false;
}
