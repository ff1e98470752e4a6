#include "line_message_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_splitter.h"

namespace {

// An outlet of the test's own: limits as a case sets them, and every call
// recorded as "message:TEXT", "piece:TEXT" or "oversized". Like an Outlet,
// it notes a whole message longer than its largest as oversized.
struct RecordingOutlet {
  std::size_t largest;
  bool pieces;
  std::vector<std::string> calls;

  std::size_t largest_message() const { return largest; }
  bool takes_pieces() const { return pieces; }
  void send_message(std::string_view message) {
    if (message.size() > largest && !pieces)
      note_oversized_message();
    else
      calls.push_back("message:" + std::string(message));
  }
  void send_piece(std::string_view piece) { calls.push_back("piece:" + std::string(piece)); }
  void note_oversized_message() { calls.push_back("oversized"); }
};

std::vector<std::string> relayed(const std::string& prefix, const std::string& input,
                                 std::size_t block, std::size_t largest, bool pieces) {
  RecordingOutlet outlet{largest, pieces, {}};
  LineMessageAssembler<RecordingOutlet> messages(prefix, outlet);
  LineSplitter splitter;
  for (std::size_t at = 0; at < input.size(); at += block)
    splitter.feed(std::string_view(input).substr(at, block), messages);
  splitter.finish(messages);
  return outlet.calls;
}

constexpr std::size_t kDatagram = 65507;

TEST(LineMessageAssembler, MakesOneMessagePerLineAtEveryBlockBoundary) {
  const std::string x20(20, 'x');
  const struct {
    std::string prefix, input;
    std::size_t largest;
    std::vector<std::string> calls;
  } cases[] = {
      {"tag: ", "one\ntwo", kDatagram, {"message:tag: one", "message:tag: two"}},
      {"", "a\nb\n", kDatagram, {"message:a", "message:b"}},
      {"pre", "\n\n", kDatagram, {"message:pre", "message:pre"}},
      {"", "\n", kDatagram, {"message:"}},
      {"", "", kDatagram, {}},
      {"", "cr\r\nstays\r", kDatagram, {"message:cr\r", "message:stays\r"}},
      // A line as long as the largest message goes; one byte more does not,
      // and the relay goes on with the next.
      {"p",
       "123456789\n1234567890\nlast",
       10,
       {"message:p123456789", "oversized", "message:plast"}},
      {"", "short\n" + x20 + "\nlast\n", 10, {"message:short", "oversized", "message:last"}},
      // A prefix longer than the largest message leaves no line room.
      {"0123456789ab", "a\n\n", 10, {"oversized", "oversized"}},
  };
  for (const auto& c : cases) {
    for (std::size_t block : {1, 2, 3, 7, 64}) {
      EXPECT_EQ(relayed(c.prefix, c.input, block, c.largest, false), c.calls)
          << "input " << testing::PrintToString(c.input) << ", blocks of " << block;
    }
  }
}

TEST(LineMessageAssembler, SendsALongLineInPiecesWhereTheOutletTakesThem) {
  const std::string line(200000, 'y');
  // Blocks as the relay reads them, at most kReadBlock.
  for (std::size_t block : {4096, 65536}) {
    std::vector<std::string> calls = relayed(">", line + "\nnext\n", block, 1u << 31, true);
    ASSERT_GE(calls.size(), 3u) << block;
    std::string joined;
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
      const std::string& call = calls[i];
      bool last = i + 2 == calls.size();
      std::string kind = last ? "message:" : "piece:";
      ASSERT_EQ(call.compare(0, kind.size(), kind), 0) << call.substr(0, 20);
      // No more than a read block is ever held.
      EXPECT_LE(call.size() - kind.size(), kReadBlock);
      joined += call.substr(kind.size());
    }
    EXPECT_EQ(joined, ">" + line);
    EXPECT_EQ(calls.back(), "message:>next");
  }
}

TEST(LineMessageAssembler, HoldsNoMoreThanTheLargestMessage) {
  // Where the outlet's largest message is less than a block, a longer line is
  // oversized however it is split, and never held whole.
  std::vector<std::string> calls = relayed("", std::string(70000, 'z') + "\n", 70000, 1000, false);
  EXPECT_EQ(calls, std::vector<std::string>{"oversized"});
}

}  // namespace
