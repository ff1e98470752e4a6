#pragma once

#include <cstddef>
#include <string>

// One message as it is shown.
struct Entry {
  std::string time;       // local time, to the millisecond
  const char* transport;  // "udp" or "tcp"
  std::string sender;     // address:port
  std::size_t byte_count; // bytes the message had
  std::string kept;       // its first bytes, up to the limit
  const char* ending;     // how a TCP message ended if not by the sender
                          // closing: "idle" or "reset"; else nullptr
};

std::string local_time_now();

// One line, with the line feed: text with the bytes escaped, or JSON.
std::string format_entry(const Entry& entry, bool json);
