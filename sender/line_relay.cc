/*
 * Reads standard input block by block and feeds each block through one splitter into one
 * assembler, which sends through the outlet; both outlive each read, so a line may span blocks.
 */
#include "line_relay.h"

#include <algorithm>
#include <string>
#include <vector>

#include "line_message_assembler.h"
#include "line_splitter.h"
#include "platform.h"

void relay_standard_input(std::string_view prefix, Outlet& outlet) {
  std::vector<char> block(kReadBlock);
  LineSplitter splitter;
  LineMessageAssembler<Outlet> messages(prefix, outlet);
  // Asked before each read, so a stream that has failed stops the relay without reading more
  // input.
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
