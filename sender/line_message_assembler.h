#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform.h"

// Turns lines, given piece by piece by a LineSplitter, into messages for an
// outlet: the prefix followed by the line. It holds at most a read block, or
// the outlet's largest message if that is less; a longer line goes out in
// pieces where the outlet takes them, and is otherwise noted as oversized
// without being held whole.
//
// The outlet, an Outlet or a test's stand-in, has these members:
//   std::size_t largest_message() const;  // the most one send carries
//   bool takes_pieces() const;            // whether a message may go in pieces
//   void send_message(std::string_view);  // a whole message, or a last piece
//   void send_piece(std::string_view);    // a message's first pieces
//   void note_oversized_message();        // one was too long and is not sent
template <typename Outlet>
class LineMessageAssembler {
 public:
  LineMessageAssembler(std::string_view prefix, Outlet& outlet)
      : prefix_(prefix),
        outlet_(outlet),
        most_held_(std::min(kReadBlock, outlet.largest_message())) {}

  // Without a prefix, a line that lies whole in the block is the message as
  // it stands there: it goes out without being copied.
  void whole_line(std::string_view line) {
    if (prefix_.empty()) {
      outlet_.send_message(line);
      return;
    }
    line_bytes(line);
    line_end();
  }

  void line_bytes(std::string_view piece) {
    if (!started_) start_message();
    if (oversized_) return;
    if (message_.size() + piece.size() > most_held_) {
      if (!outlet_.takes_pieces()) {
        oversized_ = true;
        message_.clear();
        return;
      }
      outlet_.send_piece(message_);
      message_.clear();
    }
    message_.append(piece);
  }

  void line_end() {
    if (!started_) start_message();
    if (oversized_)
      outlet_.note_oversized_message();
    else
      outlet_.send_message(message_);
    started_ = false;
  }

 private:
  void start_message() {
    message_.assign(prefix_);
    oversized_ = message_.size() > outlet_.largest_message();
    started_ = true;
  }

  std::string_view prefix_;
  Outlet& outlet_;
  const std::size_t most_held_;
  std::string message_;
  bool started_ = false;
  bool oversized_ = false;
};
