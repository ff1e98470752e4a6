/*
 * Feeds inputs to a LineSplitter in blocks of many sizes and checks that the same lines come out
 * wherever the cuts fall. A recording sink joins the pieces back into lines and checks the order
 * of the splitter's calls as they arrive.
 */
#include "line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RecordedLines {
  std::vector<std::string> lines;
  std::string current;
  void whole_line(std::string_view line) {
    EXPECT_TRUE(current.empty()) << "a whole line in the middle of another";
    lines.emplace_back(line);
  }
  void line_bytes(std::string_view piece) {
    // With "one\n" in blocks of 3, the second block is a lone line feed: line_end() must come
    // without an empty piece before it.
    EXPECT_FALSE(piece.empty());
    current.append(piece);
  }
  void line_end() {
    lines.push_back(current);
    current.clear();
  }
};

std::vector<std::string> split_in_blocks(const std::string& input, std::size_t block) {
  LineSplitter splitter;
  RecordedLines sink;
  for (std::size_t at = 0; at < input.size(); at += block)
    splitter.feed(std::string_view(input).substr(at, block), sink);
  splitter.finish(sink);
  EXPECT_TRUE(sink.current.empty());
  return sink.lines;
}

using Lines = std::vector<std::string>;

TEST(LineSplitter, SplitsAtLineFeedsWhateverTheBlocks) {
  // The length is given because the literal alone would end at its zero byte.
  const std::string zero_line("a\0b", 3);
  const struct {
    std::string input;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"\n\n\n", {"", "", ""}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"one\ntwo", {"one", "two"}},
      {"one\r\ntwo\r", {"one\r", "two\r"}},
      {"a\rb\n", {"a\rb"}},
      {zero_line + "\n" + zero_line, {zero_line, zero_line}},
      {"\nx\n\ny", {"", "x", "", "y"}},
      {std::string(1000, 'q') + "\nz", {std::string(1000, 'q'), "z"}},
  };
  for (const auto& c : cases) {
    for (std::size_t block = 1; block <= c.input.size() + 1; ++block) {
      SCOPED_TRACE("block " + std::to_string(block));
      EXPECT_EQ(split_in_blocks(c.input, block), c.lines) << "input '" << c.input << "'";
      // After 17 the next size is 17 + 97 + 1 = 115, then 213.
      if (block > 16) block += 97;  // long inputs: a sample of the sizes
    }
  }
}

}  // namespace
