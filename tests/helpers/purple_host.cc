// A libpurple program with no user interface, for the plug-in's tests and
// benchmark: loads the plug-in given (purple_plugin_probe, then
// purple_plugin_load) in a user folder of its own, runs GLib's main loop,
// and writes what libpurple would show, one JSON object a line on standard
// output:
//   {"kind":"loaded","loaded":true}
//   {"kind":"formatted","title":...,"primary":...,"secondary":...,"text":...}
//   {"kind":"message","title":...,"primary":...,"secondary":...}  (an error box)
//   {"kind":"unloaded"}
// and the plug-in's own debug lines ("quipcast: listening on ... port N")
// on standard error.
//
// usage: purple_host PLUGIN USER_FOLDER [--int PATH=N]... [--string PATH=S]...
//                    [--keep-open] [--plain] [--count N] [--no-commands] [--lateness]
//                    [--preload LIBRARY]
//   --int, --string  preferences set once the plug-in is probed, before it loads
//   --keep-open      formatted notifications stay open until closed (below);
//                    else each closes as it is shown
//   --plain          "primary: text" a line, for counting, instead of JSON, not
//                    written out at once (but at the end, a SIGTERM's too)
//   --count N        ends at once after N formatted notifications
//   --no-commands    reads no standard input: runs until --count or a signal
//   --lateness       a 10 ms timer of GLib's runs all along, and at the end
//                    "lateness: median M ms, most N ms" (how much later than
//                    due it ran) goes to standard error, after the plug-in's
//                    lines: how well the main loop keeps its time
//   --preload        loads LIBRARY (a name the system looks up) before the plug-in
// Standard input takes one command a line: "int PATH N" and "string PATH S"
// set a preference, "close" closes the oldest notification still open,
// "frame" writes the rows of the preferences dialog ({"kind":"pref",...}),
// "info" the plug-in's entry in the list of plug-ins ({"kind":"info",
// "name":...,"summary":...,"description":...,"author":...,"homepage":...}),
// "open" writes how many notifications are open ({"kind":"open","count":N}),
// "unload" unloads the plug-in, "load" loads it again ({"kind":"loaded",...}
// first), "action LABEL" runs the plug-in's action of that label (Tools >
// Quipcast in Pidgin), "status ID" makes the user's status one of that
// kind (libpurple's id: available, away, unavailable, ...), "idle" is
// answered once the main loop has run its idle work; each is answered
// {"kind":"done"}. At the end of standard input the plug-in is unloaded and
// the program ends.
#include <purple.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "host_channels.h"
#include "json_report.h"

