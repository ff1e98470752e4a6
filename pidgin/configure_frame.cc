/*
 * Builds preference rows out of GTK widgets and binds each control to a libpurple preference by
 * attaching the preference's path to the control. A row is filled from the preference first and
 * its signal handlers are connected afterwards, so filling it writes nothing back; later the
 * handlers read the path off the control and store the new value. The frame must come first, then
 * a section of it, then rows, because the size group that aligns the labels is handed from frame
 * to section and looked up there by each row.
 */
#include "configure_frame.h"

#include <purple.h>

namespace {

// Pidgin's spacing (gtkutils.h's PIDGIN_HIG_*): 12 around, 18 between
// sections, 6 between rows and between a label and its control.
constexpr int kBorder = 12;
constexpr int kSectionSpace = 18;
constexpr int kRowSpace = 6;

// The labels of one frame, as wide as the widest, so that the controls
// line up.
GtkSizeGroup* labels_of(GtkWidget* section) {
  // Borrowed, not a new reference: the frame owns the group.
  return GTK_SIZE_GROUP(g_object_get_data(G_OBJECT(section), "quipcast-labels"));
}

GtkWidget* add_row(GtkWidget* section, const std::string& label_text, GtkWidget* control) {
  GtkWidget* row = gtk_hbox_new(FALSE, kRowSpace);
  GtkWidget* label = gtk_label_new_with_mnemonic(label_text.c_str());
  gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
  // The label cannot take the focus itself, so its mnemonic key is passed on to the control.
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), control);
  gtk_size_group_add_widget(labels_of(section), label);
  gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), control, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(section), row, FALSE, FALSE, 0);
  // The section was shown while still empty, so a row added later has to show itself.
  gtk_widget_show_all(row);
  return control;
}

const char* path_of(gpointer object) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(object), "quipcast-path"));
}

void set_path(GtkWidget* control, const char* path) {
  // The control keeps its own copy, freed with it or when another path replaces it, so the
  // caller's string need not outlive the call.
  g_object_set_data_full(G_OBJECT(control), "quipcast-path", g_strdup(path), g_free);
}

// Enter, or the focus gone elsewhere: the text is the user's choice. A
// text as it was sets nothing, so that leaving the field binds nothing anew.
void take_text(GtkEntry* entry) {
  const char* path = path_of(entry);
  const char* now = purple_prefs_get_string(path);
  const char* typed = gtk_entry_get_text(entry);
  // Enter followed by leaving the field comes here twice; the second time the texts match and
  // nothing is set.
  if (now == nullptr || g_strcmp0(now, typed) != 0) purple_prefs_set_string(path, typed);
}

void on_text_activate(GtkEntry* entry, gpointer) { take_text(entry); }

gboolean on_text_focus_out(GtkWidget* entry, GdkEventFocus*, gpointer) {
  take_text(GTK_ENTRY(entry));
  // FALSE lets the entry's own focus handling run as well.
  return FALSE;
}

void on_number_changed(GtkSpinButton* spin, gpointer) {
  int value = gtk_spin_button_get_value_as_int(spin);
  if (purple_prefs_get_int(path_of(spin)) != value) purple_prefs_set_int(path_of(spin), value);
}

void on_choice_changed(GtkComboBox* combo, gpointer) {
  auto* values =
      static_cast<std::vector<std::string>*>(g_object_get_data(G_OBJECT(combo), "quipcast-values"));
  int taken = gtk_combo_box_get_active(combo);
  // The active row is -1 when none is taken; otherwise it indexes the values, which stand in the
  // same order as the rows.
  if (taken >= 0 && taken < static_cast<int>(values->size()))
    purple_prefs_set_string(path_of(combo), (*values)[taken].c_str());
}

}  // namespace

GtkWidget* configure_frame_new() {
  GtkWidget* frame = gtk_vbox_new(FALSE, kSectionSpace);
  gtk_container_set_border_width(GTK_CONTAINER(frame), kBorder);
  // The frame takes over the group's first reference and drops it when it goes.
  g_object_set_data_full(G_OBJECT(frame), "quipcast-labels",
                         gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL), g_object_unref);
  return frame;
}

