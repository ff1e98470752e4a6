/*
 * Draws a read-only view of a ReceivedTexts in one GTK window, which is built when first opened
 * and forgotten when destroyed. The rows hold a text's number and a few short strings; the whole
 * text is looked up by that number when its row is chosen. So the rows may lag behind the list:
 * changed() only sets a timer, and follow_list() brings them level when it fires, or at once when
 * open_at() is called. The widget pointers are set together in make() and cleared together in
 * on_destroyed(), so window_ alone tells whether the rest can be used.
 */
#include "received_texts_window.h"

#include <string>

#include "translation.h"

namespace {

// How often the rows follow the list, at most.
constexpr guint kFollowMilliseconds = 200;

// The columns of the list's rows.
enum Column { kNumber, kTime, kFrom, kFirstLine, kColumns };

// The text's first line, short enough for a row of the list.
std::string first_line(const ReceivedText& text) {
  constexpr std::size_t kLongest = 100;
  // Only the first 400 bytes are converted, so a row of a 64 KiB text costs no more than one of a
  // short text.
  std::string beginning =
      notice_text(std::string_view(text.bytes).substr(0, 4 * kLongest), text.mode);
  // Without a line break find() gives npos, and substr() then keeps the whole beginning.
  beginning = beginning.substr(0, beginning.find('\n'));
  return beginning.size() > kLongest ? cut_shown_text(beginning, kLongest) : beginning;
}

GtkWidget* scrolled(GtkWidget* inside) {
  GtkWidget* window = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(window), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(window), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(window), inside);
  return window;
}

// `column` is the model's column that the cell reads its text from. kNumber gets no such call: it
// stays in the model, unseen, to find the text again.
void add_column(GtkWidget* list, const char* title, Column column) {
  GtkCellRenderer* cell = gtk_cell_renderer_text_new();
  GtkTreeViewColumn* shown =
      gtk_tree_view_column_new_with_attributes(title, cell, "text", column, nullptr);
  gtk_tree_view_column_set_resizable(shown, TRUE);
  gtk_tree_view_append_column(GTK_TREE_VIEW(list), shown);
}

}  // namespace

ReceivedTextsWindow::~ReceivedTextsWindow() {
  // Destroying the window emits "destroy", so on_destroyed() also removes a waiting timer that
  // would otherwise call into a dead object.
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void ReceivedTextsWindow::open_at(unsigned long number) {
  if (window_ == nullptr)
    make();
  else
    follow_list();
  if (!texts_.texts().empty()) {
    unsigned long oldest = texts_.texts().front().number;
    GtkTreeIter row;
    // Numbers have no gaps and the rows are level with the list here, so a subtraction gives the
    // row: with 25 the oldest, 30 is row 5, and 10, let go, becomes row 0. A number past the
    // newest finds no row and leaves the choice as it was.
    int index = static_cast<int>((number < oldest ? oldest : number) - oldest);
    if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(rows_), &row, nullptr, index)) {
      // A change of selection runs on_chosen(), which fills the text pane.
      gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(list_)), &row);
      GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(rows_), &row);
      gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(list_), path, nullptr, FALSE, 0, 0);
      gtk_tree_path_free(path);
    }
  }
  gtk_widget_grab_focus(text_view_);
  gtk_window_present(GTK_WINDOW(window_));
}

void ReceivedTextsWindow::changed() {
  // A timer already waiting is not set anew, so a steady stream of texts cannot put the update
  // off.
  if (window_ != nullptr && follow_timer_ == 0)
    follow_timer_ = g_timeout_add(kFollowMilliseconds, on_follow, this);
}

gboolean ReceivedTextsWindow::on_follow(gpointer data) {
  auto* window = static_cast<ReceivedTextsWindow*>(data);
  window->follow_timer_ = 0;  // this source ends as it returns
  window->follow_list();
  return FALSE;
}

void ReceivedTextsWindow::follow_list() {
  // Following now makes a waiting timer needless. on_follow() has cleared the field before it
  // calls, so the running source is not removed here.
  if (follow_timer_ != 0) {
    g_source_remove(follow_timer_);
    follow_timer_ = 0;
  }
  const auto& texts = texts_.texts();
  GtkTreeIter row;
  // The rows of the texts let go, the oldest, go first; then the new ones come.
  while (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(rows_), &row)) {
    gulong number = 0;
    gtk_tree_model_get(GTK_TREE_MODEL(rows_), &row, kNumber, &number, -1);
    // Numbers rise from row to row, so the first row still in the list ends the search. An empty
    // list loses all its rows.
    if (!texts.empty() && number >= texts.front().number) break;
    gtk_list_store_remove(rows_, &row);
  }
  // The rows left match the beginning of the list, so their count is the index of the first text
  // without a row. With rows 1 to 5 and a list of 3 to 8, rows 1 and 2 go, three stay, and
  // texts[3], number 6, is added first.
  int count = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(rows_), nullptr);
  for (std::size_t at = static_cast<std::size_t>(count); at < texts.size(); ++at)
    add_row(texts[at]);
  gtk_label_set_text(GTK_LABEL(kept_label_), kept_said(texts_).c_str());
}

