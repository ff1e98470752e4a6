#include "line_relay.h"

#include <algorithm>
#include <string>
#include <vector>

#include "line_splitter.h"
#include "platform.h"

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

// Turns lines, given piece by piece, into messages: the prefix followed by
// the line. It holds at most a block, or the outlet's largest message if
// that is less; a longer line goes out in pieces where the outlet takes
// them, and is otherwise noted as oversized without being held whole.
class LineMessageAssembler {
 public:
  LineMessageAssembler(std::string_view prefix, Outlet& outlet);

  void whole_line(std::string_view line);
  void line_bytes(std::string_view piece);
  void line_end();

 private:
  void start_message();

  std::string_view prefix_;
  Outlet& outlet_;
  const std::size_t most_held_;
  std::string message_;
  bool started_ = false;
  bool oversized_ = false;
};

}  // namespace

LineMessageAssembler::LineMessageAssembler(std::string_view prefix, Outlet& outlet)
    : prefix_(prefix),
      outlet_(outlet),
      most_held_(std::min(kReadBlock, outlet.largest_message())) {}

void LineMessageAssembler::start_message() {
  message_.assign(prefix_);
  oversized_ = message_.size() > outlet_.largest_message();
  started_ = true;
}

// Without a prefix, a line that lies whole in the block is the message as it
// stands there: it goes out without being copied.
void LineMessageAssembler::whole_line(std::string_view line) {
  if (prefix_.empty()) {
    outlet_.send_message(line);
    return;
  }
  line_bytes(line);
  line_end();
}

void LineMessageAssembler::line_bytes(std::string_view piece) {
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

void LineMessageAssembler::line_end() {
  if (!started_) start_message();
  if (oversized_)
    outlet_.note_oversized_message();
  else
    outlet_.send_message(message_);
  started_ = false;
}

void relay_standard_input(std::string_view prefix, Outlet& outlet) {
  std::vector<char> block(kReadBlock);
  LineSplitter splitter;
  LineMessageAssembler messages(prefix, outlet);
  while (!outlet.ended()) {
    FailureCode error = 0;
    std::size_t count = read_standard_input(block.data(), block.size(), error);
    if (count == 0) {
      // A line that a read error cut short is not sent.
      if (error != 0)
        outlet.keep_failure(error);
      else
        splitter.finish(messages);
      return;
    }
    splitter.feed(std::string_view(block.data(), count), messages);
  }
}
