// Quipcast for Pidgin: pops up each text that quipcast (or quipcast.exe)
// sends, inside the user's own messenger. The rules of receiving are
// quipcatch's own (reception.h); what is here is the plug-in's life
// (load, preferences, unload) and how a text is shown.
#include <purple.h>
// After <purple.h>, which defines PURPLE_PLUGINS: on Windows <pidgin.h>
// brings in plugin.h, whose PURPLE_INIT_PLUGIN without it makes the entry of
// a plug-in built into libpurple, and the DLL would export nothing.
#include <gtkplugin.h>
#include <pidgin.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "catch_options.h"
#include "configure_frame.h"
#include "desktop_notifications.h"
#include "dialog_showing.h"
#include "failure_text.h"
#include "gtk_dialogs.h"
#include "gtk_popups.h"
#include "notice_layout.h"
#include "popup_corner.h"
#include "purple_reception.h"
#include "received_texts.h"
#include "received_texts_window.h"
#include "socket_address.h"
#include "socket_library.h"
#include "translation.h"
#include "while_away.h"

namespace {

// The preferences, each a row: its path beside its default, whose kind is
// the preference's. They stay when the plug-in is unloaded. The plug-in's
// own are under /plugins/core/quipcast, whatever program loads it; those
// that only Pidgin's windows use are under /plugins/gtk/quipcast, where
// Pidgin keeps its plug-ins' own. Where an earlier release kept one
// elsewhere (`moved_from`), the value there is taken once and that path
// removed, so that a user's choice survives the move.
struct Preference {
  const char* path;
  std::variant<int, std::string> default_value;
  const char* moved_from = nullptr;
};

const Preference kAddress{"/plugins/core/quipcast/address", CatchOptions().address};  // numeric
const Preference kPort{"/plugins/core/quipcast/port", CatchOptions().port};
const Preference kShownAs{"/plugins/gtk/quipcast/shown_as",  // or "dialog", "desktop"
                          std::string("popup"), "/plugins/core/quipcast/shown_as"};
const Preference kSeconds{"/plugins/gtk/quipcast/seconds", kNoticeSeconds,  // a popup stays
                          "/plugins/core/quipcast/seconds"};
const Preference kCorner{"/plugins/gtk/quipcast/corner",  // popup_corner.h
                         std::string(kCornerChoices[0].value)};
const Preference kText{"/plugins/core/quipcast/text", std::string("utf-8")};  // as --text
const Preference kWhileAway{"/plugins/core/quipcast/while_away",              // while_away.h
                            std::string(kWhileAwayChoices[0].value)};
const Preference* const kPreferences[] = {&kAddress, &kPort, &kShownAs,  &kSeconds,
                                          &kCorner,  &kText, &kWhileAway};

// The folders the rows' paths are in, each after the folder it is in.
constexpr const char* kFolders[] = {"/plugins/core/quipcast", "/plugins/gtk",
                                    "/plugins/gtk/quipcast"};

// Where the system refuses the place (the port held by quipcatch or another
// Pidgin, an address not up yet), it is tried again this often.
constexpr guint kRetrySeconds = 3;

struct PlugIn {
  explicit PlugIn(PurplePlugin* plugin) : plugin(plugin) {}

