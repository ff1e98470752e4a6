#pragma once

// Ctrl-C (and, on POSIX systems, SIGTERM and SIGHUP) asks the receiver to
// stop.
// Each platform has its own file: stop_request-win32.cc, -posix.cc.
void watch_for_stop_request();
// How many times a stop has been asked for: a second one ends at once
// what the first let finish (desktop_notice.h).
int stop_requests();
inline bool stop_requested() { return stop_requests() > 0; }
