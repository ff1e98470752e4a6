// A desktop notification server of the tests' own, on the session bus that
// DBUS_SESSION_BUS_ADDRESS names: owns org.freedesktop.Notifications, keeps
// every notification open until told to close it, and writes what it was
// asked, one JSON object a line on standard output:
//   {"kind":"owned"}                          (the name is ours: ready)
//   {"kind":"notify","id":"N","app":...,"icon":...,"summary":...,"body":...,
//    "timeout":"MS","category":...}
//   {"kind":"closed","id":"N"}                (CloseNotification, or "close")
//
// usage: notification_server [--no-markup]
//   --no-markup  its capabilities hold no "body-markup"
// Standard input takes one command a line: "close N" closes notification N
// as a user's click would (NotificationClosed, reason 2), answered
// {"kind":"done"}. At the end of standard input the server ends.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "json_report.h"

namespace {

// Serves both as the bus name to own and as the interface name in the emitted signal.
constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// GDBus checks each incoming call against these signatures before on_method runs, so the
// g_variant_get formats below must match them.
constexpr char kInterface[] =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/></method>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface></node>";

GMainLoop* main_loop;
GDBusConnection* bus;
bool markup = true;
// Raised before use, so the first notification gets 1 and 0 stays free to mean "replaces nothing".
guint32 last_id = 0;

// No list of open notifications is kept: an id that was never given out, or is already closed, is
// reported and signalled all the same. The signal has no destination, so it goes to every listener
// on the bus.
void close_notification(guint32 id, guint32 reason) {
  report({{"kind", "closed"}, {"id", std::to_string(id)}});
  g_dbus_connection_emit_signal(bus, nullptr, kPath, kName, "NotificationClosed",
                                g_variant_new("(uu)", id, reason), nullptr);
}

GVariant* notified(GVariant* parameters) {
  const char *app, *icon, *summary, *body;
  guint32 replaces;
  GVariantIter* actions;
  GVariant* hints;
  gint32 timeout;
  // The "&s" strings point into `parameters` and must not be freed; the actions iterator and the
  // hints are new references that this function releases.
  g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                &actions, &hints, &timeout);
  // Stays empty when the hints hold no "category" or one that is not a string, as the lookup then
  // leaves it alone.
  const char* category = "";
  g_variant_lookup(hints, "category", "&s", &category);
  // A replacement keeps its id and leaves the counter as it is: after ids 1 and 2, a call
  // replacing 1 answers 1, and the next new one gets 3.
  guint32 id = replaces != 0 ? replaces : ++last_id;
  report({{"kind", "notify"},
          {"id", std::to_string(id)},
          {"app", app},
          {"icon", icon},
          {"summary", summary},
          {"body", body},
          {"timeout", std::to_string(timeout)},
          {"category", category}});
  g_variant_iter_free(actions);
  // Only after the report, since `category` points into the hints.
  g_variant_unref(hints);
  return g_variant_new("(u)", id);
}

void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "Notify") == 0) {
    g_dbus_method_invocation_return_value(invocation, notified(parameters));
  } else if (std::strcmp(method, "CloseNotification") == 0) {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    // The caller gets its empty reply before the signal goes out with reason 3, closed by a call.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    close_notification(id, 3);
  } else if (std::strcmp(method, "GetCapabilities") == 0) {
    const char* with_markup[] = {"body", "body-markup", nullptr};
    const char* without[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(^as)", markup ? with_markup : without));
  } else {
    // Only GetServerInformation is left here: GDBus itself refuses methods the interface does not
    // declare.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "notification_server", "quipcast tests", "1", "1.2"));
  }
}

gboolean on_command(GIOChannel* input, GIOCondition, gpointer) {
  char* line = nullptr;
  gsize length = 0;
  // The end of input and a read error both end the main loop, and with it the server.
  if (g_io_channel_read_line(input, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(main_loop);
    return FALSE;
  }
  unsigned long id = 0;
  if (std::sscanf(line, "close %lu", &id) == 1) close_notification(static_cast<guint32>(id), 2);
  g_free(line);
  // Comes after any "closed" line, and answers lines that were no valid command too, so a test can
  // wait for it after each line.
  report({{"kind", "done"}});
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  markup = !(argc > 1 && std::strcmp(argv[1], "--no-markup") == 0);
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "notification_server: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
  // Registered before the name is requested, so that a client that sees the name finds the object
  // there.
  g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  main_loop = g_main_loop_new(nullptr, FALSE);
  // Without queueing, a name that is already taken ends the server with status 1 instead of
  // leaving it waiting. The callbacks run from the main loop, so "owned" is written only once that
  // runs.
  g_bus_own_name_on_connection(
      bus, kName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const char*, gpointer) {
        report({{"kind", "owned"}});
      },
      [](GDBusConnection*, const char*, gpointer) {
        std::fputs("notification_server: the name is another's\n", stderr);
        std::exit(1);
      },
      nullptr, nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  // Hang-ups and errors are watched as well, so that a closed pipe wakes on_command, whose failed
  // read then quits the loop.
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_command,
                 nullptr);
  g_main_loop_run(main_loop);
  return 0;
}
