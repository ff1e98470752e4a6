#include "stop_request.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t stop_flag = 0;

void request_stop(int) { stop_flag = 1; }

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

bool stop_requested() { return stop_flag != 0; }
