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
// Each notice stands for a text of the received texts (received_texts.h),
// by its number: its own, or for "N more messages" the first of those.
class Showing {
 public:
  virtual ~Showing() = default;

  // Shows `message`, the received text `number`, as its popup text
  // (popup_text.h) in `mode`, or counts it.
  void show(const ShownMessage& message, TextMode mode, unsigned long number);

 protected:
  // A notice went: there may be room for what was counted.
  void room_made();

 private:
  // Opens one notice of `text` whole (each kind cuts it to what it holds);
  // false where there is no room for it.
  virtual bool open(const std::string& heading, const std::string& text, unsigned long number) = 0;
  void count(unsigned long number);
  void tell_of_missed();

  long missed_ = 0;
  unsigned long first_missed_ = 0;
  bool full_ = false;
  PopupText shown_;  // the last message's, its room used again
};
