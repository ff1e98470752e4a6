#pragma once

#include <glib.h>

// What purple_host needs of its system to run libpurple's main loop, a twin
// each (host_channels-posix.cc, host_channels-win32.cc).

// A new channel that watches `socket`, one given to purple_input_add, as
// the platform's Pidgin watches it.
GIOChannel* socket_channel(int socket);

// A new channel on standard input, read a line at a time.
GIOChannel* standard_input_channel();

// Quits `loop` at a request to stop (SIGTERM) where the system sends one;
// elsewhere the host ends at the end of its input or when it is ended.
void quit_on_stop_request(GMainLoop* loop);
