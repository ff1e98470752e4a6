#pragma once

#include <cstddef>
#include <string>

#include "escape.h"

// One message, or one part of a TCP message, as it is shown.
struct ShownMessage {
  std::string time;        // local time, to the millisecond
  const char* transport;   // "udp" or "tcp"
  std::string sender;      // address:port, [address]:port for IPv6
  std::size_t byte_count;  // bytes the message (or this part) had
  std::string kept;        // its first bytes, up to the limit
  const char* mark;        // nullptr for a datagram or a TCP message its
                           // sender closed; "continuing" for a part whose
                           // connection stays open; else how the connection
                           // was ended: "idle", "reset" or "stopped"
};

// The local time, in ISO 8601 with milliseconds and the offset from UTC,
// so that logs from two machines line up: "2026-12-22T11:23:31.963+01:00".
std::string local_time_now();

// One line, with the line feed: text with the bytes escaped, or JSON.
std::string format_shown_message(const ShownMessage& message, bool json, TextMode text);
