#include "invocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct InvocationCase {
  std::vector<const char*> arguments;
  bool lines_permitted;
  Transport transport;
  std::string host;
  std::int32_t port;
  SendMode mode;
  std::string prefix;
  std::vector<std::string> words;
};

constexpr auto UDP = Transport::Datagram;
constexpr auto TCP = Transport::Stream;
constexpr auto Relay = SendMode::LineRelay;
constexpr auto Text = SendMode::SingleText;
const std::string kLocal = "127.0.0.1";

const InvocationCase kCases[] = {
    {{}, true, UDP, kLocal, 12001, Relay, "", {}},
    {{}, false, UDP, kLocal, 12001, Text, "", {}},
    {{"-T"}, true, TCP, kLocal, 12001, Relay, "", {}},
    {{"-T"}, false, TCP, kLocal, 12001, Text, "", {}},
    {{"-H"}, true, UDP, kLocal, 12001, Text, "", {"-H"}},
    {{"-T", "-H"}, true, TCP, kLocal, 12001, Text, "", {"-H"}},
    {{"-H", "box"}, false, UDP, "box", 12001, Text, "", {}},
    {{"-P", "600", "-H", "box", "hello"}, true, UDP, kLocal, 600, Text, "", {"-H", "box", "hello"}},
    {{"-H", "box", "-T", "hi"}, true, UDP, "box", 12001, Text, "", {"-T", "hi"}},
    {{"-T", "-H", "box", "-P", "7", "a b", "c"}, true, TCP, "box", 7, Text, "", {"a b", "c"}},
    {{"-T", "-T", "x"}, true, TCP, kLocal, 12001, Text, "", {"-T", "x"}},
    {{"-t", "-T1", "-h", "x"}, true, UDP, kLocal, 12001, Text, "", {"-t", "-T1", "-h", "x"}},
    {{"-p", "pre"}, true, UDP, kLocal, 12001, Relay, "pre", {}},
    {{"-T", "-H", "h", "-P", "9", "-p", ""}, true, TCP, "h", 9, Relay, "", {}},
    {{"-p", "pre"}, false, UDP, kLocal, 12001, Text, "", {"-p", "pre"}},
    {{"-p", "pre", "more"}, true, UDP, kLocal, 12001, Text, "", {"-p", "pre", "more"}},
    {{"-p"}, true, UDP, kLocal, 12001, Text, "", {"-p"}},
    {{"-P"}, true, UDP, kLocal, 12001, Text, "", {"-P"}},
    {{"-P", "abc", "hi"}, true, UDP, kLocal, 0, Text, "", {"hi"}},
    {{"-P", "80x", "hi"}, true, UDP, kLocal, 80, Text, "", {"hi"}},
    {{"-P", "-1", "hi"}, true, UDP, kLocal, -1, Text, "", {"hi"}},
    {{"/?", "x"}, true, UDP, kLocal, 12001, Text, "", {"/?", "x"}},
    {{"/?"}, true, UDP, kLocal, 12001, Text, "", {"/?"}},
};

TEST(ParseInvocation, FollowsTheOptionRules) {
  for (const InvocationCase& expected : kCases) {
    std::string shown;
    for (const char* argument : expected.arguments) shown += std::string("[") + argument + "]";
    SCOPED_TRACE(shown + (expected.lines_permitted ? " lines permitted" : " lines not permitted"));

    SendRequest request = parse_invocation(static_cast<int>(expected.arguments.size()),
                                           expected.arguments.data(), expected.lines_permitted);
    EXPECT_EQ(request.transport, expected.transport);
    EXPECT_EQ(request.host, expected.host);
    EXPECT_EQ(request.port, expected.port);
    EXPECT_EQ(request.mode, expected.mode);
    EXPECT_EQ(request.prefix, expected.prefix);
    EXPECT_EQ(std::vector<std::string>(request.words.begin(), request.words.end()), expected.words);
  }
}

TEST(PortValue, ReadsDecimalsTheWayTheOptionSays) {
  // past: whether the digits made a number past 65535 before the wrap.
  const struct {
    const char* text;
    std::int32_t value;
    bool past;
  } cases[] = {
      {"12001", 12001, false},
      {"80x", 80, false},
      {"abc", 0, false},
      {"", 0, false},
      {"-1", -1, false},
      {"+42", 42, false},
      {" \t\n\v\f\r7", 7, false},
      {"- 5", 0, false},
      {"--5", 0, false},
      {"007", 7, false},
      {"65535", 65535, false},
      {"0000065535", 65535, false},
      {"65536", 65536, true},
      {"-65536", -65536, true},
      {"2147483647", 2147483647, true},
      {"2147483648", INT32_MIN, true},
      {"-2147483648", INT32_MIN, true},
      {"4294967297", 1, true},
      {"4295021474", 54178, true},
      {"4295021474x", 54178, true},
      {"8589988770", 54178, true},
      {"-4294913118", 54178, true},
      {"99999999999", 1215752191, true},
      {"-4294967295", 1, true},
  };
  for (const auto& c : cases) {
    bool past = !c.past;
    EXPECT_EQ(port_value(c.text, &past), c.value) << "text '" << c.text << "'";
    EXPECT_EQ(past, c.past) << "text '" << c.text << "'";
  }
}

TEST(SingleText, JoinsWordsWithOneSpace) {
  SendRequest request;
  EXPECT_EQ(single_text(request), "");
  request.words = {"hello", "big world"};
  EXPECT_EQ(single_text(request), "hello big world");
  request.words = {"", "", " "};
  EXPECT_EQ(single_text(request), "   ");
}

}  // namespace
