/*
 * Narrows the primary monitor's rectangle to its overlap with the root window's _NET_WORKAREA, and
 * keeps it whole where that property cannot be read.
 */
#include "work_area.h"

#include <algorithm>

ScreenRect work_area(GdkScreen* screen) {
  GdkRectangle monitor;
  gdk_screen_get_monitor_geometry(screen, gdk_screen_get_primary_monitor(screen), &monitor);
  ScreenRect area{monitor.x, monitor.y, monitor.x + monitor.width, monitor.y + monitor.height};
  GdkAtom type;
  int format = 0, length = 0;
  guchar* data = nullptr;
  if (gdk_property_get(gdk_screen_get_root_window(screen),
                       gdk_atom_intern_static_string("_NET_WORKAREA"),
                       gdk_atom_intern_static_string("CARDINAL"), 0, 16, FALSE, &type, &format,
                       &length, &data) &&
      format == 32 && length >= static_cast<int>(4 * sizeof(long))) {
    // Format 32 comes as C longs: x, y, width, height of the first desktop.
    const long* values = reinterpret_cast<const long*>(data);
    // The property can span several monitors, hence the overlap: a monitor from x 1920 to 3840
    // with a work area of x 0, width 3840 keeps left 1920 and right 3840.
    area.left = std::max(area.left, static_cast<int>(values[0]));
    area.top = std::max(area.top, static_cast<int>(values[1]));
    area.right = std::min(area.right, static_cast<int>(values[0] + values[2]));
    area.bottom = std::min(area.bottom, static_cast<int>(values[1] + values[3]));
  }
  g_free(data);
  return area;
}
