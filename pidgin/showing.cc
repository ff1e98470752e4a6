/*
 * Passes messages to open() until it refuses one, then counts until room_made().
 */
#include "showing.h"

#include "notice_layout.h"

void Showing::show(const ShownMessage& message, TextMode mode) {
  if (full_) {
    ++missed_;
    return;
  }
  set_popup_text(shown_, message, mode);
  if (!open(shown_.heading, shown_.text)) {
    full_ = true;
    ++missed_;
  }
}

void Showing::room_made() {
  full_ = false;
  tell_of_missed();
}

void Showing::tell_of_missed() {
  if (missed_ == 0) return;
  long told = missed_;
  missed_ = 0;
  if (!open("Quipcast", more_messages(told))) {
    full_ = true;
    // A refused notice puts its number back: 5 missed stay 5 for the next try.
    missed_ += told;
  }
}
