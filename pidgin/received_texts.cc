#include "received_texts.h"

#include "popup_text.h"
#include "translation.h"

namespace {

// 1000 as "1,000", as a count reads best.
std::string with_commas(unsigned long number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

// Once the list is full, the oldest text's room is used again for the
// newest, so that a flood of short texts costs no new memory.
const ReceivedText& ReceivedTexts::add(const ShownMessage& message, TextMode mode) {
  ReceivedText text;
  if (texts_.size() >= kMostReceivedTexts) text = let_oldest_go();
  text.number = next_number_++;
  text.time.assign(message.time);
  set_popup_heading(text.heading, message);
  text.byte_count = message.byte_count;
  text.bytes.assign(message.kept);
  // A long text's room kept for a short one would hold memory the limit
  // does not count.
  if (text.bytes.capacity() > 2 * text.bytes.size() + 256) text.bytes.shrink_to_fit();
  text.mode = mode;
  bytes_ += text.bytes.size();
  texts_.push_back(std::move(text));
  while (bytes_ > kMostReceivedBytes && texts_.size() > 1) let_oldest_go();
  return texts_.back();
}

ReceivedText ReceivedTexts::let_oldest_go() {
  ReceivedText oldest = std::move(texts_.front());
  texts_.pop_front();
  bytes_ -= oldest.bytes.size();
  ++let_go_;
  return oldest;
}

const ReceivedText* ReceivedTexts::find(unsigned long number) const {
  if (texts_.empty() || number < texts_.front().number || number > texts_.back().number)
    return nullptr;
  return &texts_[number - texts_.front().number];  // numbered without a gap
}

std::string whole_text(const ReceivedText& text) { return notice_text(text.bytes, text.mode); }

std::string text_line(const ReceivedText& text) {
  std::string line = text.time + "  " + text.heading;
  if (text.bytes.size() < text.byte_count)
    line += " (the first " + std::to_string(text.bytes.size()) + " of " +
            std::to_string(text.byte_count) + " bytes)";
  return line;
}

std::string kept_said(const ReceivedTexts& texts) {
  std::size_t count = texts.texts().size();
  std::string said = printed(g_dngettext(GETTEXT_PACKAGE, "%s text kept", "%s texts kept", count),
                             with_commas(count).c_str());
  if (texts.let_go() > 0)
    said += printed(g_dngettext(GETTEXT_PACKAGE, ", %s older one let go", ", %s older ones let go",
                                texts.let_go()),
                    with_commas(texts.let_go()).c_str());
  return said;
}

std::string received_texts_markup(const ReceivedTexts& texts) {
  std::string markup;
  for (const ReceivedText& text : texts.texts()) {
    if (!markup.empty()) markup += "<br>";
    markup += "<b>" + as_purple_markup(text_line(text)) + "</b><br>";
    markup += as_purple_markup(whole_text(text)) + "<br>";
  }
  return markup;
}
