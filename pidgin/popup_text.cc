/*
 * Turns a received message into a heading and a bounded plain text, and such text into HTML for
 * notifications that read it.
 */
#include "popup_text.h"

#include <glib.h>
#include <purple.h>

#include "notice_layout.h"

void set_popup_text(PopupText& shown, const ShownMessage& message, TextMode mode) {
  shown.heading.assign(message.transport).append(" ").append(message.sender);
  if (message.mark != nullptr) shown.heading.append(" (").append(message.mark).append(")");
  shown.text.clear();
  append_notice_text(shown.text, message.kept, mode);
  if (shown.text.size() > kLongestNoticeText)
    shown.text = cut_shown_text(shown.text, kLongestNoticeText);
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
  // Escaping leaves line breaks as they are, so they are replaced after it; a break tag put in
  // before would itself be escaped.
  for (const gchar* at = escaped; *at != '\0'; ++at) {
    if (*at == '\n')
      markup += "<br>";
    else
      markup += *at;
  }
  g_free(escaped);
  return markup;
}
