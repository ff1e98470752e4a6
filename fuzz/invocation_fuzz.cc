// Any argument vector: no crash, and the request keeps the option rules.
// The input is one flag byte (bit 0: lines permitted), then the arguments,
// each ended by a zero byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "invocation.h"

namespace {

// The decimal rule read a second way: 64-bit arithmetic, reduced to 32 bits
// after every step, the sign applied last, then taken as two's complement.
std::int64_t reference_port(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  std::uint64_t value = 0;
  while (*text >= '0' && *text <= '9') value = (value * 10 + (*text++ - '0')) % 4294967296u;
  if (negative) value = (4294967296u - value) % 4294967296u;
  return value >= 2147483648u ? static_cast<std::int64_t>(value) - 4294967296 : value;
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bool lines_permitted = data[0] & 1;
  std::vector<std::string> texts;
  std::string current;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      texts.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  std::vector<const char*> arguments;
  for (const std::string& text : texts) arguments.push_back(text.c_str());
  const int count = static_cast<int>(arguments.size());

  SendRequest request = parse_invocation(count, arguments.data(), lines_permitted);

  // The options are taken from the front, in order, each at most once.
  int at = 0;
  bool stream = at < count && texts[at] == "-T";
  if (stream) at += 1;
  require((request.transport == Transport::Stream) == stream);
  if (count - at >= 2 && texts[at] == "-H") {
    require(request.host == arguments[at + 1]);
    at += 2;
  } else {
    require(std::strcmp(request.host, "127.0.0.1") == 0);
  }
  if (count - at >= 2 && texts[at] == "-P") {
    require(request.port == reference_port(arguments[at + 1]));
    at += 2;
  } else {
    require(request.port == 12001);
  }

  if (request.mode == SendMode::LineRelay) {
    require(lines_permitted && request.words.empty());
    require(at == count ||
            (count - at == 2 && texts[at] == "-p" && request.prefix.data() == arguments[at + 1]));
  } else {
    // The words are what is left, in order: the very argument strings.
    require(request.prefix.empty());
    require(static_cast<int>(request.words.size()) == count - at);
    for (std::size_t i = 0; i < request.words.size(); ++i)
      require(request.words[i].data() == arguments[at + i] &&
              request.words[i].size() == texts[at + i].size());
  }
  return 0;
}
