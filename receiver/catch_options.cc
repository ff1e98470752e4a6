/*
 * Turns the command line into a CatchOptions and builds the --help text, both from one table,
 * kOptions. parse_catch_options looks each name up there and calls the entry's `take`, which
 * checks the value and stores it. catch_usage walks the same table twice, for the synopsis and
 * then the descriptions, so a new entry is parsed and documented at once. Parsing stops at the
 * first mistake, with the options before it already stored.
 */
#include "catch_options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "socket_address.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, nothing else, within low to high.
bool read_whole_number(const char* text, long long low, long long high, long long& value) {
  // Without this an empty text would read as 0, which -p accepts.
  if (*text == '\0') return false;
  value = 0;
  for (; *text != '\0'; ++text) {
    if (!is_digit(*text)) return false;
    value = value * 10 + (*text - '0');
    // Checked after each digit, so that digits without end cannot overflow: the value is at most
    // `high` before the next step, and even 1000000000000, the limit of --count, fits a long long
    // ten times over.
    if (value > high) return false;
  }
  return value >= low;
}

// Digits, or digits with a decimal point and more digits ("2", "0.25",
// ".5"), within low to high.
bool read_seconds(const char* text, double low, double high, double& value) {
  // The scan decides what is a number, since strtod alone would also take a sign, an exponent,
  // hexadecimal, "inf" or "nan", and would ignore what follows the number.
  const char* at = text;
  while (is_digit(*at)) ++at;
  if (*at == '.') {
    const char* fraction = ++at;
    while (is_digit(*at)) ++at;
    // A point needs a digit after it: "5." and "." are refused.
    if (at == fraction) return false;
  }
  if (at == text || *at != '\0') return false;
  value = std::strtod(text, nullptr);
  // A very long run of digits passes the scan but overflows to infinity.
  return std::isfinite(value) && value >= low && value <= high;
}

// One option: its name (and others it may go by), what --help calls its
// value (nullptr for a switch), what --help says of it, and how it is taken:
// `take` reads the value into the options, or for a switch (given nullptr)
// sets it; false where the value is not one the option takes.
struct Option {
  const char* name;
  const char* value;
  const char* help;
  bool (*take)(const char* value, CatchOptions& options);
  const char* also[2] = {};
};

static_assert(kDefaultPort == 12001, "the help of -p names the default port");

// The order here is the order in the usage. A switch's `take` returns the value of its assignment,
// true, so it cannot fail.
const Option kOptions[] = {
    {"-a", "address",
     "listen on this IPv4 or IPv6 address (default 127.0.0.1;\n"
     "0.0.0.0 or :: listens on every interface)",
     [](const char* value, CatchOptions& options) {
       SocketAddress address;
       // Parsed only to check it, with 0 in place of the port; the options keep the text.
       if (!parse_socket_address(value, 0, address)) return false;
       options.address = value;
       return true;
     }},
    {"-p", "port",
     "listen on this port (default 12001; 0: a free one the\n"
     "system picks, named on standard error)",
     [](const char* value, CatchOptions& options) {
       long long port = 0;
       if (!read_whole_number(value, 0, kHighestPort, port)) return false;
       options.port = static_cast<int>(port);
       return true;
     }},
    {"--json", nullptr, "one JSON object per line instead of text",
     [](const char*, CatchOptions& options) { return options.json = true; }},
    {"--text", "MODE",
     "how bytes show: ascii (the default); utf-8, valid UTF-8\n"
     "as it is; latin1, cp1252 or ansi (Windows: the system's\n"
     "ANSI code page), bytes in that code page",
     [](const char* value, CatchOptions& options) { return text_mode_named(value, options.text); }},
    {"--count", "N", "stop after N messages",
     [](const char* value, CatchOptions& options) {
       // From 1, because a count of 0 in the options means no limit; "--count 0" is therefore a
       // bad value. --seconds starts above 0 for the same reason.
       return read_whole_number(value, 1, 1000000000000LL, options.count);
     }},
    {"--seconds", "S", "stop after S seconds",
     [](const char* value, CatchOptions& options) {
       return read_seconds(value, 0.001, 1e9, options.seconds);
     }},
    {"--max-bytes", "N", "keep at most N bytes of a message, count the rest (65536)",
     [](const char* value, CatchOptions& options) {
       long long bytes = 0;
       // 1 << 30 fits a long even where that has 32 bits, so the cast loses nothing.
       if (!read_whole_number(value, 1, 1 << 30, bytes)) return false;
       options.max_bytes = static_cast<long>(bytes);
       return true;
     }},
    {"--idle", "S", "a TCP sender silent for S seconds (30) makes room for\none that waits",
     [](const char* value, CatchOptions& options) {
       return read_seconds(value, 0.001, 1e9, options.idle_seconds);
     }},
    {"--buffer", "BYTES", "ask for BYTES of buffer for datagrams waiting (8388608)",
     [](const char* value, CatchOptions& options) {
       long long bytes = 0;
       if (!read_whole_number(value, 1, std::numeric_limits<int>::max(), bytes)) return false;
       options.datagram_buffer = static_cast<int>(bytes);
       return true;
     }},
    {"--notify", nullptr, "also show each message as a desktop notification",
     [](const char*, CatchOptions& options) { return options.notify = true; }},
    {"--help",
     nullptr,
     "show this text (/? and -? too)",
     [](const char*, CatchOptions& options) { return options.help = true; },
     {"/?", "-?"}},
    {"--version", nullptr, "show the version",
     [](const char*, CatchOptions& options) { return options.version = true; }},
};

