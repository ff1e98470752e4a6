#pragma once

#include <gdk/gdk.h>

#include "notice_layout.h"

// Where the popups may go on `screen`, in GDK's coordinates: the primary
// monitor but for the panels or the taskbar, as the system says (a twin
// each: work_area-posix.cc asks the window manager's _NET_WORKAREA,
// work_area-win32.cc asks Windows); the whole monitor where it says nothing.
// Calls nothing newer than GTK 2.16, what Pidgin for Windows ships.
ScreenRect work_area(GdkScreen* screen);