GtkWidget* add_section(GtkWidget* frame, const std::string& heading) {
  GtkWidget* outer = gtk_vbox_new(FALSE, kRowSpace);
  GtkWidget* title = gtk_label_new(nullptr);
  // Escaped, so that an ampersand or angle bracket in the heading shows as itself instead of
  // breaking the markup.
  char* markup = g_markup_printf_escaped("<span weight=\"bold\">%s</span>", heading.c_str());
  gtk_label_set_markup(GTK_LABEL(title), markup);
  g_free(markup);
  gtk_misc_set_alignment(GTK_MISC(title), 0, 0);
  gtk_box_pack_start(GTK_BOX(outer), title, FALSE, FALSE, 0);
  GtkWidget* indented = gtk_hbox_new(FALSE, kRowSpace);
  gtk_box_pack_start(GTK_BOX(outer), indented, FALSE, FALSE, 0);
  // Four spaces make the indent, which thus follows the font's size.
  gtk_box_pack_start(GTK_BOX(indented), gtk_label_new("    "), FALSE, FALSE, 0);
  GtkWidget* section = gtk_vbox_new(FALSE, kRowSpace);
  gtk_box_pack_start(GTK_BOX(indented), section, TRUE, TRUE, 0);
  g_object_set_data(G_OBJECT(section), "quipcast-labels", labels_of(frame));
  gtk_box_pack_start(GTK_BOX(frame), outer, FALSE, FALSE, 0);
  gtk_widget_show_all(outer);
  return section;
}

GtkWidget* add_text_row(GtkWidget* section, const std::string& label, const char* path) {
  GtkWidget* entry = gtk_entry_new();
  const char* value = purple_prefs_get_string(path);
  gtk_entry_set_text(GTK_ENTRY(entry), value != nullptr ? value : "");
  set_path(entry, path);
  g_signal_connect(entry, "activate", G_CALLBACK(on_text_activate), nullptr);
  g_signal_connect(entry, "focus-out-event", G_CALLBACK(on_text_focus_out), nullptr);
  return add_row(section, label, entry);
}

GtkWidget* add_number_row(GtkWidget* section, const std::string& label, const char* path,
                          int lowest, int highest) {
  GtkWidget* spin = gtk_spin_button_new_with_range(lowest, highest, 1);
  // The spin button clamps to its range: with 1 to 10, a stored 0 shows as 1, while the preference
  // stays 0 until the user changes the number.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), purple_prefs_get_int(path));
  set_path(spin, path);
  g_signal_connect(spin, "value-changed", G_CALLBACK(on_number_changed), nullptr);
  return add_row(section, label, spin);
}

GtkWidget* add_choice_row(GtkWidget* section, const std::string& label, const char* path,
                          const std::vector<Choice>& choices) {
  GtkWidget* combo = gtk_combo_box_new_text();
  const char* now = purple_prefs_get_string(path);
  auto* values = new std::vector<std::string>;
  for (const Choice& choice : choices) {
    gtk_combo_box_append_text(GTK_COMBO_BOX(combo), choice.label.c_str());
    // The size before the push is this row's index: 2 for the third choice. An unset preference
    // matches no choice, and of equal values the last is shown.
    if (g_strcmp0(now, choice.value.c_str()) == 0)
      gtk_combo_box_set_active(GTK_COMBO_BOX(combo), static_cast<int>(values->size()));
    values->push_back(choice.value);
  }
  // The combo owns the values, so they last as long as its handler can need them.
  g_object_set_data_full(G_OBJECT(combo), "quipcast-values", values, [](gpointer data) {
    delete static_cast<std::vector<std::string>*>(data);
  });
  set_path(combo, path);
  g_signal_connect(combo, "changed", G_CALLBACK(on_choice_changed), nullptr);
  return add_row(section, label, combo);
}

// Needs no size group, so the frame serves as well as a section. The width comes to 400 - 24 - 40
// = 336 pixels, and the height of -1 is left to the wrapped text.
GtkWidget* add_note(GtkWidget* section, const std::string& text) {
  GtkWidget* note = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
  gtk_misc_set_alignment(GTK_MISC(note), 0, 0);
  // Wrapped within what the scrolled area shows, less the frame's border
  // and a section's indent.
  gtk_widget_set_size_request(note, 400 - 2 * kBorder - 40, -1);
  gtk_box_pack_start(GTK_BOX(section), note, FALSE, FALSE, 0);
  gtk_widget_show(note);
  return note;
}