// The pointer is into kOptions and stays valid; null where no entry has exactly this name.
const Option* find_option(const std::string& name) {
  for (const Option& option : kOptions) {
    if (name == option.name) return &option;
    for (const char* also : option.also) {
      if (also != nullptr && name == also) return &option;
    }
  }
  return nullptr;
}

// "[-a address]", "[--json]".
std::string synopsis_item(const Option& option) {
  std::string item = std::string("[") + option.name;
  if (option.value != nullptr) item += std::string(" ") + option.value;
  return item + "]";
}

}  // namespace

std::vector<TextModeName> text_modes() {
  std::vector<TextModeName> modes = {{"ascii", TextMode::Ascii},
                                     {"utf-8", TextMode::Utf8},
                                     {"latin1", TextMode::Latin1},
                                     {"cp1252", TextMode::Cp1252}};
  // Where the system has no ANSI code page, there is no ansi to read.
  if (code_page_of(TextMode::Ansi) != nullptr) modes.push_back({"ansi", TextMode::Ansi});
  return modes;
}

bool text_mode_named(const std::string& name, TextMode& mode) {
  // Goes by the modes this system has, so "ansi" is refused where text_modes() leaves it out.
  // `mode` is untouched on failure.
  for (const TextModeName& known : text_modes()) {
    if (name != known.name) continue;
    mode = known.mode;
    return true;
  }
  return false;
}

std::string catch_usage() {
  const std::string lead = "usage: quipcatch ";
  std::string usage = lead, line = lead;
  for (const Option& option : kOptions) {
    std::string item = synopsis_item(option);
    // `line` mirrors the current line of `usage` to measure it. The first line stands at 75
    // characters after "[--count N] "; "[--seconds S]" would make it 88, so it starts the next
    // line. The first test keeps a line from being broken before its first item.
    if (line.size() > lead.size() && line.size() + item.size() > 78) {
      // Each item leaves a space behind it, which becomes the line end.
      usage.back() = '\n';
      line = std::string(lead.size(), ' ');
      usage += line;
    }
    usage += item + " ";
    line += item + " ";
  }
  usage.back() = '\n';
  usage +=
      "Receives what quipcast sends, over UDP and TCP at once, and shows each\n"
      "message: time, transport, sender, byte count and the bytes, escaped.\n";
  const std::size_t column = 22;
  for (const Option& option : kOptions) {
    std::string named = std::string("  ") + option.name;
    if (option.value != nullptr) named += std::string(" ") + option.value;
    // Pads to the help's column, but leaves at least one space after a name too long for it.
    named.resize(std::max(column, named.size() + 1), ' ');
    for (const char* help = option.help; *help != '\0';) {
      const char* end = std::strchr(help, '\n');
      std::size_t length = end ? static_cast<std::size_t>(end - help) : std::strlen(help);
      usage += named + std::string(help, length) + "\n";
      // Only the first line of an option's help carries its name; the others are indented to the
      // same column.
      named.assign(column, ' ');
      help += length + (end ? 1 : 0);
    }
  }
  return usage;
}

bool parse_catch_options(int argument_count, char** arguments, CatchOptions& options,
                         std::string& error) {
  for (int i = 1; i < argument_count; ++i) {
    std::string name = arguments[i];
    // A long option's value may follow an equals sign: --count=3.
    std::optional<std::string> attached;
    // Only names with two dashes are split, at the first equals sign: "-p=80" is looked up whole
    // and is unknown.
    if (std::size_t equals = name.find('=');
        name.rfind("--", 0) == 0 && equals != std::string::npos) {
      attached = name.substr(equals + 1);
      name.erase(equals);
    }
    const Option* option = find_option(name);
    if (option == nullptr) {
      error = "unknown option: " + name;
    } else if (option->value == nullptr) {
      if (attached)
        error = name + " takes no value";
      else
        option->take(nullptr, options);
    } else if (!attached && i + 1 >= argument_count) {
      error = "missing value for " + name;
    } else {
      // The next argument is taken whatever it looks like: in "--count --json", "--json" is the
      // bad value. "--count=" attaches an empty value, which is refused too.
      std::string value = attached ? *attached : arguments[++i];
      if (!option->take(value.c_str(), options)) error = "bad value for " + name + ": " + value;
    }
    // `error` also serves as the failure flag, so it must be empty when the caller passes it in.
    if (!error.empty()) return false;
  }
  return true;
}
