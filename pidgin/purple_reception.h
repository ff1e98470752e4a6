#pragma once

#include <purple.h>

#include <vector>

#include "catch_options.h"
#include "catcher_functions.h"
#include "reception.h"
#include "windows_api.h"

// A Reception driven by libpurple's main loop, the glue between the two:
// each socket the Reception has to be watched is watched with
// purple_input_add, what it has due next with purple_timeout_add. No call
// waits, and there is no thread of its own: everything runs in the
// program's main loop.
//
// A socket found readable starts a round: every watched socket that is
// readable then has its step (at most a few batches of datagrams, or one
// read of a connection; the datagrams first and the senders that wait
// last, as quipcatch's loop takes them). Then, where the datagrams' queue
// is short (the round took all that waited), the watches rest for a
// millisecond: a socket readable at every turn of the main loop would keep
// GLib from its work of lower priority (GTK's redrawing, Pidgin's idle
// work), which runs only while nothing of higher priority is ready, and
// Pidgin would stop drawing for as long as a flood lasts. Where the queue
// is long (many senders at once), a millisecond's rest is thousands of
// datagrams lost: the next round comes instead as idle work of its own, at
// GLib's idle priority, after every timer, redrawing and event that is due.
//
// What the system dropped is told in the debug log within two seconds,
// without waiting for a new datagram (the socket's own count is asked a
// second after a round, and once more), and in all at the destruction.
//
// The road of a datagram to a popup, with the file of each step:
//   1. libpurple's main loop finds the datagram socket readable and calls
//      on_readable, whose round (take_round, purple_reception.cc) calls the
//      Reception's take_datagrams (receiver/reception.cc);
//   2. that takes a batch through the table's receive_datagrams
//      (receiver/catcher_functions.h; posix/datagram_batch-posix.cc:
//      recvmmsg), and its DatagramShower (receiver/datagram_shower.cc)
//      makes each datagram a ShownMessage (receiver/shown_message.h);
//   3. the MessageSink is the plug-in's show (plugin.cc): the text is kept
//      (received_texts.cc) and handed to the Showing of the preferences
//      (showing.cc: room, or "N more messages"), whose popup text is made by
//      popup_text.cc (receiver/escape.cc's notice_text);
//   4. Showing::open, a virtual call, opens it: a popup of our own
//      (gtk_popups.cc, placed by receiver/notice_layout.cc), a dialog
//      (gtk_dialogs.cc), libpurple's notification (dialog_showing.cc) or
//      the desktop's (desktop_notifications-posix.cc).
class PurpleReception {
 public:
  // Listens as `options` say (the stop conditions left out: it serves until
  // it is destroyed), showing to `sink`; throws a CatchFailure.
  PurpleReception(const CatchOptions& options, MessageSink sink);
  // Shows what has come (a connection's message that had wholly arrived,
  // the datagrams waiting, within quipcatch's bounds at a stop), tells the
  // datagrams dropped in all, then removes every watch and the timers, and
  // closes the sockets.
  ~PurpleReception();
  PurpleReception(const PurpleReception&) = delete;
  PurpleReception& operator=(const PurpleReception&) = delete;

  int port() const { return reception_.port(); }

 private:
  using Clock = Reception::Clock;
  struct Watch {
    SOCKET socket;
    guint handle;
  };

  // One round, once the watched socket `found` is readable.
  void take_round(SOCKET found);
  // Watches what the Reception has to be watched now (nothing while the
  // watches rest), and sets the timer for what it has due.
  void watch_what_is_due();
  void stop_watching();
  void set_timer(Clock::time_point now);

  static void on_readable(gpointer data, gint socket, PurpleInputCondition condition);
  static gboolean on_due(gpointer data);
  static gboolean on_rested(gpointer data);
  static gboolean on_more_waiting(gpointer data);
  static gboolean on_drop_check(gpointer data);

  const CatcherFunctions system_;
  Reception reception_;
  std::vector<Watch> watches_;
  std::vector<SOCKET> wanted_;  // the sockets to watch, by the last look
  std::vector<bool> readable_;  // of wanted_, by a round's look
  guint timer_ = 0;
  Clock::time_point timer_due_;
  guint rest_timer_ = 0;    // while the watches rest
  guint more_waiting_ = 0;  // the next round, while the datagrams' queue is long
  guint drop_check_ = 0;
  int drop_checks_left_ = 0;
};
