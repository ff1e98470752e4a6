#pragma once

#include <gtk/gtk.h>

#include "received_texts.h"

// Pidgin's window of the received texts (received_texts.h), one at a time:
// what the list holds (kept_said), the texts in a list, the oldest first
// (each one's time, transport and sender, and its first line), and under it
// the chosen one whole, below its line: plain text, read-only, that can be
// selected and copied. While open, it follows the list as texts come and
// older ones go, a few times a second, so that a flood costs the window a
// few changes of its rows, not one a text. GTK 2.16's calls only (Pidgin for
// Windows' GTK).
class ReceivedTextsWindow {
 public:
  explicit ReceivedTextsWindow(const ReceivedTexts& texts) : texts_(texts) {}
  // Closes the window.
  ~ReceivedTextsWindow();
  ReceivedTextsWindow(const ReceivedTextsWindow&) = delete;
  ReceivedTextsWindow& operator=(const ReceivedTextsWindow&) = delete;

  // Opens the window, or brings it up, with the text `number` chosen (the
  // oldest kept where it was let go) and the keyboard's focus in the text.
  void open_at(unsigned long number);
  // The list took a text and may have let older ones go.
  void changed();

 private:
  void make();
  // The rows made the list's again.
  void follow_list();
  void add_row(const ReceivedText& text);
  void show_chosen();

  static void on_destroyed(GtkWidget* window, gpointer data);
  static void on_chosen(GtkTreeSelection* selection, gpointer data);
  static gboolean on_follow(gpointer data);

  const ReceivedTexts& texts_;
  GtkWidget* window_ = nullptr;  // while open
  GtkWidget* kept_label_ = nullptr;
  GtkWidget* list_ = nullptr;
  GtkListStore* rows_ = nullptr;
  GtkWidget* text_view_ = nullptr;
  guint follow_timer_ = 0;  // while the rows wait to follow the list
};
