#include "popup_text.h"

#include <glib.h>
#include <purple.h>

#include "notice_layout.h"

PopupText popup_text(const ShownMessage& message, TextMode mode) {
  PopupText shown;
  shown.heading = std::string(message.transport) + " " + std::string(message.sender);
  if (message.mark != nullptr) shown.heading += std::string(" (") + message.mark + ")";
  shown.text = cut_shown_text(notice_text(message.kept, mode), kLongestNoticeText);
  return shown;
}

std::string as_purple_markup(const std::string& text) {
  gchar* escaped = purple_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string markup;
  for (const gchar* at = escaped; *at != '\0'; ++at) {
    if (*at == '\n')
      markup += "<br>";
    else
      markup += *at;
  }
  g_free(escaped);
  return markup;
}
