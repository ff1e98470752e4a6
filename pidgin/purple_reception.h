#pragma once

#include <purple.h>

#include <vector>

#include "catch_options.h"
#include "reception.h"
#include "windows_api.h"

// A Reception driven by libpurple's main loop, the glue between the two:
// each socket the Reception has to be watched is watched with
// purple_input_add, what it has due next with purple_timeout_add, and each
// event is handed to it as it comes. No call waits, and there is no thread
// of its own: everything runs in the program's main loop, a step at a time
// (at most a few batches of datagrams, or one read of a connection).
class PurpleReception {
 public:
  // Listens as `options` say (the stop conditions left out: it serves until
  // it is destroyed), showing to `sink`; throws a CatchFailure.
  PurpleReception(const CatchOptions& options, MessageSink sink);
  // Removes every watch and the timer, and closes the sockets.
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

  // Watches what the Reception has to be watched now, and sets the timer
  // for what it has due.
  void watch_what_is_due();
  void set_timer(Clock::time_point now);

  static void on_readable(gpointer data, gint socket, PurpleInputCondition condition);
  static gboolean on_due(gpointer data);

  Reception reception_;
  std::vector<Watch> watches_;
  std::vector<SOCKET> wanted_;  // the sockets to watch, by the last look
  guint timer_ = 0;
  Clock::time_point timer_due_;
};
