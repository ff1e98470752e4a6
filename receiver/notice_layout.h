#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Where notice windows of our own go (quipcatch.exe's, desktop_notice-win32.cc,
// and the Pidgin plug-in's popups): their sizes at a screen's DPI, the stack
// of them in the corner of the work area (the screen but for the taskbar),
// and what every kind of notice says alike. Pixels throughout; no system
// call, so that any screen can be tried.

// The most bytes of shown text (escape.h) a notice holds: a longer text is
// cut, and marked (cut_shown_text).
inline constexpr std::size_t kLongestNoticeText = 400;

// The most notices open at once (those the screen holds, where fewer); a
// message that comes while there are this many is counted.
inline constexpr int kMostNoticesOpen = 4;

// How long a notice window of our own stays, unless its user chose other.
inline constexpr int kNoticeSeconds = 6;

// What one notice says of `count` messages that got none, as the screen had
// no room: "1 more message", "2 more messages".
std::string more_messages(long count);

struct ScreenRect {
  int left, top, right, bottom;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const ScreenRect& other) const;
};

struct NoticeSizes {
  int width;             // of the window, narrower where the work area is
  int padding;           // inside the window, around its text
  int gap;               // between two notices, and from the work area's edge
  int most_text_height;  // of the message; a taller one is cut, and marked
};

// The sizes at `dpi` (96 is 100 %) in `work_area`: at 96 DPI a window 360
// wide with text at most 116 high, each size scaled with the DPI; the
// width cut to the work area's, and the text's height to what leaves the
// window (whose title and frame take `chrome_height`) inside it.
NoticeSizes notice_sizes(int dpi, const ScreenRect& work_area, int chrome_height);

// The places of notices `heights` high, the oldest first, from the bottom
// right corner of `work_area` upwards, a gap apart: those that fit, and
// always the first, cut to the work area where even it does not fit.
std::vector<ScreenRect> stack_notices(const ScreenRect& work_area, const NoticeSizes& sizes,
                                      const std::vector<int>& heights);

// Whether a notice's text fits the notice: the window system's measure, or
// a test's.
using FitsMeasure = std::function<bool(const std::string& text)>;

// What a notice shows of `shown` (escape.h's shown text, in UTF-8): all of
// it where it fits, else the longest of its beginnings that fits with the
// cut mark after it, never cut inside a character or an escape
// (shown_beginning), as `fits` measures; the mark alone where no beginning
// fits.
std::string fitted_text(std::string_view shown, const FitsMeasure& fits);
