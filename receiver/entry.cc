/*
 * Formats an entry as one line, JSON or plain, and gives the local time that can stamp it. In JSON
 * only the kept bytes are encoded; time, transport, sender and mark go in as they are, so they
 * must need no escaping.
 */
#include "entry.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "escape.h"

std::string local_time_now() {
  using namespace std::chrono;
  // Both parts of the text come from this one reading, so that the second cannot turn over between
  // them.
  system_clock::time_point now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  auto milliseconds =
      duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char text[40];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S",
                                     std::localtime(&seconds));
  // Overwrites strftime's closing null, which its length leaves out; 7 ms gives ".007".
  std::snprintf(text + length, sizeof text - length, ".%03d",
                static_cast<int>(milliseconds));
  return text;
}

std::string format_entry(const Entry& entry, bool json, TextMode text) {
  // With 4096 kept of 5000 bytes, the plain line says "5000 bytes (cut to 4096)".
  bool cut = entry.kept.size() < entry.byte_count;
  std::string line;
  if (json) {
    line = "{\"time\":\"" + entry.time + "\",\"transport\":\"" + entry.transport +
           "\",\"sender\":\"" + entry.sender +
           "\",\"bytes\":" + std::to_string(entry.byte_count) +
           ",\"cut\":" + (cut ? "true" : "false") + ",\"ended\":" +
           (entry.mark ? "\"" + std::string(entry.mark) + "\"" : "null") +
           ",\"text\":" + json_string(entry.kept) +
           ",\"base64\":\"" + base64(entry.kept) + "\"}";
  } else {
    line = entry.time + " " + entry.transport + " " + entry.sender + " " +
           std::to_string(entry.byte_count) + " bytes";
    if (cut) line += " (cut to " + std::to_string(entry.kept.size()) + ")";
    if (entry.mark) line += std::string(" (") + entry.mark + ")";
    line += ": " + escape_bytes(entry.kept, text);
  }
  return line + "\n";
}
