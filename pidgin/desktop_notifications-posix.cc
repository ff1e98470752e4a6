#include "desktop_notifications.h"

#include <gio/gio.h>
#include <purple.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "notice_layout.h"
#include "popup_text.h"
#include "translation.h"

namespace {

constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";

// The notifications of one session bus. Each text is one Notify call; it
// counts as open from the call until the server says it closed (or, where
// the call failed, until its answer), so that four calls on their way are
// four open. A server that goes (dunst restarted) took its notifications
// along, without a word of each: they count as closed then.
class DesktopNotifications : public Showing {
 public:
  DesktopNotifications(void* plugin, SecondsShown seconds);
  // Leaves the notifications shown: they are the desktop's now, and go
  // after their seconds or when the user closes them.
  ~DesktopNotifications() override;
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

 private:
  bool open(const std::string& heading, const std::string& text, unsigned long number) override;
  void notify(const std::string& heading, const std::string& text);
  void tell_failure(const char* why);

  static void on_capabilities(GObject* bus, GAsyncResult* result, gpointer data);
  static void on_notified(GObject* bus, GAsyncResult* result, gpointer data);
  static void on_closed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer data);
  static void on_server_came(GDBusConnection*, const char*, const char*, gpointer data);
  static void on_server_gone(GDBusConnection*, const char*, gpointer data);
  void ask_capabilities();

  void* plugin_;
  SecondsShown seconds_;
  GDBusConnection* bus_;  // none where the session bus cannot be reached
  std::string no_bus_;    // why not
  GCancellable* cancellable_;
  guint closed_subscription_ = 0;
  guint server_watch_ = 0;
  int on_their_way_ = 0;  // Notify calls not answered yet, and those held
  std::set<guint32> open_;
  // Until the server has said whether it reads markup, the texts wait.
  bool markup_known_ = false;
  bool markup_ = true;
  std::vector<std::pair<std::string, std::string>> held_;
  bool told_ = false;  // of the failure, since the last text shown
};

DesktopNotifications::DesktopNotifications(void* plugin, SecondsShown seconds)
    : plugin_(plugin), seconds_(seconds), bus_(nullptr), cancellable_(g_cancellable_new()) {
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus_ == nullptr) {
    no_bus_ = error->message;
    g_error_free(error);
    return;
  }
  closed_subscription_ =
      g_dbus_connection_signal_subscribe(bus_, kName, kName, "NotificationClosed", kPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_closed, this, nullptr);
  server_watch_ = g_bus_watch_name_on_connection(bus_, kName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                 on_server_came, on_server_gone, this, nullptr);
  ask_capabilities();
}

void DesktopNotifications::ask_capabilities() {
  g_dbus_connection_call(bus_, kName, kPath, kName, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                         on_capabilities, this);
}

DesktopNotifications::~DesktopNotifications() {
  g_cancellable_cancel(cancellable_);  // answers still to come find no one
  g_object_unref(cancellable_);
  if (bus_ == nullptr) return;
  g_bus_unwatch_name(server_watch_);
  g_dbus_connection_signal_unsubscribe(bus_, closed_subscription_);
  g_object_unref(bus_);
}

// Each holds what a notice holds of its text, marked where cut.
bool DesktopNotifications::open(const std::string& heading, const std::string& whole,
                                unsigned long) {
  if (on_their_way_ + static_cast<int>(open_.size()) >= kMostNoticesOpen) return false;
  std::string text = notice_cut(whole);
  if (bus_ == nullptr) {
    tell_failure(no_bus_.c_str());
    return true;  // shown nowhere, and no room taken
  }
  ++on_their_way_;
  if (markup_known_)
    notify(heading, text);
  else
    held_.emplace_back(heading, text);
  return true;
}

void DesktopNotifications::notify(const std::string& heading, const std::string& text) {
  char* body = markup_ ? g_markup_escape_text(text.c_str(), -1) : g_strdup(text.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("im.received"));
  GVariant* call = g_variant_new("(susssas@a{sv}i)", "Quipcast", 0u, "pidgin", heading.c_str(),
                                 body, nullptr, g_variant_builder_end(&hints), seconds_() * 1000);
  g_free(body);
  g_dbus_connection_call(bus_, kName, kPath, kName, "Notify", call, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, on_notified, this);
}

void DesktopNotifications::tell_failure(const char* why) {
  if (told_) return;
  told_ = true;
  purple_debug_error("quipcast", "cannot show a desktop notification: %s\n", why);
  purple_notify_error(plugin_, "Quipcast", _("Quipcast cannot show desktop notifications"), why);
}

// Where the server cannot say (none yet), the texts go escaped.
void DesktopNotifications::on_capabilities(GObject* bus, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);  // its showing has gone
    return;
  }
  auto* notifications = static_cast<DesktopNotifications*>(data);
  if (reply != nullptr) {
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    bool markup = false;
    const char* capability = nullptr;
    while (g_variant_iter_next(capabilities, "&s", &capability))
      markup = markup || std::string(capability) == "body-markup";
    notifications->markup_ = markup;
    g_variant_iter_free(capabilities);
    g_variant_unref(reply);
  } else {
    g_error_free(error);
  }
  notifications->markup_known_ = true;
  for (const auto& [heading, text] : notifications->held_) notifications->notify(heading, text);
  notifications->held_.clear();
}

void DesktopNotifications::on_notified(GObject* bus, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);  // its showing has gone
    return;
  }
  auto* notifications = static_cast<DesktopNotifications*>(data);
  --notifications->on_their_way_;
  if (reply == nullptr) {
    g_dbus_error_strip_remote_error(error);
    notifications->tell_failure(error->message);
    g_error_free(error);
    notifications->room_made();
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  notifications->told_ = false;
  notifications->open_.insert(id);
}

void DesktopNotifications::on_closed(GDBusConnection*, const char*, const char*, const char*,
                                     const char*, GVariant* parameters, gpointer data) {
  auto* notifications = static_cast<DesktopNotifications*>(data);
  guint32 id = 0, reason = 0;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
  g_variant_get(parameters, "(uu)", &id, &reason);
  if (notifications->open_.erase(id) == 0) return;  // another program's
  notifications->room_made();
}

// Another server may read markup otherwise.
void DesktopNotifications::on_server_came(GDBusConnection*, const char*, const char*,
                                          gpointer data) {
  static_cast<DesktopNotifications*>(data)->ask_capabilities();
}

void DesktopNotifications::on_server_gone(GDBusConnection*, const char*, gpointer data) {
  auto* notifications = static_cast<DesktopNotifications*>(data);
  if (notifications->open_.empty()) return;
  notifications->open_.clear();
  notifications->room_made();
}

}  // namespace

bool desktop_notifications_exist() { return true; }

std::unique_ptr<Showing> make_desktop_notifications(void* plugin, SecondsShown seconds) {
  return std::make_unique<DesktopNotifications>(plugin, seconds);
}
