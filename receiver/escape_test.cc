#include "escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A run of bytes that show as themselves is copied in one step: the bytes
// just outside it (below the space, DEL, the backslash, the first byte past
// ASCII, undefined or a control in every code page here) end it, at its
// start, inside it and at its end, in every mode.
TEST(EscapeBytes, EndsARunAtEachByteThatDoesNotShowAsItself) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"\x1f !~\x7f", "\\x1f !~\\x7f"},
      {"\x1f", "\\x1f"},
      {" ", " "},
      {"~", "~"},
      {"\x7f", "\\x7f"},
      {"[\\]", "[\\\\]"},
      {"\\ab", "\\\\ab"},
      {"ab\\", "ab\\\\"},
      {"\\\\", "\\\\\\\\"},
      {"run\trun\nrun", "run\\trun\\nrun"},
      {"a\x81", "a\\x81"},
      {"\x81z", "\\x81z"},
      {"\0a\0"s, "\\x00a\\x00"},
  };
  for (TextMode mode : {TextMode::Ascii, TextMode::Utf8, TextMode::Latin1, TextMode::Cp1252}) {
    for (const auto& c : cases) {
      EXPECT_EQ(escape_bytes(c.bytes, mode), c.shown)
          << c.bytes << " in mode " << static_cast<int>(mode);
    }
  }
}

// Runs are found eight bytes at a time: each byte, at each place of a run
// longer than a word, ends the run where it would alone.
TEST(EscapeBytes, FindsEachByteAtEachPlaceOfALongRun) {
  for (int byte = 0; byte < 256; ++byte) {
    std::string alone(1, static_cast<char>(byte));
    for (std::size_t place = 0; place < 17; ++place) {
      std::string bytes(17, 'a');
      bytes[place] = static_cast<char>(byte);
      std::string before(place, 'a'), after(16 - place, 'a');
      EXPECT_EQ(escape_bytes(bytes), before + escape_bytes(alone) + after)
          << "byte " << byte << " at " << place;
      std::string quoted = json_string(alone);
      EXPECT_EQ(json_string(bytes),
                "\"" + before + quoted.substr(1, quoted.size() - 2) + after + "\"")
          << "byte " << byte << " at " << place;
    }
  }
}

TEST(CutShownText, CutsOnAWholeCharacterOrEscapeWithAMark) {
  const std::string mark = kCutMark;
  const struct {
    std::string shown;
    std::size_t most;
    std::string cut;
  } cases[] = {
      {"short", 5, "short"},
      {"longer", 5, "lo" + mark},
      {"ab\\\\cdef", 6, "ab" + mark},  // not between the backslashes of \\ .
      {"ab\\\\cdef", 7, "ab\\\\" + mark},
      {"a\\x1b[31m", 7, "a" + mark},  // not inside \x1b
      {"a\\x1b[31m", 8, "a\\x1b" + mark},
      {"a\\t\\tb", 5, "a" + mark},
      {"\xc3\xbc\xc3\xbc\xc3\xbc", 5, "\xc3\xbc" + mark},  // not inside a UTF-8 character
      {"\xc3\xbc\xc3\xbc\xc3\xbc", 4, mark},
      {"\xf0\x9f\x99\x82!!", 6, "\xf0\x9f\x99\x82!!"},
      {"\xf0\x9f\x99\x82!!", 5, mark},
      {"\xf0\x9f\x99\x82wxyz", 6, mark},  // not inside a 4-byte character
      {"\xf0\x9f\x99\x82wxyz", 7, "\xf0\x9f\x99\x82" + mark},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_shown_text(c.shown, c.most), c.cut) << c.shown;
}

TEST(EscapeBytes, EveryByteRoundTrips) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  EXPECT_EQ(unescape_bytes(escape_bytes(every_byte)), every_byte);
}

