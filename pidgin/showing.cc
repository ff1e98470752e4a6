/*
 * Opens a notice for each message or adds it to one of two counts, one for quiet times and one for
 * lack of room. A failed open() sets full_, and only room_made() clears it. The end of quiet and
 * new room both lead to tell_of_missed(), which needs both flags clear.
 */
#include "showing.h"

#include "notice_layout.h"
#include "translation.h"

namespace {

std::string came_while_away(long count) {
  return counted_text(static_cast<unsigned long>(count), "%s text came while you were away",
                      "%s texts came while you were away");
}

std::string more_of_them(long count) {
  return counted_text(static_cast<unsigned long>(count), "%s more message", "%s more messages");
}

}  // namespace

void Showing::show(const ShownMessage& message, TextMode mode, unsigned long number) {
  if (quiet_) {
    while_quiet_.add(number);
    return;
  }
  if (full_) {
    missed_.add(number);
    return;
  }
  set_popup_text(shown_, message, mode);
  if (!open(shown_.heading, shown_.text, number)) {
    full_ = true;
    missed_.add(number);
  }
}

void Showing::keep_quiet(bool quiet) {
  quiet_ = quiet;
  if (!quiet_) tell_of_missed();
}

void Showing::room_made() {
  full_ = false;
  tell_of_missed();
}

void Showing::Counted::add(unsigned long number) {
  // Later numbers leave `first` alone: 7, 8 and 9 give a count of 3 and first 7.
  if (count++ == 0) first = number;
}

// What found no room came before what came while it kept quiet: it is told
// first.
void Showing::tell_of_missed() {
  if (quiet_ || full_) return;
  if (tell(missed_, more_of_them)) tell(while_quiet_, came_while_away);
}

bool Showing::tell(Counted& counted, std::string (*said)(long count)) {
  if (counted.count == 0) return true;
  Counted told = counted;
  counted = Counted();  // a notice that closes within open() makes room at once
  if (open("Quipcast", said(told.count), told.first)) return true;
  full_ = true;
  // Added, not assigned, to keep anything counted during open(); the older first number is put
  // back.
  counted.count += told.count;
  counted.first = told.first;
  return false;
}
