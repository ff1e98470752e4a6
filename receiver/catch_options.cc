#include "catch_options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "socket_address.h"

const char kCatchUsage[] =
    "usage: quipcatch [-a address] [-p port] [--json] [--text ascii|utf-8]\n"
    "                 [--count N] [--seconds S] [--max-bytes N] [--idle S]\n"
    "                 [--notify] [--help] [--version]\n"
    "Receives what quipcast sends, over UDP and TCP at once, and shows each\n"
    "message: time, transport, sender, byte count and the bytes, escaped.\n"
    "  -a address    listen on this IPv4 or IPv6 address (default 127.0.0.1;\n"
    "                0.0.0.0 or :: listens on every interface)\n"
    "  -p port       listen on this port (default 12001)\n"
    "  --json        one JSON object per line instead of text\n"
    "  --text utf-8  show valid UTF-8 as it is; controls stay escaped\n"
    "  --count N     stop after N messages\n"
    "  --seconds S   stop after S seconds\n"
    "  --max-bytes N keep at most N bytes of a message, count the rest (65536)\n"
    "  --idle S      a TCP sender silent for S seconds (30) makes room for\n"
    "                one that waits\n"
    "  --notify      also show each message as a desktop notification\n"
    "  --help, /?    show this text\n"
    "  --version     show the version\n";

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, nothing else, within low to high.
bool read_whole_number(const char* text, long long low, long long high, long long& value) {
  if (*text == '\0') return false;
  value = 0;
  for (; *text != '\0'; ++text) {
    if (!is_digit(*text)) return false;
    value = value * 10 + (*text - '0');
    if (value > high) return false;
  }
  return value >= low;
}

// Digits, or digits with a decimal point and more digits ("2", "0.25",
// ".5"), within low to high.
bool read_seconds(const char* text, double low, double high, double& value) {
  const char* at = text;
  while (is_digit(*at)) ++at;
  if (*at == '.') {
    const char* fraction = ++at;
    while (is_digit(*at)) ++at;
    if (at == fraction) return false;
  }
  if (at == text || *at != '\0') return false;
  value = std::strtod(text, nullptr);
  return std::isfinite(value) && value >= low && value <= high;
}

// Reads the value of `option`; false where it is not one the option takes.
bool read_value(const std::string& option, const char* text, CatchOptions& options) {
  long long whole = 0;
  if (option == "-a") {
    SocketAddress address;
    if (!parse_socket_address(text, 0, address)) return false;
    options.address = text;
  } else if (option == "-p") {
    if (!read_whole_number(text, 1, 65535, whole)) return false;
    options.port = static_cast<int>(whole);
  } else if (option == "--text") {
    if (std::strcmp(text, "ascii") == 0)
      options.text = TextMode::Ascii;
    else if (std::strcmp(text, "utf-8") == 0)
      options.text = TextMode::Utf8;
    else
      return false;
  } else if (option == "--count") {
    if (!read_whole_number(text, 1, 1000000000000LL, whole)) return false;
    options.count = whole;
  } else if (option == "--max-bytes") {
    if (!read_whole_number(text, 1, 1 << 30, whole)) return false;
    options.max_bytes = static_cast<long>(whole);
  } else if (option == "--seconds") {
    return read_seconds(text, 0.001, 1e9, options.seconds);
  } else if (option == "--idle") {
    return read_seconds(text, 0.001, 1e9, options.idle_seconds);
  }
  return true;
}

// Sets the switch `option` names; false where it names none.
bool set_switch(const std::string& option, CatchOptions& options) {
  if (option == "--json")
    options.json = true;
  else if (option == "--notify")
    options.notify = true;
  else if (option == "--help" || option == "/?" || option == "-?")
    options.help = true;
  else if (option == "--version")
    options.version = true;
  else
    return false;
  return true;
}

bool takes_value(const std::string& option) {
  for (const char* known :
       {"-a", "-p", "--text", "--count", "--max-bytes", "--seconds", "--idle"}) {
    if (option == known) return true;
  }
  return false;
}

}  // namespace

bool parse_catch_options(int argument_count, char** arguments, CatchOptions& options,
                         std::string& error) {
  for (int i = 1; i < argument_count; ++i) {
    std::string option = arguments[i];
    // A long option's value may follow an equals sign: --count=3.
    std::optional<std::string> attached;
    if (std::size_t equals = option.find('=');
        option.rfind("--", 0) == 0 && equals != std::string::npos) {
      attached = option.substr(equals + 1);
      option.erase(equals);
    }
    if (takes_value(option)) {
      if (!attached && i + 1 >= argument_count) {
        error = "missing value for " + option;
      } else {
        std::string value = attached ? *attached : arguments[++i];
        if (!read_value(option, value.c_str(), options))
          error = "bad value for " + option + ": " + value;
      }
    } else if (!set_switch(option, options)) {
      error = "unknown option: " + option;
    } else if (attached) {
      error = option + " takes no value";
    }
    if (!error.empty()) return false;
  }
  return true;
}
