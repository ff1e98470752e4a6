/*
 * Wraps plain file descriptors in GLib channels and lets a GLib signal source, rather than a raw
 * handler, quit the loop.
 */
#include "host_channels.h"

#include <glib-unix.h>

#include <csignal>

GIOChannel* socket_channel(int socket) { return g_io_channel_unix_new(socket); }

GIOChannel* standard_input_channel() { return g_io_channel_unix_new(0); }

void quit_on_stop_request(GMainLoop* loop) {
  g_unix_signal_add(
      SIGTERM,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop);
}