TEST(EscapeBytes, ShowsValidUtf8AsItIsWhereAsked) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"gr\xc3\xbc\xc3\x9f"
       "e \xe6\x97\xa5 \xf0\x9f\x99\x82",
       "gr\xc3\xbc\xc3\x9f"
       "e \xe6\x97\xa5 \xf0\x9f\x99\x82"},
      {"\xc2\xa0\xdf\xbf\xe0\xa0\x80\xef\xbf\xbd\xf4\x8f\xbf\xbf",  // edges of each length
       "\xc2\xa0\xdf\xbf\xe0\xa0\x80\xef\xbf\xbd\xf4\x8f\xbf\xbf"},
      {"\t\x1b[31m\x7f\\", "\\t\\x1b[31m\\x7f\\\\"},  // ASCII as ever
      {"\xc3", "\\xc3"},                              // cut short
      {"\xc3x", "\\xc3x"},
      {"\xe6\x97", "\\xe6\\x97"},
      {"\x80\xbf", "\\x80\\xbf"},                       // lone continuations
      {"\xc0\xaf\xc1\xbf\xe0\x9f\xbf\xf0\x8f\xbf\xbf",  // overlong forms
       "\\xc0\\xaf\\xc1\\xbf\\xe0\\x9f\\xbf\\xf0\\x8f\\xbf\\xbf"},
      {"\xed\xa0\x80\xed\xbf\xbf", "\\xed\\xa0\\x80\\xed\\xbf\\xbf"},  // surrogates
      {"\xf4\x90\x80\x80\xf5\x80\x80\x80\xff",                         // past U+10FFFF
       "\\xf4\\x90\\x80\\x80\\xf5\\x80\\x80\\x80\\xff"},
      {"\xc2\x85\xc2\x9b", "\\xc2\\x85\\xc2\\x9b"},     // C1 controls
      {"\xe2\x80\xae\xe2\x81\xa6\xd8\x9c\xe2\x80\x8f",  // bidirectional
       "\\xe2\\x80\\xae\\xe2\\x81\\xa6\\xd8\\x9c\\xe2\\x80\\x8f"},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\\xe2\\x80\\xa8\\xe2\\x80\\xa9"},  // line, paragraph
      {"\xe6\x97\xe6\x97\xa5", "\\xe6\\x97\xe6\x97\xa5"},              // resumes after a fault
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_bytes(c.bytes, TextMode::Utf8), c.shown);
    EXPECT_EQ(unescape_bytes(c.shown), c.bytes);
  }
}

// The UTF-8 of a code point.
std::string utf8(char32_t c) {
  if (c < 0x800) return {static_cast<char>(0xc0 | c >> 6), static_cast<char>(0x80 | (c & 0x3f))};
  if (c < 0x10000)
    return {static_cast<char>(0xe0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3f)),
            static_cast<char>(0x80 | (c & 0x3f))};
  return {static_cast<char>(0xf0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3f)),
          static_cast<char>(0x80 | (c >> 6 & 0x3f)), static_cast<char>(0x80 | (c & 0x3f))};
}

// What drives the display or shows as nothing is escaped, each range to
// its edges; the characters just outside each range are text.
TEST(EscapeBytes, EscapesEveryCharacterThatDrivesOrHidesInUtf8) {
  const struct {
    char32_t first, last;
  } escaped[] = {
      {0x80, 0x9f},        // C1 controls
      {0xad, 0xad},        // soft hyphen
      {0x61c, 0x61c},      // Arabic letter mark
      {0x180e, 0x180e},    // Mongolian vowel separator
      {0x200b, 0x200f},    // zero width space, non-joiner, joiner; marks
      {0x2028, 0x202e},    // line, paragraph; embeddings, overrides
      {0x2060, 0x206f},    // word joiner, invisible operators, isolates
      {0xfeff, 0xfeff},    // zero width no-break space
      {0xfff9, 0xfffb},    // interlinear annotation
      {0x1bca0, 0x1bca3},  // shorthand format controls
      {0x1d173, 0x1d17a},  // musical symbol format controls
      {0xe0000, 0xe007f},  // tags
  };
  for (const auto& range : escaped) {
    for (char32_t c = range.first; c <= range.last; ++c) {
      std::string bytes = utf8(c);
      EXPECT_EQ(escape_bytes(bytes, TextMode::Utf8), escape_bytes(bytes, TextMode::Ascii))
          << std::hex << static_cast<unsigned>(c);
    }
    for (char32_t c : {range.first - 1, range.last + 1}) {
      if (c == 0x7f) continue;  // DEL, an ASCII control
      std::string bytes = utf8(c);
      EXPECT_EQ(escape_bytes(bytes, TextMode::Utf8), bytes) << std::hex << static_cast<unsigned>(c);
    }
  }
  // Variation selectors, which pick an emoji's look, are no format characters.
  EXPECT_EQ(escape_bytes(utf8(0x2764) + utf8(0xfe0f), TextMode::Utf8), utf8(0x2764) + utf8(0xfe0f));
}

