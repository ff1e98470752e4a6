#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "escape.h"
#include "notice_layout.h"
#include "shown_message.h"

// What the plug-in shows of one message: a heading (the transport and the
// sender, and how a TCP part ended where it did: "tcp 127.0.0.1:37603
// (continuing)") and the text as quipcatch's notices show it (escape.h's
// notice_text: controls, bidirectional controls, invisible format characters
// and invalid bytes escaped, lines as lines, a tab as spaces), whole; a popup
// shows what fits of it (fitted_popup_text). Both are plain text, in UTF-8.
struct PopupText {
  std::string heading;
  std::string text;
};

// Makes `shown` the popup text of `message`, in the room it already has, so
// that a run of messages costs no new memory.
void set_popup_text(PopupText& shown, const ShownMessage& message, TextMode mode);

// Makes `heading` the heading alone, in the room it already has.
void set_popup_heading(std::string& heading, const ShownMessage& message);

// `whole` cut after its first `beginning` bytes (a shown_beginning of it),
// and marked with how much of it is not shown: "… 78 more lines" where
// lines begin in the rest, else "… 120 more characters".
std::string cut_popup_text(std::string_view whole, std::size_t beginning);

// What a popup shows of `whole`: all of it where it is at most `most` bytes
// and `fits`, else its longest cut (cut_popup_text) that does, the mark
// included; the mark alone where no beginning fits.
std::string fitted_popup_text(std::string_view whole, std::size_t most, const FitsMeasure& fits);

// What a notice that cannot measure its text (libpurple's, the desktop's)
// shows of `whole`: at most kLongestNoticeText bytes of it, cut as above.
std::string notice_cut(std::string_view whole);

// Whether `text` holds a character that markup would read (& < > " ' or a
// line break): most texts hold none, and go to libpurple as they are.
bool reads_as_markup(std::string_view text);

// `text` for libpurple's formatted notifications, which take HTML: every
// character that markup would read escaped (purple_markup_escape_text), and
// each line break a <br>.
std::string as_purple_markup(const std::string& text);