void ReceivedTextsWindow::make() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), _("Quipcast: Received Texts"));
  gtk_window_set_role(GTK_WINDOW(window_), "quipcast-received-texts");
  gtk_window_set_default_size(GTK_WINDOW(window_), 600, 460);
  gtk_container_set_border_width(GTK_CONTAINER(window_), 12);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroyed), this);

  GtkWidget* box = gtk_vbox_new(FALSE, 6);
  gtk_container_add(GTK_CONTAINER(window_), box);
  kept_label_ = gtk_label_new(nullptr);
  gtk_misc_set_alignment(GTK_MISC(kept_label_), 0, 0.5);
  gtk_box_pack_start(GTK_BOX(box), kept_label_, FALSE, FALSE, 0);

  rows_ = gtk_list_store_new(kColumns, G_TYPE_ULONG, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
  list_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(rows_));
  // The view holds its own reference, so rows_ is only borrowed and lasts no longer than the view.
  g_object_unref(rows_);  // the list's from now on
  add_column(list_, _("Time"), kTime);
  add_column(list_, _("From"), kFrom);
  add_column(list_, _("Text"), kFirstLine);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list_));
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_BROWSE);
  g_signal_connect(selection, "changed", G_CALLBACK(on_chosen), this);

  text_view_ = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(text_view_), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text_view_), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(text_view_), 4);
  // show_chosen() finds this tag by its name, "line"; the two must agree.
  gtk_text_buffer_create_tag(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view_)), "line", "weight",
                             PANGO_WEIGHT_BOLD, nullptr);

  GtkWidget* panes = gtk_vpaned_new();
  gtk_paned_pack1(GTK_PANED(panes), scrolled(list_), TRUE, FALSE);
  gtk_paned_pack2(GTK_PANED(panes), scrolled(text_view_), TRUE, FALSE);
  gtk_paned_set_position(GTK_PANED(panes), 180);
  gtk_box_pack_start(GTK_BOX(box), panes, TRUE, TRUE, 0);

  GtkWidget* buttons = gtk_hbutton_box_new();
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  GtkWidget* close = gtk_button_new_from_stock(GTK_STOCK_CLOSE);
  // Swapped, so that the window is what gtk_widget_destroy() receives, not the button.
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), window_);
  gtk_container_add(GTK_CONTAINER(buttons), close);
  gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);

  // Comes after the label and the text view are made: it writes the label, and a selection changed
  // by new rows writes the text view.
  follow_list();
  gtk_widget_show_all(window_);
}

void ReceivedTextsWindow::add_row(const ReceivedText& text) {
  GtkTreeIter row;
  gtk_list_store_append(rows_, &row);
  // The store copies the strings, so the temporary from first_line() need only last for the call.
  // The number's cast matches G_TYPE_ULONG, since variable arguments are not converted.
  gtk_list_store_set(rows_, &row, kNumber, static_cast<gulong>(text.number), kTime,
                     text.time.c_str(), kFrom, text.heading.c_str(), kFirstLine,
                     first_line(text).c_str(), -1);
}

// The chosen text whole, below its line; nothing while none is chosen.
void ReceivedTextsWindow::show_chosen() {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view_));
  // Emptied first, so that each early return leaves the pane blank.
  gtk_text_buffer_set_text(buffer, "", 0);
  GtkTreeModel* model = nullptr;
  GtkTreeIter row;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(list_)), &model,
                                       &row))
    return;
  gulong number = 0;
  gtk_tree_model_get(model, &row, kNumber, &number, -1);
  const ReceivedText* text = texts_.find(number);
  // A row can outlive its text until the next follow, so its number may no longer be found.
  if (text == nullptr) return;
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  std::string line = text_line(*text) + "\n";
  // The insertion moves `end` past the new text, so the whole text below goes after the line.
  gtk_text_buffer_insert_with_tags_by_name(buffer, &end, line.c_str(),
                                           static_cast<int>(line.size()), "line", nullptr);
  std::string whole = whole_text(*text);
  gtk_text_buffer_insert(buffer, &end, whole.c_str(), static_cast<int>(whole.size()));
  // `end` is used again, now for the start, where the cursor is put.
  gtk_text_buffer_get_start_iter(buffer, &end);
  gtk_text_buffer_place_cursor(buffer, &end);
}

void ReceivedTextsWindow::on_destroyed(GtkWidget*, gpointer data) {
  auto* window = static_cast<ReceivedTextsWindow*>(data);
  if (window->follow_timer_ != 0) g_source_remove(window->follow_timer_);
  window->follow_timer_ = 0;
  // With window_ null, changed() does nothing and the next open_at() builds a new window.
  window->window_ = window->kept_label_ = window->list_ = window->text_view_ = nullptr;
  window->rows_ = nullptr;
}

void ReceivedTextsWindow::on_chosen(GtkTreeSelection*, gpointer data) {
  static_cast<ReceivedTextsWindow*>(data)->show_chosen();
}
