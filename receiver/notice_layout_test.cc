#include "notice_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<int> times(int count, int height) { return std::vector<int>(count, height); }

// A notice at 96 DPI is 360 wide, a gap of 8 from the corner and from the
// next; at 144 DPI 540 and 12. As many stack as fit, and always one.
TEST(NoticeLayout, StacksWhatFitsTheWorkAreaAtTheDpi) {
  const struct {
    int dpi;
    ScreenRect work_area;
    std::vector<int> heights;
    std::size_t shown;
    ScreenRect first, last;
  } cases[] = {
      {96, {0, 0, 1024, 768}, times(4, 150), 4, {656, 610, 1016, 760}, {656, 136, 1016, 286}},
      {144, {0, 0, 1024, 768}, times(4, 225), 3, {472, 531, 1012, 756}, {472, 57, 1012, 282}},
      {96, {0, 0, 800, 600}, times(4, 150), 3, {432, 442, 792, 592}, {432, 126, 792, 276}},
      {144, {0, 0, 800, 600}, times(4, 60), 4, {248, 528, 788, 588}, {248, 312, 788, 372}},
      {96, {0, 0, 320, 200}, times(2, 150), 1, {8, 42, 312, 192}, {8, 42, 312, 192}},
      // The second would reach within the gap of the top edge.
      {96, {0, 0, 800, 300}, times(2, 140), 1, {432, 152, 792, 292}, {432, 152, 792, 292}},
      {144, {0, 0, 320, 200}, times(2, 300), 1, {12, 0, 308, 188}, {12, 0, 308, 188}},
      // A taskbar at the top: its side is the work area's edge too.
      {96, {0, 40, 800, 600}, times(4, 150), 3, {432, 442, 792, 592}, {432, 126, 792, 276}},
      {96, {0, 200, 800, 600}, times(4, 150), 2, {432, 442, 792, 592}, {432, 284, 792, 434}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " DPI, work area " << c.work_area.width() << "x"
                                    << c.work_area.height() << "+" << c.work_area.top);
    NoticeSizes sizes = notice_sizes(c.dpi, c.work_area, 40);
    std::vector<ScreenRect> places = stack_notices(c.work_area, sizes, c.heights);
    ASSERT_EQ(places.size(), c.shown);
    EXPECT_EQ(places.front(), c.first);
    EXPECT_EQ(places.back(), c.last);
    for (const ScreenRect& place : places) {
      EXPECT_GE(place.left, c.work_area.left);
      EXPECT_GE(place.top, c.work_area.top);
      EXPECT_LE(place.right, c.work_area.right);
      EXPECT_LE(place.bottom, c.work_area.bottom);
    }
  }
}

// The message's height is bounded so that a whole notice stays inside the
// work area: its text is then cut, and marked, rather than the window.
TEST(NoticeLayout, BoundsTheTextToWhatTheWorkAreaLeaves) {
  const struct {
    int dpi;
    ScreenRect work_area;
    int chrome_height;
    NoticeSizes sizes;
  } cases[] = {
      {96, {0, 0, 1024, 768}, 20, {360, 8, 8, 116}},
      {144, {0, 0, 1024, 768}, 30, {540, 12, 12, 174}},
      {120, {0, 0, 1024, 768}, 25, {450, 10, 10, 145}},
      // Rounded, not cut off: 412.5, 9.2 and 132.9.
      {110, {0, 0, 1024, 768}, 20, {413, 9, 9, 133}},
      {96, {0, 0, 320, 200}, 20, {304, 8, 8, 116}},
      {144, {0, 0, 320, 200}, 30, {296, 12, 12, 122}},
      {96, {0, 0, 100, 50}, 20, {84, 8, 8, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " DPI, work area " << c.work_area.width() << "x"
                                    << c.work_area.height());
    NoticeSizes sizes = notice_sizes(c.dpi, c.work_area, c.chrome_height);
    EXPECT_EQ(sizes.width, c.sizes.width);
    EXPECT_EQ(sizes.padding, c.sizes.padding);
    EXPECT_EQ(sizes.gap, c.sizes.gap);
    EXPECT_EQ(sizes.most_text_height, c.sizes.most_text_height);
  }
}

// The cut is found with the window system's measure passed in: here one
// that fits a number of bytes. A cut is never inside a character (so never
// between the halves of a UTF-16 surrogate pair either) or an escape, and
// a text that nothing of fits, however short, shows the mark alone.
TEST(NoticeLayout, FitsTheTextWhereTheMeasureSaysAndNeverCutsAUnit) {
  const std::string smile = "\xf0\x9f\x99\x82";  // U+1F642
  const struct {
    std::string shown;
    std::size_t most_fitting;
    std::string fitted;
  } cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdef", 5, "ab\u2026"},
      {"abcdef", 3, "\u2026"},
      {"abcdef", 0, "\u2026"},
      {"ab", 0, "\u2026"},  // shorter than the mark
      {"x", 0, "\u2026"},
      {"", 0, ""},
      {"ab" + smile + "cdef", 9, "ab" + smile + "\u2026"},
      {"ab" + smile + "cdef", 8, "ab\u2026"},  // not inside it
      {smile + "xyz", 6, "\u2026"},
      {"a\\x1bzzzz", 7, "a\u2026"},  // not inside the escape
      {"a\\x1bzzzz", 8, "a\\x1b\u2026"},
      {"a\\\\bcd", 5, "a\u2026"},  // an escaped backslash is one unit
      {"one\ntwo\nthree", 10, "one\ntwo\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shown << ", " << c.most_fitting << " bytes fit");
    std::vector<std::string> measured;
    std::string fitted = fitted_text(c.shown, [&](const std::string& text) {
      measured.push_back(text);
      return text.size() <= c.most_fitting;
    });
    EXPECT_EQ(fitted, c.fitted);
    // Each text measured is the whole, or a beginning of it and the mark.
    for (const std::string& text : measured) {
      if (text == c.shown) continue;
      ASSERT_GE(text.size(), 3u);
      EXPECT_EQ(text.substr(text.size() - 3), "\u2026");
      EXPECT_EQ(c.shown.compare(0, text.size() - 3, text, 0, text.size() - 3), 0) << text;
    }
  }
}

TEST(MoreMessages, CountsInTheSingularAndThePlural) {
  const struct {
    long count;
    const char* said;
  } cases[] = {{1, "1 more message"}, {2, "2 more messages"}, {1000, "1000 more messages"}};
  for (const auto& c : cases) EXPECT_EQ(more_messages(c.count), c.said) << c.count;
}

}  // namespace