  PurplePlugin* plugin;
  SocketLibrary sockets;
  TextMode text = TextMode::Utf8;
  // Each way of showing is made once chosen and kept until the unload, so
  // that a change of the choice leaves what is on the screen to be read.
  std::unique_ptr<Showing> desktop;
  std::unique_ptr<GtkPopups> popups;
  std::unique_ptr<GtkDialogs> dialogs;
  std::unique_ptr<DialogShowing> notifications;
  Showing* showing = nullptr;  // the one chosen
  ReceivedTexts received;
  std::unique_ptr<ReceivedTextsWindow> window;  // Pidgin's; none elsewhere
  std::unique_ptr<PurpleReception> reception;   // none while it cannot listen
  guint retry_timer = 0;                        // while the system refuses the place
  std::string state;                            // where it listens, or why not
};
PlugIn* running = nullptr;

bool in_pidgin() {
  const char* ui = purple_core_get_ui();
  return ui != nullptr && std::string(ui) == PIDGIN_UI;
}

// A string preference's value; "" where it has none, as one in a
// preferences file edited by hand may not, or is of another kind.
std::string string_preference(const char* path) {
  const char* value = purple_prefs_get_string(path);
  return value != nullptr ? value : "";
}

TextMode chosen_text_mode() {
  TextMode mode = TextMode::Utf8;
  text_mode_named(string_preference(kText.path), mode);
  return mode;
}

// The received texts, at the text `number`: Pidgin's window of them, or
// elsewhere (Finch) the list as one of libpurple's formatted notifications.
void open_received_texts_at(unsigned long number) {
  if (running->window) {
    running->window->open_at(number);
    return;
  }
  purple_notify_formatted(running->plugin, "Quipcast", _("Received Texts"),
                          kept_said(running->received).c_str(),
                          received_texts_markup(running->received).c_str(), nullptr, nullptr);
}

int chosen_seconds() { return std::max(1, purple_prefs_get_int(kSeconds.path)); }

Corner chosen_corner() { return corner_named(string_preference(kCorner.path)); }

// The desktop's notifications where they are asked for and the system has
// them; else popups of our own in Pidgin, or dialogs of our own where they
// are asked for; libpurple's notifications in every other program.
Showing* chosen_showing() {
  std::string shown_as = string_preference(kShownAs.path);
  if (shown_as == "desktop") {
    if (!running->desktop)
      running->desktop = make_desktop_notifications(running->plugin, chosen_seconds);
    if (running->desktop) return running->desktop.get();
  }
  if (!in_pidgin()) {
    if (!running->notifications)
      running->notifications = std::make_unique<DialogShowing>(running->plugin);
    return running->notifications.get();
  }
  if (shown_as == "dialog") {
    if (!running->dialogs) running->dialogs = std::make_unique<GtkDialogs>();
    return running->dialogs.get();
  }
  if (!running->popups)
    running->popups =
        std::make_unique<GtkPopups>(chosen_seconds(), chosen_corner(), open_received_texts_at);
  return running->popups.get();
}

// Keeps quiet, or not, as the user's status and choice say: every way of
// showing that was made, so that each one tells what it kept quietly.
void follow_status() {
  PurpleStatusPrimitive status = purple_savedstatus_get_type(purple_savedstatus_get_current());
  bool quiet = keeps_quiet(status, string_preference(kWhileAway.path));
  for (Showing* showing :
       std::initializer_list<Showing*>{running->desktop.get(), running->popups.get(),
                                       running->dialogs.get(), running->notifications.get()}) {
    if (showing != nullptr) showing->keep_quiet(quiet);
  }
}

void on_status_changed(PurpleSavedStatus*, PurpleSavedStatus*, gpointer) { follow_status(); }

void on_while_away_changed(const char*, PurplePrefType, gconstpointer, gpointer) {
  follow_status();
}

// Every text is kept in the list first, whether it gets a popup or not.
void show(const ShownMessage& message) {
  const ReceivedText& kept = running->received.add(message, running->text);
  if (running->window) running->window->changed();
  running->showing->show(message, running->text, kept.number);
}

// The port preference as a port no socket is left to choose: a number
// from 1 to 65535; else false, and what it is in `said`. 0 would have the
// system pick one, which no sender knows. One of another kind (a
// preferences file edited by hand) would read as 0, and is refused as
// what it holds; it is made a number again, so that Configure Plugin
// shows a port to set (a string stays a string, however it is set). Only
// at the load, before the preference is watched, is it of another kind.
bool read_port(int& port, std::string& said) {
  if (purple_prefs_get_type(kPort.path) != PURPLE_PREF_INT) {
    said = purple_prefs_get_type(kPort.path) == PURPLE_PREF_STRING
               ? "\"" + string_preference(kPort.path) + "\""
               : "of no value";
    purple_prefs_remove(kPort.path);
    purple_prefs_add_int(kPort.path, 0);
    return false;
  }
  port = purple_prefs_get_int(kPort.path);
  said = std::to_string(port);
  return port >= 1 && port <= kHighestPort;
}

std::string capitalized(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// What the user is told where the plug-in cannot listen, in Pidgin's way:
// why, and the way out, as a sentence. The system's own words go to the
// debug log and the state.
std::string cannot_listen_why(const CatchFailure& failure, int port) {
  if (failure.step.rfind("read the address ", 0) == 0)
    return _("Give the address as numbers, such as 127.0.0.1 or ::1: Quipcast looks up no names.");
  if (failure.code == static_cast<FailureCode>(WSAEADDRINUSE))
    return printed(_("Another program listens on port %d: quipcatch, or Quipcast in another "
                     "Pidgin. Choose another port in Tools, Plugins, Quipcast, Configure Plugin "
                     "(and send there with quipcast -P), or end that program."),
                   port);
  return capitalized(failure_said(failure)) + ".";
}

void stop_retrying() {
  if (running->retry_timer != 0) purple_timeout_remove(running->retry_timer);
  running->retry_timer = 0;
}

gboolean on_retry(gpointer);

// Listens as `options` say, or says why not: in the debug log and to the
// user at the first failure, quietly while retrying, and once it listens
// after a failure, that it does again.
void try_listening(const CatchOptions& options, bool retrying) {
  std::string where = options.address + " port " + std::to_string(options.port);
  try {
    running->reception = std::make_unique<PurpleReception>(options, show);
    std::string said = listening_said(options.address, running->reception->port());
    running->state = capitalized(said);
    purple_debug_info("quipcast", "%s\n", said.c_str());
    if (retrying)
      purple_notify_info(running->plugin, "Quipcast",
                         printed(_("Quipcast listens again on %s"), where.c_str()).c_str(),
                         said.c_str());
  } catch (const CatchFailure& failure) {
    std::string why = failure_said(failure);
    running->state = "Not listening: " + why + "; trying again every " +
                     std::to_string(kRetrySeconds) + " seconds";
    running->retry_timer = purple_timeout_add_seconds(kRetrySeconds, on_retry, nullptr);
    if (retrying) return;
    purple_debug_error("quipcast", "%s\n", why.c_str());
    purple_notify_error(running->plugin, "Quipcast",
                        printed(_("Quipcast cannot listen on %s"), where.c_str()).c_str(),
                        cannot_listen_why(failure, options.port).c_str());
  }
}

// Where the preferences say. One it cannot read is said at once, and
// nothing is tried until the preferences change.
void listen() {
  stop_retrying();
  running->reception.reset();
  CatchOptions options;
  options.address = string_preference(kAddress.path);
  std::string port_said;
  SocketAddress address;
  std::string unreadable;
  if (!read_port(options.port, port_said))
    unreadable = "read the port " + port_said;
  else if (!parse_socket_address(options.address, options.port, address))
    unreadable = "read the address " + options.address;
  if (unreadable.empty()) return try_listening(options, false);
  CatchFailure failure{unreadable, static_cast<FailureCode>(WSAEINVAL)};
  std::string why = failure_said(failure);
  running->state = "Not listening: " + why;
  purple_debug_error("quipcast", "%s\n", why.c_str());
  purple_notify_error(
      running->plugin, "Quipcast",
      printed(_("Quipcast cannot listen on %s"), (options.address + " port " + port_said).c_str())
          .c_str(),
      cannot_listen_why(failure, options.port).c_str());
}

gboolean on_retry(gpointer) {
  running->retry_timer = 0;
  CatchOptions options;
  options.address = string_preference(kAddress.path);
  options.port = purple_prefs_get_int(kPort.path);
  try_listening(options, true);
  return FALSE;
}

// Bound at once: the Configure frame sets the address only once it is
// typed (Enter, or the field left), never a key at a time.
void on_place_changed(const char*, PurplePrefType, gconstpointer, gpointer) { listen(); }

// What is on the screen stays: a new choice is taken by the texts to come.
void on_showing_changed(const char*, PurplePrefType, gconstpointer, gpointer) {
  running->text = chosen_text_mode();
  if (running->popups) {
    running->popups->set_seconds(chosen_seconds());
    running->popups->set_corner(chosen_corner());
  }
  running->showing = chosen_showing();
  follow_status();
}

gboolean load(PurplePlugin* plugin) {
  try {
    running = new PlugIn(plugin);
  } catch (FailureCode code) {
    purple_notify_error(plugin, "Quipcast", _("Quipcast cannot start sockets"),
                        failure_text_line(code).c_str());
    return FALSE;
  }
  if (in_pidgin()) running->window = std::make_unique<ReceivedTextsWindow>(running->received);
  on_showing_changed(nullptr, PURPLE_PREF_NONE, nullptr, nullptr);
  listen();
  for (const char* place : {kAddress.path, kPort.path})
    purple_prefs_connect_callback(plugin, place, on_place_changed, nullptr);
  for (const char* showing : {kShownAs.path, kSeconds.path, kCorner.path, kText.path})
    purple_prefs_connect_callback(plugin, showing, on_showing_changed, nullptr);
  purple_prefs_connect_callback(plugin, kWhileAway.path, on_while_away_changed, nullptr);
  purple_signal_connect(purple_savedstatuses_get_handle(), "savedstatus-changed", plugin,
                        PURPLE_CALLBACK(on_status_changed), nullptr);
  return TRUE;
}

// Closes the sockets and every popup; the preferences stay.
gboolean unload(PurplePlugin* plugin) {
  purple_prefs_disconnect_by_handle(plugin);
  purple_signals_disconnect_by_handle(plugin);
  stop_retrying();
  running->reception.reset();
  running->window.reset();
  delete running;
  running = nullptr;
  return TRUE;
}

PurplePluginPref* labelled(const char* name, const char* label) {
  return purple_plugin_pref_new_with_name_and_label(name, label);
}

// The warning beyond loopback, at the end of either frame.
constexpr char kAddressNote[] =
    N_("Beyond loopback (127.0.0.1, ::1), whoever reaches the port can pop texts up here.");

std::string current_state() { return running != nullptr ? running->state : std::string(); }

// The frame in programs other than Pidgin (Finch), as libpurple's rows.
PurplePluginPrefFrame* preferences_frame(PurplePlugin*) {
  PurplePluginPrefFrame* frame = purple_plugin_pref_frame_new();
  purple_plugin_pref_frame_add(frame, labelled(kAddress.path, _("Address:")));
  PurplePluginPref* port = labelled(kPort.path, _("Port (UDP and TCP):"));
  purple_plugin_pref_set_bounds(port, 1, kHighestPort);
  purple_plugin_pref_frame_add(frame, port);
  PurplePluginPref* text = labelled(kText.path, _("Text encoding:"));
  purple_plugin_pref_set_type(text, PURPLE_PLUGIN_PREF_CHOICE);
  for (const TextModeName& mode : text_modes())
    purple_plugin_pref_add_choice(text, mode.name, const_cast<char*>(mode.name));
  purple_plugin_pref_frame_add(frame, text);
  PurplePluginPref* while_away = labelled(kWhileAway.path, _("While away or busy:"));
  purple_plugin_pref_set_type(while_away, PURPLE_PLUGIN_PREF_CHOICE);
  for (const WhileAwayChoice& choice : kWhileAwayChoices)
    purple_plugin_pref_add_choice(while_away, _(choice.label), const_cast<char*>(choice.value));
  purple_plugin_pref_frame_add(frame, while_away);
  if (running != nullptr)
    purple_plugin_pref_frame_add(frame, purple_plugin_pref_new_with_label(running->state.c_str()));
  purple_plugin_pref_frame_add(frame, purple_plugin_pref_new_with_label(_(kAddressNote)));
  return frame;
}

// Pidgin's frame, in GTK (configure_frame.h).
GtkWidget* pidgin_frame(PurplePlugin*) {
  GtkWidget* frame = configure_frame_new();
  GtkWidget* listening = add_section(frame, _("Listening"));
  add_text_row(listening, _("_Address:"), kAddress.path);
  add_number_row(listening, _("_Port:"), kPort.path, 1, kHighestPort);
  add_note(listening, current_state());
  GtkWidget* showing = add_section(frame, _("Showing"));
  std::vector<Choice> ways = {{_("Popups"), "popup"}, {_("Pidgin's dialogs"), "dialog"}};
  if (desktop_notifications_exist()) ways.push_back({_("Desktop notifications"), "desktop"});
  add_choice_row(showing, _("_Show texts as:"), kShownAs.path, ways);
  add_number_row(showing, _("S_econds shown:"), kSeconds.path, 1, 600);
  std::vector<Choice> corners;
  for (const CornerChoice& choice : kCornerChoices)
    corners.push_back({_(choice.label), choice.value});
  add_choice_row(showing, _("_Corner:"), kCorner.path, corners);
  std::vector<Choice> encodings;
  for (const TextModeName& mode : text_modes()) encodings.push_back({mode.name, mode.name});
  add_choice_row(showing, _("_Text encoding:"), kText.path, encodings);
  std::vector<Choice> while_away;
  for (const WhileAwayChoice& choice : kWhileAwayChoices)
    while_away.push_back({_(choice.label), choice.value});
  add_choice_row(showing, _("_While away or busy:"), kWhileAway.path, while_away);
  add_note(frame, _(kAddressNote));
  return frame;
}

// Tools > Quipcast in Pidgin, Actions > Plugins in Finch.
void on_received_texts(PurplePluginAction*) {
  open_received_texts_at(running->received.next_number() - 1);
}

void on_listening_state(PurplePluginAction*) {
  purple_notify_info(running->plugin, "Quipcast", "Quipcast", running->state.c_str());
}

GList* actions(PurplePlugin*, gpointer) {
  GList* list =
      g_list_append(nullptr, purple_plugin_action_new(_("Received Texts"), on_received_texts));
  return g_list_append(list, purple_plugin_action_new(_("Listening State"), on_listening_state));
}

PurplePluginUiInfo preferences_info = {preferences_frame, 0,       nullptr, nullptr,
                                       nullptr,           nullptr, nullptr};
PidginPluginUiInfo pidgin_frame_info = {pidgin_frame, 0, nullptr, nullptr, nullptr, nullptr};

PurplePluginInfo info = {
    PURPLE_PLUGIN_MAGIC,     /**< magic */
    PURPLE_MAJOR_VERSION,    /**< major_version */
    PURPLE_MINOR_VERSION,    /**< minor_version */
    PURPLE_PLUGIN_STANDARD,  /**< type */
    nullptr,                 /**< ui_requirement: any; popups in Pidgin, notifications elsewhere */
    0,                       /**< flags */
    nullptr,                 /**< dependencies */
    PURPLE_PRIORITY_DEFAULT, /**< priority */

    const_cast<char*>("core-quipcast"),                                         /**< id */
    const_cast<char*>("Quipcast"),                                              /**< name */
    const_cast<char*>(QUIPCAST_VERSION),                                        /**< version */
    const_cast<char*>(N_("Pops up the texts your scripts and computers send")), /**< summary */
    /** description */
    const_cast<char*>(N_("Shows each short text that a script, a build or another computer "
                         "sends with quipcast as a small popup in a corner of the screen, which "
                         "never takes the focus from your conversations. A text is shown as "
                         "plain text: nothing in it is a link. By default only this computer "
                         "can send (127.0.0.1, port 12001); Configure Plugin says where it "
                         "listens.")),
    const_cast<char*>("The Quipcast developers"), /**< author */
    const_cast<char*>(QUIPCAST_HOMEPAGE),         /**< homepage */

    load,    /**< load */
    unload,  /**< unload */
    nullptr, /**< destroy */

    nullptr,           /**< ui_info */
    nullptr,           /**< extra_info */
    &preferences_info, /**< prefs_info */
    actions,           /**< actions */

    // padding
    nullptr, nullptr, nullptr, nullptr};

// Adds each preference with its default, but for a value the user's
// preferences file holds already; a value at a path it was moved from is
// taken where it is of the same kind.
void add_preference(const Preference& preference) {
  bool kept = purple_prefs_exists(preference.path);
  if (const int* value = std::get_if<int>(&preference.default_value))
    purple_prefs_add_int(preference.path, *value);
  else
    purple_prefs_add_string(preference.path,
                            std::get<std::string>(preference.default_value).c_str());
  const char* old = preference.moved_from;
  if (old == nullptr || !purple_prefs_exists(old)) return;
  if (!kept && purple_prefs_get_type(old) == purple_prefs_get_type(preference.path)) {
    if (purple_prefs_get_type(old) == PURPLE_PREF_INT)
      purple_prefs_set_int(preference.path, purple_prefs_get_int(old));
    else if (const char* text = purple_prefs_get_string(old))
      purple_prefs_set_string(preference.path, text);
  }
  purple_prefs_remove(old);
}

void init_plugin(PurplePlugin* plugin) {
  // The Plugins list shows the name and texts as they are here.
  start_translations(plugin->path);
  info.summary = const_cast<char*>(_(info.summary));
  info.description = const_cast<char*>(_(info.description));
  // Pidgin shows a frame of its own only for a plug-in that needs Pidgin.
  if (in_pidgin()) {
    info.ui_requirement = const_cast<char*>(PIDGIN_PLUGIN_TYPE);
    info.ui_info = &pidgin_frame_info;
    info.prefs_info = nullptr;
  }
  for (const char* folder : kFolders) purple_prefs_add_none(folder);
  for (const Preference* preference : kPreferences) add_preference(*preference);
}

}  // namespace

// The entry libpurple looks up by its C name.
extern "C" {
PURPLE_INIT_PLUGIN(quipcast, init_plugin, info)
}
