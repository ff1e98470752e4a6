#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "catch_options.h"
#include "escape.h"

// One message, or one part of a TCP message, as it is shown. The texts are
// the shower's own, for as long as the line is being made.
struct ShownMessage {
  std::string_view time;    // local time, to the millisecond (local_time.h)
  const char* transport;    // "udp" or "tcp"
  std::string_view sender;  // address:port, [address]:port for IPv6
  std::size_t byte_count;   // bytes the message (or this part) had
  std::string_view kept;    // its first bytes, up to the limit
  const char* mark;         // nullptr for a datagram or a TCP message its
                            // sender closed; "continuing" for a part whose
                            // connection stays open; else how the connection
                            // was ended: "idle", "reset" or "stopped"
};

// Where messages go as they are shown, their texts the shower's for the
// length of the call.
using MessageSink = std::function<void(const ShownMessage& message)>;

// Lines a writer holds before it writes them, at most (beyond the one line
// that passes it): a wake-up's lines go out in one write unless they are
// many.
inline constexpr std::size_t kMostHeldLines = 256 * 1024;

// Appends one line, with the line feed, to `out`: text with the bytes
// escaped, or JSON.
void append_shown_message(std::string& out, const ShownMessage& message, bool json, TextMode text);

// The lines of shown messages as the options make them (--json, --text),
// held until they are written: the one place where quipcatch makes a line
// from its options, for its loop and for each datagram lane alike. An
// option that changes a shown line changes it here.
class ShownLines {
 public:
  explicit ShownLines(const CatchOptions& options) : json_(options.json), text_(options.text) {}

  // Appends the message's line; true once the lines held reach
  // kMostHeldLines, when they are due to be written.
  bool add(const ShownMessage& message) {
    append_shown_message(lines_, message, json_, text_);
    return lines_.size() >= kMostHeldLines;
  }
  // The lines held, for a writer to write and clear.
  std::string& held() { return lines_; }

 private:
  bool json_;
  TextMode text_;
  std::string lines_;
};