TEST(EscapeBytes, ReadsASingleByteCodePageWhereAsked) {
  const struct {
    TextMode mode;
    std::string bytes;
    std::string shown;
    std::string json;
  } cases[] = {
      {TextMode::Cp1252,
       "Gr\xfc\xdf"
       "e \x80\x85\x9f",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac\xe2\x80\xa6\xc5\xb8",
       R"("Gr\u00fc\u00dfe \u20ac\u2026\u0178")"},
      // Undefined in Windows-1252: escaped, U+FFFD in JSON.
      {TextMode::Cp1252, "\x81\x8d\x8f\x90\x9d", "\\x81\\x8d\\x8f\\x90\\x9d",
       R"("\ufffd\ufffd\ufffd\ufffd\ufffd")"},
      // Latin-1's 0x80 to 0x9F are C1 controls: escaped, but in JSON.
      {TextMode::Latin1,
       "Gr\xfc\xdf"
       "e \x85\xa0",
       "Gr\xc3\xbc\xc3\x9f"
       "e \\x85\xc2\xa0",
       R"("Gr\u00fc\u00dfe \u0085\u00a0")"},
      // ASCII as ever; UTF-8 bytes are two Latin-1 characters each.
      {TextMode::Cp1252, "\t\x1b\\", "\\t\\x1b\\\\", R"("\u0009\u001b\\")"},
      {TextMode::Latin1, "\xc3\xbc", "\xc3\x83\xc2\xbc", R"("\u00c3\u00bc")"},
      // The soft hyphen shows as nothing: escaped, but in JSON.
      {TextMode::Latin1, "\xad", "\\xad", R"("\u00ad")"},
      {TextMode::Cp1252, "\xad", "\\xad", R"("\u00ad")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_bytes(c.bytes, c.mode), c.shown) << c.bytes;
    EXPECT_EQ(json_string(c.bytes, c.mode), c.json) << c.bytes;
  }
}

TEST(NoticeText, BreaksLinesAndSpacesTabsButEscapesTheRest) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"line one\nline two\r\nline three\ttabbed", "line one\nline two\nline three    tabbed"},
      {"lone\rreturn", "lone\\rreturn"},
      {"\n\n", "\n\n"},
      {"end\r", "end\\r"},
      {"\r\r\n", "\\r\n"},
      {"a\\b \x1b[31m \xff", "a\\\\b \\x1b[31m \\xff"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(notice_text(c.bytes, TextMode::Ascii), c.shown) << c.bytes;
  EXPECT_EQ(notice_text("gr\xc3\xbc\xc3\x9f"
                        "e\n\xe2\x80\xae",
                        TextMode::Utf8),
            "gr\xc3\xbc\xc3\x9f"
            "e\n\\xe2\\x80\\xae");
  // A cut takes a line break as one byte of text, and never cuts an escape.
  EXPECT_EQ(cut_shown_text(notice_text("ab\ncd\x01", TextMode::Ascii), 8),
            std::string("ab\ncd") + kCutMark);
}

TEST(UnescapeBytes, RefusesTextEscapeBytesCannotMake) {
  for (const char* text : {"\\", "\\x", "\\x4", "\\xg0", "\\X41", "\\q", "\x01", "\\xAB"}) {
    EXPECT_EQ(unescape_bytes(text), std::nullopt) << text;
  }
}

TEST(JsonString, ReadsTheBytesAsUtf8) {
  const struct {
    std::string bytes;
    std::string json;
  } cases[] = {
      {"a\"\\\n\x7f", R"("a\"\\\u000a\u007f")"},
      {"gr\xc3\xbc\xc3\x9f"
       "e",
       R"("gr\u00fc\u00dfe")"},
      {"\xe6\x97\xa5 \xf0\x9f\x99\x82", R"("\u65e5 \ud83d\ude42")"},
      // One U+FFFD for each maximal part that is not valid.
      {"\xe9", R"("\ufffd")"},
      {"\xe6\x97", R"("\ufffd")"},
      {"\xe6\x97x", R"("\ufffdx")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
      {"\xf0\x9f\x99", R"("\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.bytes), c.json) << c.json;
}

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64("\xff\xfe\xfd\xfc"), "//79/A==");
}

}  // namespace
