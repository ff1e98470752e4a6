#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "escape.h"
#include "shown_message.h"

// The texts the plug-in received, each kept whole (as much of it as the
// receiver keeps of a message, its first 64 KiB by default), so that what a
// popup cut short, or a flood only counted, can still be read: the newest
// kMostReceivedTexts of them, and of those only as many of the newest as
// hold kMostReceivedBytes in all, so that a sender of long texts cannot make
// Pidgin hold more. Older ones are let go, and counted. Nothing here draws:
// Pidgin's window of them is received_texts_window.h, every other program
// gets them as one of libpurple's formatted notifications
// (received_texts_markup).

inline constexpr std::size_t kMostReceivedTexts = 1000;
inline constexpr std::size_t kMostReceivedBytes = 8 << 20;

// One text as it came: its bytes, read in the text mode of its arrival.
struct ReceivedText {
  unsigned long number;  // from 1, in the order they came
  std::string time;      // local time, as quipcatch writes it
  std::string heading;   // transport and sender, as its popup's (popup_text.h)
  std::size_t byte_count;
  std::string bytes;  // the first byte_count, or fewer where the receiver kept fewer
  TextMode mode;
};

class ReceivedTexts {
 public:
  // Keeps `message`, letting the oldest go where the limits say; returns
  // the text as kept.
  const ReceivedText& add(const ShownMessage& message, TextMode mode);

  // The oldest first.
  const std::deque<ReceivedText>& texts() const { return texts_; }
  // How many older texts were let go, ever.
  unsigned long let_go() const { return let_go_; }
  // The text of `number`, or nullptr where it was let go (or never came).
  const ReceivedText* find(unsigned long number) const;
  // The number the next text will have.
  unsigned long next_number() const { return next_number_; }

 private:
  // Takes the oldest text out of the list, and counts it.
  ReceivedText let_oldest_go();

  std::deque<ReceivedText> texts_;
  std::size_t bytes_ = 0;
  unsigned long let_go_ = 0;
  unsigned long next_number_ = 1;
};

// The text whole, as its popup reads it (escape.h's notice_text), in UTF-8.
std::string whole_text(const ReceivedText& text);

// The line above a text: "TIME  HEADING", and where the receiver kept only
// the beginning of a longer message, how much: "(the first 65536 of 70000
// bytes)".
std::string text_line(const ReceivedText& text);

// What the list holds: "3 texts kept", "1,000 texts kept, 24 older ones let
// go".
std::string kept_said(const ReceivedTexts& texts);

// The list as libpurple's formatted notifications take it (HTML): each text
// its line in bold, then the text, all escaped; the oldest first.
std::string received_texts_markup(const ReceivedTexts& texts);
