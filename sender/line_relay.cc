#include "line_relay.h"

#include <string>
#include <vector>

#include "line_splitter.h"
#include "platform.h"

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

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

}  // namespace

LineMessages::LineMessages(std::string_view prefix, Outlet& outlet)
    : prefix_(prefix),
      outlet_(outlet),
      limit_(outlet.transport() == Transport::Datagram ? kLargestDatagram
                                                       : kReadBlock) {}

void LineMessages::start_message() {
  message_.assign(prefix_);
  too_long_ = outlet_.transport() == Transport::Datagram && message_.size() > limit_;
  started_ = true;
}

void LineMessages::line_bytes(std::string_view piece) {
  if (!started_) start_message();
  if (too_long_) return;
  if (message_.size() + piece.size() > limit_) {
    if (outlet_.transport() == Transport::Datagram) {
      too_long_ = true;
      message_.clear();
      return;
    }
    outlet_.send_piece(message_);
    message_.clear();
  }
  message_.append(piece);
}

void LineMessages::line_end() {
  if (!started_) start_message();
  if (too_long_)
    outlet_.reject_too_long();
  else
    outlet_.send_message(message_);
  started_ = false;
}

void relay_standard_input(std::string_view prefix, Outlet& outlet) {
  std::vector<char> block(kReadBlock);
  LineSplitter splitter;
  LineMessages messages(prefix, outlet);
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
