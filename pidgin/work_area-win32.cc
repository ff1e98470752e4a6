#include "work_area.h"

#include <windows.h>

// GDK's win32 backend has no _NET_WORKAREA: the work area is Windows' own,
// the primary monitor's but for the taskbar. GDK counts from the top left
// corner of all monitors together, Windows from the primary monitor's.
ScreenRect work_area(GdkScreen* screen) {
  RECT area;
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0))
    return {0, 0, gdk_screen_get_width(screen), gdk_screen_get_height(screen)};
  int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  return {area.left - left, area.top - top, area.right - left, area.bottom - top};
}
