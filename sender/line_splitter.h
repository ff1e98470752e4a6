#pragma once

#include <cstddef>
#include <string_view>

// Splits a byte stream, fed block by block, into lines ended by line feeds.
// The line feed is not part of a line; every other byte, zero included, is.
// A line that lies whole within a block reaches the sink in one call; one
// that spans blocks, in several pieces. What the sink is given points into
// the block, and is valid only during the call.
//
// The sink has three members:
//   void whole_line(std::string_view line);   // a line, complete
//   void line_bytes(std::string_view piece);  // more bytes of the current line
//   void line_end();                          // the current line is complete
class LineSplitter {
 public:
  template <typename Sink>
  void feed(std::string_view block, Sink& sink);

  // Ends a last line that had no line feed.
  template <typename Sink>
  void finish(Sink& sink);

 private:
  bool line_open_ = false;
};

template <typename Sink>
void LineSplitter::feed(std::string_view block, Sink& sink) {
  while (!block.empty()) {
    std::size_t feed_at = block.find('\n');
    if (feed_at == std::string_view::npos) {
      sink.line_bytes(block);
      line_open_ = true;
      return;
    }
    if (!line_open_) {
      sink.whole_line(block.substr(0, feed_at));
    } else {
      if (feed_at > 0) sink.line_bytes(block.substr(0, feed_at));
      sink.line_end();
      line_open_ = false;
    }
    block.remove_prefix(feed_at + 1);
  }
}

template <typename Sink>
void LineSplitter::finish(Sink& sink) {
  if (line_open_) sink.line_end();
  line_open_ = false;
}
