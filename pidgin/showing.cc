#include "showing.h"

#include "notice_layout.h"

void Showing::show(const ShownMessage& message, TextMode mode, unsigned long number) {
  if (full_) {
    count(number);
    return;
  }
  set_popup_text(shown_, message, mode);
  if (!open(shown_.heading, shown_.text, number)) {
    full_ = true;
    count(number);
  }
}

void Showing::room_made() {
  full_ = false;
  tell_of_missed();
}

void Showing::count(unsigned long number) {
  if (missed_++ == 0) first_missed_ = number;
}

void Showing::tell_of_missed() {
  if (missed_ == 0) return;
  long told = missed_;
  unsigned long first = first_missed_;
  missed_ = 0;  // a notice that closes within open() makes room at once
  if (!open("Quipcast", more_messages(told), first)) {
    full_ = true;
    missed_ += told;
    first_missed_ = first;
  }
}
