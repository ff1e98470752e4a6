#pragma once

#include <string>
#include <vector>

#include "default_port.h"
#include "escape.h"

// The receive buffer asked for the datagram socket unless --buffer says
// otherwise: a burst of 8 MiB of datagrams waits there while the lines
// before it are written.
inline constexpr int kDefaultDatagramBuffer = 8 << 20;

struct CatchOptions {
  std::string address = "127.0.0.1";  // loopback unless the user names another
  int port = kDefaultPort;
  bool json = false;
  TextMode text = TextMode::Ascii;               // how bytes are shown as text
  bool notify = false;                           // also show each message as a desktop notification
  long long count = 0;                           // stop after this many messages; 0: never
  double seconds = 0;                            // stop after this long; 0: never
  long max_bytes = 65536;                        // bytes kept of one message; the rest only counted
  double idle_seconds = 30;                      // a TCP sender silent this long may be cut off
  int datagram_buffer = kDefaultDatagramBuffer;  // bytes asked for datagrams waiting
  bool help = false;                             // --help: show the usage and stop
  bool version = false;                          // --version: show the version and stop
  // TCP senders served at once; others wait. With the two listening sockets
  // this fits the 64 sockets that select() takes on Windows.
  int max_connections = 60;
};

// The names --text takes, each with its mode: those this system has.
struct TextModeName {
  const char* name;
  TextMode mode;
};
std::vector<TextModeName> text_modes();

// The mode of a name text_modes() has, into `mode`; false for any other.
bool text_mode_named(const std::string& name, TextMode& mode);

// The usage, for --help: a synopsis and a line or two for each option.
std::string catch_usage();

// Reads the command line into `options`, long options' values after a
// space or an equals sign; on a mistake returns false with the reason in
// `error`, one line that names the option and the value.
bool parse_catch_options(int argument_count, char** arguments, CatchOptions& options,
                         std::string& error);
