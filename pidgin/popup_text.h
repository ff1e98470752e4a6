#pragma once

#include <string>
#include <string_view>

#include "escape.h"
#include "shown_message.h"

// What the plug-in shows of one message: a heading (the transport and the
// sender, and how a TCP part ended where it did: "tcp 127.0.0.1:37603
// (continuing)") and the text as quipcatch's notices show it (escape.h's
// notice_text: controls, bidirectional controls and invalid bytes escaped,
// lines as lines, a tab as spaces), cut to what a notice holds and marked
// where cut. Both are plain text, in UTF-8.
struct PopupText {
  std::string heading;
  std::string text;
};

// Makes `shown` the popup text of `message`, in the room it already has, so
// that a run of messages costs no new memory.
void set_popup_text(PopupText& shown, const ShownMessage& message, TextMode mode);

// Whether `text` holds a character that markup would read (& < > " ' or a
// line break): most texts hold none, and go to libpurple as they are.
bool reads_as_markup(std::string_view text);

// `text` for libpurple's formatted notifications, which take HTML: every
// character that markup would read escaped (purple_markup_escape_text), and
// each line break a <br>.
std::string as_purple_markup(const std::string& text);
