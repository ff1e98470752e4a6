#include "desktop_notifications.h"

// Windows has no session bus: its own notifications are another interface,
// not built here.
bool desktop_notifications_exist() { return false; }

std::unique_ptr<Showing> make_desktop_notifications(void*, SecondsShown) { return nullptr; }
