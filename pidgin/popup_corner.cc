/*
 * Finds the corner a stored value names, and mirrors a place stacked from the bottom right into
 * it.
 */
#include "popup_corner.h"

Corner corner_named(const std::string& value) {
  for (const CornerChoice& choice : kCornerChoices) {
    if (value == choice.value) return choice.corner;
  }
  return kCornerChoices[0].corner;
}

ScreenRect placed_in_corner(const ScreenRect& place, const ScreenRect& area, Corner corner) {
  ScreenRect placed = place;
  if (corner == Corner::BottomLeft || corner == Corner::TopLeft) {
    // The gap at the right becomes the gap at the left: in an area from 0 to 1000, 700 to 990
    // becomes 10 to 300.
    placed.left = area.left + (area.right - place.right);
    placed.right = placed.left + place.width();
  }
  if (corner == Corner::TopRight || corner == Corner::TopLeft) {
    placed.top = area.top + (area.bottom - place.bottom);
    placed.bottom = placed.top + place.height();
  }
  return placed;
}
