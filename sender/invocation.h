#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "default_port.h"

enum class Transport { Datagram, Stream };
enum class SendMode { SingleText, LineRelay };

// What one run is asked to do. The texts point into the argument vector,
// which lives as long as the process.
struct SendRequest {
  Transport transport = Transport::Datagram;
  const char* host = "127.0.0.1";
  std::int32_t port = kDefaultPort;
  bool port_past_range = false;  // its digits made a number past 65535
  SendMode mode = SendMode::SingleText;
  std::string_view prefix;              // LineRelay only
  std::vector<std::string_view> words;  // SingleText only
};

// Reads the options -T, -H host, -P port (each tried once, in that order, at
// the front) and then the mode; whatever is not an option is message text.
// Never fails.
SendRequest parse_invocation(int count, const char* const* arguments, bool lines_permitted);

// The decimal value of a port argument: optional white space and sign, then
// digits up to the first non-digit, wrapping in 32-bit two's complement.
// Where `past_range` is given, it tells whether the digits made a number past
// 65535 before any wrap (so that 4295021474, 2^32 + 54178, is past it).
std::int32_t port_value(const char* text, bool* past_range = nullptr);

// The message of a SingleText request: the words joined by single spaces.
std::string single_text(const SendRequest& request);
