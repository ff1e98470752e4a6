#include "escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(EscapeBytes, ShowsBytesThatCannotDriveATerminal) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\\b", "a\\\\b"},
      {"\t\r\n", "\\t\\r\\n"},
      {"\0\x01\x1b[31m\x7f"s, "\\x00\\x01\\x1b[31m\\x7f"},
      {"\x80\xe9\xff", "\\x80\\xe9\\xff"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_bytes(c.bytes), c.shown);
    EXPECT_EQ(unescape_bytes(c.shown), c.bytes);
  }
}

TEST(EscapeBytes, EveryByteRoundTrips) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  EXPECT_EQ(unescape_bytes(escape_bytes(every_byte)), every_byte);
}

TEST(UnescapeBytes, RefusesTextEscapeBytesCannotMake) {
  for (const char* text : {"\\", "\\x", "\\x4", "\\xg0", "\\X41", "\\q", "\x01", "\\xAB"}) {
    EXPECT_EQ(unescape_bytes(text), std::nullopt) << text;
  }
}

TEST(JsonString, HoldsEachByteAsItsCodePoint) {
  EXPECT_EQ(json_string("a\"\\\n\xe9"), "\"a\\\"\\\\\\u000a\\u00e9\"");
}

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64("\xff\xfe\xfd\xfc"), "//79/A==");
}

}  // namespace
