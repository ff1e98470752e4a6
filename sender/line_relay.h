#pragma once

#include <string_view>

#include "outlet.h"

// Sends every line of standard input as one message, the prefix in front,
// until the end of input or until the outlet has ended. A read error is
// kept in the outlet as its failure.
void relay_standard_input(std::string_view prefix, Outlet& outlet);

// Turns lines, given piece by piece, into messages: the prefix followed by
// the line. Memory stays within a block: over a stream, a long line goes
// out in pieces; as a datagram, a line too long for one is rejected without
// being held whole.
class LineMessages {
 public:
  LineMessages(std::string_view prefix, Outlet& outlet);

  void line_bytes(std::string_view piece);
  void line_end();

 private:
  void start_message();

  std::string_view prefix_;
  Outlet& outlet_;
  std::size_t limit_;
  std::string message_;
  bool started_ = false;
  bool too_long_ = false;
};
