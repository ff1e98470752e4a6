#include "dialog_showing.h"

#include <purple.h>

#include "notice_layout.h"
#include "popup_text.h"

DialogShowing::~DialogShowing() {
  closing_ = true;
  purple_notify_close_with_handle(plugin_);
}

// The heading, the transport and the sender's address, holds nothing that
// markup would read, and goes as it is (Pidgin escapes it for the dialog's
// bold line itself); the text is escaped where it holds any.
bool DialogShowing::open(const std::string& heading, const std::string& whole, unsigned long) {
  if (open_ >= kMostNoticesOpen) return false;
  ++open_;
  std::string text = notice_cut(whole);
  std::string markup = reads_as_markup(text) ? as_purple_markup(text) : std::string();
  purple_notify_formatted(plugin_, "Quipcast", heading.c_str(), nullptr,
                          (markup.empty() ? text : markup).c_str(), on_closed, this);
  return true;
}

// Also called at once, within purple_notify_formatted, where the program
// shows nothing that stays.
void DialogShowing::on_closed(void* data) {
  auto* showing = static_cast<DialogShowing*>(data);
  --showing->open_;
  if (!showing->closing_) showing->room_made();
}
