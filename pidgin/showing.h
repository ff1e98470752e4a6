#pragma once

#include <string>

#include "escape.h"
#include "popup_text.h"
#include "shown_message.h"

// How the plug-in shows its messages, whatever shows them (popups of its
// own in Pidgin, libpurple's notifications elsewhere): each message at once
// where there is room, else only counted, and once there is room again one
// notice of how many got none ("N more messages", as quipcatch's notices
// say it). Once there was no room, nothing is tried until some is made: a
// flood costs a count a message, not a window, nor the text of one.
//
// While the user is away or busy (while_away.h) it may keep quiet: each
// message is only counted, and once it no longer keeps quiet one notice says
// how many came ("3 texts came while you were away").
//
// Each notice stands for a text of the received texts (received_texts.h),
// by its number: its own, or for "N more messages" the first of those.
class Showing {
 public:
  virtual ~Showing() = default;

  // Shows `message`, the received text `number`, as its popup text
  // (popup_text.h) in `mode`, or counts it.
  void show(const ShownMessage& message, TextMode mode, unsigned long number);

  // Keeps quiet from now on, or no longer.
  void keep_quiet(bool quiet);

 protected:
  // A notice went: there may be room for what was counted.
  void room_made();

 private:
  // Opens one notice of `text` whole (each kind cuts it to what it holds);
  // false where there is no room for it.
  virtual bool open(const std::string& heading, const std::string& text, unsigned long number) = 0;
  // A count of texts, and the first of them.
  struct Counted {
    long count = 0;
    unsigned long first = 0;
    void add(unsigned long number);
  };
  void tell_of_missed();
  // Opens the notice of `counted`, which `said` makes of its count; false,
  // the count kept, where there was no room for it.
  bool tell(Counted& counted, std::string (*said)(long count));

  Counted missed_;       // while there was no room
  Counted while_quiet_;  // while it kept quiet
  bool full_ = false;
  bool quiet_ = false;
  PopupText shown_;  // the last message's, its room used again
};
