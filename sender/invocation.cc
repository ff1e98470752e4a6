#include "invocation.h"

#include <algorithm>
#include <cstring>

namespace {

bool is(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::int32_t port_value(const char* text, bool* past_range) {
  while (is_white_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Unsigned arithmetic wraps without undefined behaviour; the final
  // conversion to int32 is two's complement.
  std::uint32_t value = 0;
  std::uint32_t unwrapped = 0;  // held at 65536 once past the range
  for (; *text >= '0' && *text <= '9'; ++text) {
    std::uint32_t digit = static_cast<std::uint32_t>(*text - '0');
    value = value * 10u + digit;
    unwrapped = std::min(unwrapped * 10u + digit, 65536u);
  }
  if (negative) value = 0u - value;
  if (past_range != nullptr) *past_range = unwrapped > 65535u;
  return static_cast<std::int32_t>(value);
}

SendRequest parse_invocation(int count, const char* const* arguments, bool lines_permitted) {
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
    request.port = port_value(rest[1], &request.port_past_range);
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