namespace {

GMainLoop* main_loop;
PurplePlugin* plugin;
bool keep_open = false, plain = false, commands = true, lateness = false;
long long count_left = -1;
std::deque<void*> open_handles;  // notifications kept open, the oldest first
int handle_number = 0;

std::string text_of(const char* text) { return text != nullptr ? text : ""; }

// GLib's main loop as libpurple's (its own nullclient does the same).
struct InputClosure {
  PurpleInputFunction function;
  guint result;
  gpointer data;
  gint socket;  // as given: a Windows channel has no descriptor to ask for
};

gboolean on_io(GIOChannel*, GIOCondition condition, gpointer data) {
  auto* closure = static_cast<InputClosure*>(data);
  int purple_condition = 0;
  if (condition & (G_IO_IN | G_IO_HUP | G_IO_ERR)) purple_condition |= PURPLE_INPUT_READ;
  if (condition & (G_IO_OUT | G_IO_HUP | G_IO_ERR | G_IO_NVAL))
    purple_condition |= PURPLE_INPUT_WRITE;
  closure->function(closure->data, closure->socket,
                    static_cast<PurpleInputCondition>(purple_condition));
  return TRUE;
}

guint input_add(gint fd, PurpleInputCondition condition, PurpleInputFunction function,
                gpointer data) {
  auto* closure = new InputClosure{function, 0, data, fd};
  int watched = 0;
  if (condition & PURPLE_INPUT_READ) watched |= G_IO_IN | G_IO_HUP | G_IO_ERR;
  if (condition & PURPLE_INPUT_WRITE) watched |= G_IO_OUT | G_IO_HUP | G_IO_ERR | G_IO_NVAL;
  GIOChannel* channel = socket_channel(fd);
  closure->result =
      g_io_add_watch_full(channel, G_PRIORITY_DEFAULT, static_cast<GIOCondition>(watched), on_io,
                          closure, [](gpointer data) { delete static_cast<InputClosure*>(data); });
  g_io_channel_unref(channel);
  return closure->result;
}

PurpleEventLoopUiOps event_loop = {g_timeout_add,   g_source_remove, input_add,
                                   g_source_remove, nullptr,         g_timeout_add_seconds,
                                   nullptr,         nullptr,         nullptr};

void* notify_message(PurpleNotifyMsgType, const char* title, const char* primary,
                     const char* secondary) {
  report({{"kind", "message"},
          {"title", text_of(title)},
          {"primary", text_of(primary)},
          {"secondary", text_of(secondary)}});
  return nullptr;
}

void* notify_formatted(const char* title, const char* primary, const char* secondary,
                       const char* text) {
  if (plain) {
    // Written as the C library buffers it, for a count at the end.
    static std::string line;
    line.assign(primary != nullptr ? primary : "").append(": ");
    line.append(text != nullptr ? text : "").append("\n");
    std::fwrite(line.data(), 1, line.size(), stdout);
  } else {
    report({{"kind", "formatted"},
            {"title", text_of(title)},
            {"primary", text_of(primary)},
            {"secondary", text_of(secondary)},
            {"text", text_of(text)}});
  }
  // At the count the program ends at once, without libpurple's quitting
  // (its files written, about 10 ms), which is no message's cost.
  if (count_left > 0 && --count_left == 0) {
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (!keep_open) return nullptr;  // closed as soon as shown
  // Any pointer that is not null stands for a notification kept open.
  void* handle = GINT_TO_POINTER(++handle_number);
  open_handles.push_back(handle);
  return handle;
}

void close_notify(PurpleNotifyType, void* handle) {
  for (auto at = open_handles.begin(); at != open_handles.end(); ++at) {
    if (*at == handle) {
      open_handles.erase(at);
      return;
    }
  }
}

PurpleNotifyUiOps notifications = {notify_message, nullptr, nullptr, notify_formatted, nullptr,
                                   nullptr,        nullptr, nullptr, close_notify,     nullptr,
                                   nullptr,        nullptr, nullptr};

void debug_print(PurpleDebugLevel, const char* category, const char* text) {
  std::fprintf(stderr, "%s: %s", category, text);
}

gboolean debug_enabled(PurpleDebugLevel, const char* category) {
  return category != nullptr && std::strcmp(category, "quipcast") == 0;
}

PurpleDebugUiOps debugging = {debug_print, debug_enabled, nullptr, nullptr, nullptr, nullptr};

void ui_init() { purple_notify_set_ui_ops(&notifications); }

PurpleCoreUiOps core = {nullptr, nullptr, ui_init, nullptr, nullptr, nullptr, nullptr, nullptr};

// "PATH=VALUE" as a preference of the kind given.
bool set_preference(const std::string& kind, const std::string& path, const std::string& value) {
  if (kind == "int") {
    purple_prefs_set_int(path.c_str(), std::atoi(value.c_str()));
    return true;
  }
  if (kind == "string") {
    purple_prefs_set_string(path.c_str(), value.c_str());
    return true;
  }
  return false;
}

void unload() {
  if (purple_plugin_is_loaded(plugin)) {
    purple_plugin_unload(plugin);
    report({{"kind", "unloaded"}});
  }
}

void load() {
  bool loaded = purple_plugin_load(plugin);
  std::printf("{\"kind\":\"loaded\",\"loaded\":%s}\n", loaded ? "true" : "false");
  std::fflush(stdout);
}

// What the plug-in's preferences dialog would hold, one line a row:
// {"kind":"pref","name":...,"label":...,"bounds":"1-65535","choices":"a|b"}.
void report_preferences_frame() {
  PurplePluginUiInfo* preferences = plugin->info->prefs_info;
  if (preferences == nullptr || preferences->get_plugin_pref_frame == nullptr) return;
  PurplePluginPrefFrame* frame = preferences->get_plugin_pref_frame(plugin);
  for (GList* row = purple_plugin_pref_frame_get_prefs(frame); row != nullptr; row = row->next) {
    auto* pref = static_cast<PurplePluginPref*>(row->data);
    int low = 0, high = 0;
    purple_plugin_pref_get_bounds(pref, &low, &high);
    std::string choices;
    for (GList* choice = purple_plugin_pref_get_choices(pref); choice != nullptr;
         choice = choice->next->next) {
      if (!choices.empty()) choices += "|";
      choices += static_cast<const char*>(choice->data);  // its label; the value follows
    }
    report({{"kind", "pref"},
            {"name", text_of(purple_plugin_pref_get_name(pref))},
            {"label", text_of(purple_plugin_pref_get_label(pref))},
            {"bounds", high > low ? std::to_string(low) + "-" + std::to_string(high) : ""},
            {"choices", choices}});
  }
  purple_plugin_pref_frame_destroy(frame);
}

// The plug-in's action of `label`, as a menu of them runs it.
void run_action(const std::string& label) {
  if (plugin->info->actions == nullptr) return;
  GList* actions = plugin->info->actions(plugin, nullptr);
  for (GList* item = actions; item != nullptr; item = item->next) {
    auto* action = static_cast<PurplePluginAction*>(item->data);
    if (action == nullptr) continue;  // a separator
    action->plugin = plugin;
    if (label == action->label) action->callback(action);
    purple_plugin_action_free(action);
  }
  g_list_free(actions);
}

// The main loop's lateness: a timer of 10 ms at the priority of libpurple's
// own (and of the plug-in's watches), each run's delay past its due time.
constexpr gint64 kTickMicroseconds = 10000;
std::vector<gint64> late;  // µs
gint64 last_tick = 0;

gboolean on_tick(gpointer) {
  gint64 now = g_get_monotonic_time();
  late.push_back(std::max<gint64>(0, now - last_tick - kTickMicroseconds));
  last_tick = now;
  return G_SOURCE_CONTINUE;
}

void report_lateness() {
  if (late.empty()) return;
  std::sort(late.begin(), late.end());
  std::fprintf(stderr, "lateness: median %.2f ms, most %.2f ms\n", late[late.size() / 2] / 1e3,
               late.back() / 1e3);
}

gboolean on_command(GIOChannel* input, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(input, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(main_loop);
    return FALSE;
  }
  std::string command(line, length);
  g_free(line);
  while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
  std::string verb = command.substr(0, command.find(' '));
  if (verb == "info") {
    const PurplePluginInfo* info = plugin->info;
    report({{"kind", "info"},
            {"name", text_of(info->name)},
            {"summary", text_of(info->summary)},
            {"description", text_of(info->description)},
            {"author", text_of(info->author)},
            {"homepage", text_of(info->homepage)}});
  } else if (verb == "frame") {
    report_preferences_frame();
  } else if (verb == "close" && !open_handles.empty()) {
    purple_notify_close(PURPLE_NOTIFY_FORMATTED, open_handles.front());
  } else if (verb == "open") {
    std::printf("{\"kind\":\"open\",\"count\":%zu}\n", open_handles.size());
  } else if (verb == "unload") {
    unload();
  } else if (verb == "load") {
    load();
  } else if (verb == "status") {
    PurpleStatusPrimitive kind = purple_primitive_get_type_from_id(command.substr(7).c_str());
    purple_savedstatus_activate(purple_savedstatus_new(nullptr, kind));
  } else if (verb == "action") {
    run_action(command.substr(verb.size() + 1));
  } else if (verb == "idle") {
    // Answered once the main loop has run its idle work, as Pidgin's
    // redrawing is: only while nothing of higher priority is ready.
    g_idle_add(
        [](gpointer) {
          report({{"kind", "done"}});
          return G_SOURCE_REMOVE;
        },
        nullptr);
    return TRUE;
  } else if (verb == "int" || verb == "string") {
    std::size_t path_end = command.find(' ', verb.size() + 1);
    set_preference(verb, command.substr(verb.size() + 1, path_end - verb.size() - 1),
                   path_end == std::string::npos ? "" : command.substr(path_end + 1));
  }
  report({{"kind", "done"}});
  return TRUE;
}

}  // namespace

int main(int argument_count, char** arguments) {
  if (argument_count < 3) {
    std::fprintf(stderr, "usage: purple_host PLUGIN USER_FOLDER [options]\n");
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> preferences;  // (kind, PATH=VALUE)
  for (int i = 3; i < argument_count; ++i) {
    std::string option = arguments[i];
    if (option == "--keep-open")
      keep_open = true;
    else if (option == "--plain")
      plain = true;
    else if (option == "--no-commands")
      commands = false;
    else if (option == "--lateness")
      lateness = true;
    else if (option == "--count" && i + 1 < argument_count)
      count_left = std::atoll(arguments[++i]);
    else if ((option == "--int" || option == "--string") && i + 1 < argument_count)
      preferences.push_back({option.substr(2), arguments[++i]});
    else if (option == "--preload" && i + 1 < argument_count) {
      const char* library = arguments[++i];
      if (g_module_open(library, G_MODULE_BIND_LAZY) == nullptr) {
        std::fprintf(stderr, "purple_host: cannot load %s: %s\n", library, g_module_error());
        return 1;
      }
    } else {
      std::fprintf(stderr, "purple_host: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  main_loop = g_main_loop_new(nullptr, FALSE);
  quit_on_stop_request(main_loop);
  purple_util_set_user_dir(arguments[2]);
  purple_debug_set_ui_ops(&debugging);
  purple_core_set_ui_ops(&core);
  purple_eventloop_set_ui_ops(&event_loop);
  if (!purple_core_init("quipcast-test")) {
    std::fprintf(stderr, "purple_host: libpurple did not start\n");
    return 1;
  }
  plugin = purple_plugin_probe(arguments[1]);
  if (plugin == nullptr) {
    std::fprintf(stderr, "purple_host: no plug-in in %s\n", arguments[1]);
    return 1;
  }
  for (const auto& [kind, setting] : preferences) {
    std::size_t equals = setting.find('=');
    set_preference(kind, setting.substr(0, equals), setting.substr(equals + 1));
  }
  load();

  if (commands) {
    GIOChannel* input = standard_input_channel();
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_command,
                   nullptr);
  }
  if (lateness) {
    last_tick = g_get_monotonic_time();
    g_timeout_add(kTickMicroseconds / 1000, on_tick, nullptr);
  }
  g_main_loop_run(main_loop);
  unload();
  report_lateness();
  purple_core_quit();
  return 0;
}
