/*
 * Works out how large notices are, where they stack and how much text they show, from numbers and
 * a measure passed in. The sizes from notice_sizes feed stack_notices, while fitted_text cuts the
 * text apart from both.
 */
#include "notice_layout.h"

#include <algorithm>

#include "escape.h"

namespace {

constexpr int kBaseDpi = 96;
constexpr int kWidth = 360;
constexpr int kPadding = 8;
constexpr int kGap = 8;
constexpr int kMostTextHeight = 116;  // the longest text in the usual font, and some

// Adding half the base rounds to the nearest pixel: 360 at 110 DPI is 412.5 and gives 413.
int scaled(int pixels, int dpi) { return (pixels * dpi + kBaseDpi / 2) / kBaseDpi; }

// `shown`'s beginning of at most `most` bytes, and the cut mark.
std::string cut_at(std::string_view shown, std::size_t most) {
  return std::string(shown.substr(0, shown_beginning(shown, most))) + kCutMark;
}

}  // namespace

std::string more_messages(long count) {
  return std::to_string(count) + (count == 1 ? " more message" : " more messages");
}

bool ScreenRect::operator==(const ScreenRect& other) const {
  return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
}

NoticeSizes notice_sizes(int dpi, const ScreenRect& work_area, int chrome_height) {
  NoticeSizes sizes{scaled(kWidth, dpi), scaled(kPadding, dpi), scaled(kGap, dpi),
                    scaled(kMostTextHeight, dpi)};
  sizes.width = std::max(1, std::min(sizes.width, work_area.width() - 2 * sizes.gap));
  int room = work_area.height() - 2 * sizes.gap - chrome_height - 2 * sizes.padding;
  // In a work area 200 high at 144 DPI with chrome of 30, 200 - 24 - 30 - 24 leaves 122, less than
  // the scaled 174. Without the floor of 0, a tiny area would give a negative height.
  sizes.most_text_height = std::max(0, std::min(sizes.most_text_height, room));
  return sizes;
}

std::vector<ScreenRect> stack_notices(const ScreenRect& work_area, const NoticeSizes& sizes,
                                      const std::vector<int>& heights) {
  std::vector<ScreenRect> places;
  int right = work_area.right - sizes.gap;
  int left = std::max(work_area.left, right - sizes.width);
  int bottom = work_area.bottom - sizes.gap;
  for (int height : heights) {
    int top = bottom - height;
    // With two notices of 140 in a height of 300, the second's top would be 4, inside the gap of
    // 8, so stacking ends.
    if (top < work_area.top + sizes.gap && !places.empty()) break;
    places.push_back({left, std::max(top, work_area.top), right, bottom});
    bottom = top - sizes.gap;
  }
  return places;
}

// A search by halves over the bytes kept: a beginning fits where every
// shorter one does.
std::string fitted_text(std::string_view shown, const FitsMeasure& fits) {
  std::string whole(shown);
  if (whole.empty() || fits(whole)) return whole;
  // `too_long` starts at the whole text, already found not to fit; `fitting` 0 is never measured,
  // so the mark alone is the fallback. For "abcdef" with 5 bytes fitting, lengths 3, 1 and 2 are
  // tried, giving "ab" and the 3-byte mark.
  std::size_t fitting = 0, too_long = shown.size();
  while (too_long - fitting > 1) {
    std::size_t middle = fitting + (too_long - fitting) / 2;
    if (fits(cut_at(shown, middle)))
      fitting = middle;
    else
      too_long = middle;
  }
  return cut_at(shown, fitting);
}
