// A Pidgin plug-in for the tests: reads commands, one a line, from the
// descriptor named by QUIPCAST_PROBE_FD, and answers each with one line of
// Pidgin's debugging output, "probe: {JSON}":
//   conversation  opens an IM conversation with "friend", its entry the
//                 focus within its window: {"kind":"conversation"}
//   report        {"kind":"report","entry":...,"dialogs":[...]}: the text of
//                 that conversation's entry, and of each window titled
//                 "Quipcast" (a text in dialog mode) what it shows: each
//                 label's text, whether it is read as markup, and its place
//                 in the window; each text view's text and its links (GtkIMHtml's
//                 tags named "LINK ...").
// Pidgin's browser is then BROWSER in Pidgin's user folder: a test's own
// program, which a click on a link would run. The probe is a protocol too,
// whose account connects at once and sends nowhere, since libpurple opens
// a conversation only on a connected account.
// purple.h first: it makes PURPLE_INIT_PLUGIN a plug-in's entry.
#include <purple.h>
// clang-format off
#include <pidgin.h>
#include <gtkconv.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <string>

#include "escape.h"

namespace {

PurpleConversation* conversation = nullptr;

std::string text_view_text(GtkTextView* view) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string copied = text;
  g_free(text);
  return copied;
}

void count_link(GtkTextTag* tag, gpointer links) {
  gchar* name = nullptr;
  g_object_get(tag, "name", &name, nullptr);
  if (name != nullptr && std::strncmp(name, "LINK", 4) == 0) ++*static_cast<int*>(links);
  g_free(name);
}

// Where `widget` is within its top-level window.
std::string place_of(GtkWidget* widget) {
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x, &y);
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  return "\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
         ",\"width\":" + std::to_string(allocation.width) +
         ",\"height\":" + std::to_string(allocation.height);
}

void describe(GtkWidget* widget, gpointer into) {
  auto& parts = *static_cast<std::string*>(into);
  if (GTK_IS_LABEL(widget)) {
    if (!parts.empty()) parts += ",";
    parts += "{\"label\":" + json_string(gtk_label_get_text(GTK_LABEL(widget))) +
             ",\"as_set\":" + json_string(gtk_label_get_label(GTK_LABEL(widget))) +
             ",\"markup\":" + (gtk_label_get_use_markup(GTK_LABEL(widget)) ? "true" : "false") +
             "," + place_of(widget) + "}";
  } else if (GTK_IS_TEXT_VIEW(widget)) {
    int links = 0;
    gtk_text_tag_table_foreach(
        gtk_text_buffer_get_tag_table(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget))), count_link,
        &links);
    if (!parts.empty()) parts += ",";
    parts += "{\"text\":" + json_string(text_view_text(GTK_TEXT_VIEW(widget))) +
             ",\"links\":" + std::to_string(links) + "," + place_of(widget) + "}";
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), describe, into);
}

void answer(const std::string& json) { purple_debug_info("probe", "%s\n", json.c_str()); }

void report() {
  std::string entry;
  if (conversation != nullptr && PIDGIN_CONVERSATION(conversation) != nullptr)
    entry = text_view_text(GTK_TEXT_VIEW(PIDGIN_CONVERSATION(conversation)->entry));
  std::string dialogs;
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at != nullptr; at = at->next) {
    GtkWindow* window = GTK_WINDOW(at->data);
    const char* title = gtk_window_get_title(window);
    if (title == nullptr || std::strcmp(title, "Quipcast") != 0 ||
        !gtk_widget_get_visible(GTK_WIDGET(window)))
      continue;
    std::string parts;
    describe(GTK_WIDGET(window), &parts);
    if (!dialogs.empty()) dialogs += ",";
    dialogs += "[" + parts + "]";
  }
  g_list_free(windows);
  answer("{\"kind\":\"report\",\"entry\":" + json_string(entry) + ",\"dialogs\":[" + dialogs +
         "]}");
}

// The protocol: an account that is connected as soon as it is asked to.
const char* list_icon(PurpleAccount*, PurpleBuddy*) { return "jabber"; }

