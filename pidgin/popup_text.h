#pragma once

#include <string>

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

PopupText popup_text(const ShownMessage& message, TextMode mode);

// `text` for libpurple's formatted notifications, which take HTML: every
// character that markup would read escaped (purple_markup_escape_text), and
// each line break a <br>.
std::string as_purple_markup(const std::string& text);
