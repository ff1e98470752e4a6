#pragma once

// Ctrl-C (and, on POSIX systems, SIGTERM and SIGHUP) asks the receiver to
// stop.
// Each platform has its own file: stop_request-win32.cc, -posix.cc.
void watch_for_stop_request();
// How many times a stop has been asked for. The first ends the run as it
// asks: what has come is shown (and, on Windows, the notices have their
// time, desktop_notice.h); a second ends the process at once, whatever it
// is doing.
int stop_requests();
inline bool stop_requested() { return stop_requests() > 0; }