GList* status_types(PurpleAccount*) {
  GList* types = nullptr;
  types =
      g_list_append(types, purple_status_type_new(PURPLE_STATUS_AVAILABLE, nullptr, nullptr, TRUE));
  types =
      g_list_append(types, purple_status_type_new(PURPLE_STATUS_OFFLINE, nullptr, nullptr, TRUE));
  return types;
}

void login(PurpleAccount* account) {
  purple_connection_set_state(purple_account_get_connection(account), PURPLE_CONNECTED);
}

void close_connection(PurpleConnection*) {}

int send_im(PurpleConnection*, const char*, const char*, PurpleMessageFlags) { return 1; }

PurplePluginProtocolInfo protocol;

void open_conversation() {
  // Pidgin's preferences are there by now, not yet at the probe's load.
  purple_prefs_set_string("/pidgin/browsers/browser", "custom");
  gchar* browser = g_build_filename(purple_user_dir(), "BROWSER", nullptr);
  purple_prefs_set_string("/pidgin/browsers/manual_command", browser);
  g_free(browser);
  PurpleAccount* account = purple_account_new("tester", "prpl-quipcast-probe");
  purple_accounts_add(account);
  purple_account_set_enabled(account, PIDGIN_UI, TRUE);
  if (!purple_account_is_connected(account)) purple_account_connect(account);
  conversation = purple_conversation_new(PURPLE_CONV_TYPE_IM, account, "friend");
  if (conversation == nullptr) return answer("{\"kind\":\"no conversation\"}");
  purple_conversation_present(conversation);
  gtk_widget_grab_focus(PIDGIN_CONVERSATION(conversation)->entry);
  answer("{\"kind\":\"conversation\"}");
}

gboolean on_command(GIOChannel* input, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(input, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL)
    return FALSE;
  std::string command(line, length);
  g_free(line);
  if (command.rfind("conversation", 0) == 0) open_conversation();
  if (command.rfind("report", 0) == 0) report();
  return TRUE;
}

gboolean load(PurplePlugin*) {
  const char* descriptor = std::getenv("QUIPCAST_PROBE_FD");
  if (descriptor == nullptr) return FALSE;
  GIOChannel* input = g_io_channel_unix_new(std::atoi(descriptor));
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_command, nullptr);
  return TRUE;
}

PurplePluginInfo info = {PURPLE_PLUGIN_MAGIC,                        /**< magic */
                         PURPLE_MAJOR_VERSION,                       /**< major_version */
                         PURPLE_MINOR_VERSION,                       /**< minor_version */
                         PURPLE_PLUGIN_PROTOCOL,                     /**< type */
                         nullptr,                                    /**< ui_requirement */
                         0,                                          /**< flags */
                         nullptr,                                    /**< dependencies */
                         PURPLE_PRIORITY_DEFAULT,                    /**< priority */
                         const_cast<char*>("prpl-quipcast-probe"),   /**< id */
                         const_cast<char*>("Quipcast's test probe"), /**< name */
                         const_cast<char*>("1"),                     /**< version */
                         nullptr,                                    /**< summary */
                         nullptr,                                    /**< description */
                         nullptr,                                    /**< author */
                         nullptr,                                    /**< homepage */
                         load,                                       /**< load */
                         nullptr,                                    /**< unload */
                         nullptr,                                    /**< destroy */
                         nullptr,                                    /**< ui_info */
                         &protocol,                                  /**< extra_info */
                         nullptr,                                    /**< prefs_info */
                         nullptr,                                    /**< actions */
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr};

void init_plugin(PurplePlugin*) {
  protocol.options = OPT_PROTO_NO_PASSWORD;
  protocol.list_icon = list_icon;
  protocol.status_types = status_types;
  protocol.login = login;
  protocol.close = close_connection;
  protocol.send_im = send_im;
  protocol.struct_size = sizeof(protocol);
}

}  // namespace

extern "C" {
PURPLE_INIT_PLUGIN(quipcast_probe, init_plugin, info)
}
