#include "invocation.h"

#include <cstring>

namespace {

bool is(const char* argument, const char* option) {
  return std::strcmp(argument, option) == 0;
}

bool is_white_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::int32_t port_value(const char* text) {
  while (is_white_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Unsigned arithmetic wraps without undefined behaviour; the final
  // conversion to int32 is two's complement.
  std::uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = value * 10u + static_cast<std::uint32_t>(*text - '0');
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

SendRequest parse_invocation(int count, const char* const* arguments,
                             bool lines_permitted) {
  SendRequest request;
  const char* const* rest = arguments;
  const char* const* end = arguments + (count > 0 ? count : 0);
  auto left = [&] { return end - rest; };

  if (left() >= 1 && is(rest[0], "-T")) {
    request.transport = Transport::Stream;
    rest += 1;
  }
  if (left() >= 2 && is(rest[0], "-H")) {
    request.host = rest[1];
    rest += 2;
  }
  if (left() >= 2 && is(rest[0], "-P")) {
    request.port = port_value(rest[1]);
    rest += 2;
  }

  if (lines_permitted && left() == 0) {
    request.mode = SendMode::LineRelay;
  } else if (lines_permitted && left() == 2 && is(rest[0], "-p")) {
    request.mode = SendMode::LineRelay;
    request.prefix = rest[1];
  } else {
    request.mode = SendMode::SingleText;
    request.words.assign(rest, end);
  }
  return request;
}

std::string single_text(const SendRequest& request) {
  std::string text;
  for (std::size_t i = 0; i < request.words.size(); ++i) {
    if (i > 0) text += ' ';
    text += request.words[i];
  }
  return text;
}
