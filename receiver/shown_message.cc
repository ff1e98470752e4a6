#include "shown_message.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "escape.h"

namespace {

// Seconds east of UTC, from the local and the UTC reading of one moment
// (strftime's %z gives a zone's name on Windows, not its offset).
long utc_offset(const std::tm& local, const std::tm& utc) {
  long days = local.tm_yday - utc.tm_yday;
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  return ((days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min) * 60 +
         local.tm_sec - utc.tm_sec;
}

}  // namespace

std::string local_time_now() {
  using namespace std::chrono;
  system_clock::time_point now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  auto milliseconds =
      duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local = *std::localtime(&seconds);
  std::tm utc = *std::gmtime(&seconds);
  long offset_minutes = utc_offset(local, utc) / 60;
  char text[48];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::snprintf(text + length, sizeof text - length, ".%03d%c%02ld:%02ld",
                static_cast<int>(milliseconds), offset_minutes < 0 ? '-' : '+',
                std::labs(offset_minutes) / 60, std::labs(offset_minutes) % 60);
  return text;
}

std::string format_shown_message(const ShownMessage& message, bool json, TextMode text) {
  bool cut = message.kept.size() < message.byte_count;
  std::string line;
  if (json) {
    line =
        "{\"time\":\"" + message.time + "\",\"transport\":\"" + message.transport +
        "\",\"sender\":\"" + message.sender + "\",\"bytes\":" + std::to_string(message.byte_count) +
        ",\"cut\":" + (cut ? "true" : "false") +
        ",\"ended\":" + (message.mark ? "\"" + std::string(message.mark) + "\"" : "null") +
        ",\"text\":" + json_string(message.kept) + ",\"base64\":\"" + base64(message.kept) + "\"}";
  } else {
    line = message.time + " " + message.transport + " " + message.sender + " " +
           std::to_string(message.byte_count) + " bytes";
    if (cut) line += " (cut to " + std::to_string(message.kept.size()) + ")";
    if (message.mark) line += std::string(" (") + message.mark + ")";
    line += ": " + escape_bytes(message.kept, text);
  }
  return line + "\n";
}
