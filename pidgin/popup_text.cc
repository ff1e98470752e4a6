/*
 * Makes a message's heading and body, and shortens the body to what its display can take.
 * fitted_popup_text searches for the longest cut that passes both a byte limit and the caller's
 * measure; notice_cut runs the same search with the byte limit alone. The markup functions work on
 * finished text, apart from the cutting.
 */
#include "popup_text.h"

#include <glib.h>
#include <purple.h>

#include <algorithm>

#include "translation.h"

namespace {

// UTF-8 continuation bytes are 10xxxxxx, so a two-byte character counts once, at its first byte.
bool begins_character(char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }

}  // namespace

void set_popup_text(PopupText& shown, const ShownMessage& message, TextMode mode) {
  set_popup_heading(shown.heading, message);
  shown.text.clear();
  append_notice_text(shown.text, message.kept, mode);
}

void set_popup_heading(std::string& heading, const ShownMessage& message) {
  heading.assign(message.transport).append(" ").append(message.sender);
  if (message.mark != nullptr) heading.append(" (").append(message.mark).append(")");
}

std::string cut_popup_text(std::string_view whole, std::size_t beginning) {
  std::size_t lines = 0, characters = 0;
  for (std::size_t at = beginning; at < whole.size(); ++at) {
    // A line cut in its middle is not counted: "a\nb\nc" cut after 1 byte leaves 2 more lines.
    if (at == 0 || whole[at - 1] == '\n') ++lines;
    if (begins_character(whole[at])) ++characters;
  }
  std::string cut(whole.substr(0, beginning));
  cut.append(kCutMark).append(" ");
  return cut + (lines > 0 ? counted_text(lines, "%s more line", "%s more lines")
                          : counted_text(characters, "%s more character", "%s more characters"));
}

std::string fitted_popup_text(std::string_view whole, std::size_t most, const FitsMeasure& fits) {
  std::string all(whole);
  if (whole.size() <= most && fits(all)) return all;
  auto fitting = [&](std::size_t room) {
    std::string cut = cut_popup_text(whole, shown_beginning(whole, room));
    return cut.size() <= most && fits(cut);
  };
  // Halves the range between a room taken to fit and one taken not to, until they are neighbours.
  // Room 0 is never measured, so the mark alone comes back even where it fails the measure.
  std::size_t fits_room = 0, too_much = std::min(whole.size(), most);
  while (too_much - fits_room > 1) {
    std::size_t middle = fits_room + (too_much - fits_room) / 2;
    if (fitting(middle))
      fits_room = middle;
    else
      too_much = middle;
  }
  return cut_popup_text(whole, shown_beginning(whole, fits_room));
}

std::string notice_cut(std::string_view whole) {
  return fitted_popup_text(whole, kLongestNoticeText, [](const std::string&) { return true; });
}

bool reads_as_markup(std::string_view text) {
  for (char c : text) {
    if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '\n') return true;
  }
  return false;
}

std::string as_purple_markup(const std::string& text) {
  gchar* escaped = purple_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string markup;
  // Line breaks are replaced after the escaping, which would otherwise escape the inserted tags
  // too.
  for (const gchar* at = escaped; *at != '\0'; ++at) {
    if (*at == '\n')
      markup += "<br>";
    else
      markup += *at;
  }
  g_free(escaped);
  return markup;
}
