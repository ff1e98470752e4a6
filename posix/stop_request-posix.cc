#include "stop_request.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t stop_count = 0;

// The first request is counted, and the run ends as it asks; a second ends
// the process at once, by the signal's own default action (the handler
// returns, and the signal raised again, blocked until then, comes), so that
// a write held up by a reader that does not read cannot keep it.
void request_stop(int signal_number) {
  stop_count = stop_count + 1;
  if (stop_count < 2) return;
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

}  // namespace

void watch_for_stop_request() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed terminal, too: what has come is shown before the end.
  sigaction(SIGHUP, &action, nullptr);
}

int stop_requests() { return stop_count; }
