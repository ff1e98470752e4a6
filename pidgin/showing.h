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
class Showing {
 public:
  virtual ~Showing() = default;

  // Shows `message` as its popup text (popup_text.h) in `mode`, or counts it.
  void show(const ShownMessage& message, TextMode mode);

 protected:
  // A notice went: there may be room for what was counted.
  void room_made();

 private:
  // Opens one notice; false where there is no room for it.
  virtual bool open(const std::string& heading, const std::string& text) = 0;
  void tell_of_missed();

  long missed_ = 0;
  bool full_ = false;
  PopupText shown_;  // the last message's, its room used again
};
