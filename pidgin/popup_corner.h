#pragma once

#include <string>

#include "notice_layout.h"
#include "translation.h"

// Which corner of the work area (the primary monitor's, but for the panels)
// the plug-in's popups stack from: upwards from a bottom corner, downwards
// from a top one, the oldest nearest the corner.
enum class Corner { BottomRight, BottomLeft, TopRight, TopLeft };

struct CornerChoice {
  const char* value;  // the preference's
  const char* label;  // the Configure frame's
  Corner corner;
};

// The choices, the default first (where quipcatch's notices go on Windows).
inline constexpr CornerChoice kCornerChoices[] = {
    {"bottom-right", N_("Bottom right"), Corner::BottomRight},
    {"bottom-left", N_("Bottom left"), Corner::BottomLeft},
    {"top-right", N_("Top right"), Corner::TopRight},
    {"top-left", N_("Top left"), Corner::TopLeft},
};

// The corner of `value`; the default where it names none.
Corner corner_named(const std::string& value);

// `place`, a place of the stack from the bottom right corner of `area`
// (stack_notices), as the same place from `corner`: mirrored across the
// area's middle, across, down, or both.
ScreenRect placed_in_corner(const ScreenRect& place, const ScreenRect& area, Corner corner);
