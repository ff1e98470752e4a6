#include "catch_options.h"

#include <cstdlib>
#include <cstring>

const char kCatchUsage[] =
    "usage: quipcatch [-a address] [-p port] [--json] [--count N] [--seconds S]\n"
    "                 [--max-bytes N] [--idle S] [--notify]\n"
    "Receives what quipcast sends, over UDP and TCP at once, and shows each\n"
    "message: time, transport, sender, byte count and the bytes, escaped.\n"
    "  -a address    listen on this IPv4 address (default 127.0.0.1;\n"
    "                0.0.0.0 listens on every interface)\n"
    "  -p port       listen on this port (default 12001)\n"
    "  --json        one JSON object per line instead of text\n"
    "  --count N     stop after N messages\n"
    "  --seconds S   stop after S seconds\n"
    "  --max-bytes N keep at most N bytes of a message, count the rest (65536)\n"
    "  --idle S      cut off a TCP sender silent for S seconds (30)\n"
    "  --notify      also show each message as a desktop notification\n";

namespace {

bool read_number(const char* text, double low, double high, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && value >= low && value <= high;
}

}  // namespace

bool parse_catch_options(int argument_count, char** arguments,
                         CatchOptions& options, std::string& error) {
  for (int i = 1; i < argument_count; ++i) {
    std::string option = arguments[i];
    if (option == "--json" || option == "--notify") {
      (option == "--json" ? options.json : options.notify) = true;
      continue;
    }
    if (i + 1 >= argument_count) {
      error = "unknown option or missing value: " + option;
      return false;
    }
    const char* value_text = arguments[++i];
    double value = 0;
    bool good = true;
    if (option == "-a") {
      options.address = value_text;
    } else if (option == "-p") {
      good = read_number(value_text, 1, 65535, value) && value == static_cast<int>(value);
      options.port = static_cast<int>(value);
    } else if (option == "--count") {
      good = read_number(value_text, 1, 1e12, value);
      options.count = static_cast<long>(value);
    } else if (option == "--seconds") {
      good = read_number(value_text, 0.001, 1e9, value);
      options.seconds = value;
    } else if (option == "--max-bytes") {
      good = read_number(value_text, 1, 1 << 30, value);
      options.max_bytes = static_cast<long>(value);
    } else if (option == "--idle") {
      good = read_number(value_text, 0.001, 1e9, value);
      options.idle_seconds = value;
    } else {
      error = "unknown option: " + option;
      return false;
    }
    if (!good) {
      error = "bad value for " + option + ": " + value_text;
      return false;
    }
  }
  return true;
}
