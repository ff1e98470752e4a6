#include "stop_request.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t stop_count = 0;

void request_stop(int) { stop_count = stop_count + 1; }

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
