#include "host_channels.h"

// libpurple's own channel for a socket, which Pidgin for Windows gives every
// socket of purple_input_add (its gtkeventloop.c). Declared here:
// win32dep.h, which declares it, renames the C library's socket calls.
extern "C" GIOChannel* wpurple_g_io_channel_win32_new_socket(int socket);

GIOChannel* socket_channel(int socket) { return wpurple_g_io_channel_win32_new_socket(socket); }

GIOChannel* standard_input_channel() {
  GIOChannel* input = g_io_channel_win32_new_fd(0);
  // GLib asks a pipe whether it is readable with PeekNamedPipe, which Wine
  // refuses for a pipe from Linux: the channel would say "not readable".
  input->is_readable = TRUE;
  return input;
}

void quit_on_stop_request(GMainLoop*) {}
