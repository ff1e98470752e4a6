/*
 * Builds the text of a shown message at the end of a caller's string, as one JSON object or one
 * plain line.
 */
#include "shown_message.h"

#include "escape.h"

void append_shown_message(std::string& out, const ShownMessage& message, bool json, TextMode text) {
  // Counted bytes beyond those kept mean a cut: 10 counted with 4 kept reads "10 bytes (cut to
  // 4)".
  bool cut = message.kept.size() < message.byte_count;
  if (json) {
    out.append("{\"time\":\"").append(message.time);
    out.append("\",\"transport\":\"").append(message.transport);
    // Time, transport, sender and mark go in unescaped, so they must hold no quote, backslash or
    // control character.
    out.append("\",\"sender\":\"").append(message.sender);
    out.append("\",\"bytes\":").append(std::to_string(message.byte_count));
    out.append(",\"cut\":").append(cut ? "true" : "false");
    out.append(",\"ended\":");
    if (message.mark)
      out.append("\"").append(message.mark).append("\"");
    else
      out.append("null");
    out.append(",\"text\":");
    append_json_string(out, message.kept, text);
    out.append(",\"base64\":\"");
    append_base64(out, message.kept);
    out.append("\"}\n");
    return;
  }
  out.append(message.time).append(" ").append(message.transport).append(" ");
  out.append(message.sender).append(" ").append(std::to_string(message.byte_count));
  out.append(" bytes");
  if (cut) out.append(" (cut to ").append(std::to_string(message.kept.size())).append(")");
  if (message.mark) out.append(" (").append(message.mark).append(")");
  out.append(": ");
  append_escaped_bytes(out, message.kept, text);
  out.append("\n");
}
