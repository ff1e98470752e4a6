#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

// The plug-in's Configure frame in Pidgin (Tools › Plugins › Configure
// Plugin), laid out as Pidgin's own plug-ins lay theirs out (Message
// Notification): sections, each a bold heading over its rows, indented;
// each row a short label ending in ":", with its mnemonic ("_Port:"),
// beside its control; a note at the end. Every control sets its preference
// at once, but a text: that is set when the user presses Enter in it or
// leaves it, never while typing (an address half typed is not a choice).
// Pidgin shows the frame in a scrolled area of 400x400 pixels: what a
// frame holds should fit that.

// An empty frame, for sections and notes.
GtkWidget* configure_frame_new();

// A section of `frame` under `heading` (bold): its rows go into what it
// returns.
GtkWidget* add_section(GtkWidget* frame, const std::string& heading);

// A row of `section` that edits the string preference at `path`.
GtkWidget* add_text_row(GtkWidget* section, const std::string& label, const char* path);

// A row that edits the int preference at `path`, from `lowest` to `highest`.
GtkWidget* add_number_row(GtkWidget* section, const std::string& label, const char* path,
                          int lowest, int highest);

// A row that sets the string preference at `path` to the value of the
// choice taken; where its value is none of them, none is shown taken.
struct Choice {
  std::string label;
  std::string value;
};
GtkWidget* add_choice_row(GtkWidget* section, const std::string& label, const char* path,
                          const std::vector<Choice>& choices);

// A line of plain text in `section` (or `frame`), wrapped, below the rows.
GtkWidget* add_note(GtkWidget* section, const std::string& text);
