#pragma once

#include <memory>

#include "showing.h"

// Messages as the desktop's own notifications, where the desktop has a
// notification server (org.freedesktop.Notifications on the session bus:
// GNOME's, KDE's, dunst, ...), so that they join the user's other
// notifications. At most kMostNoticesOpen are open at once (notice_layout.h);
// the rest are counted (showing.h) until the server says one has closed.
// Each stays the seconds that `seconds` says as it goes (the user's choice
// of the moment), as the server allows. The text goes as plain text:
// escaped for the server's markup where the server reads markup.

// Whether this system has the desktop's notifications at all; false where
// the way to them is not built (Windows).
bool desktop_notifications_exist();

// Notifications for the session bus that DBUS_SESSION_BUS_ADDRESS names
// (or the desktop's own); nullptr where the system has none. Where the bus
// or the server cannot be reached, the first text that fails says why, once,
// in libpurple's debug log and to the user, on behalf of `plugin`.
using SecondsShown = int (*)();
std::unique_ptr<Showing> make_desktop_notifications(void* plugin, SecondsShown seconds);
