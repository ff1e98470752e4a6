#pragma once

// Ctrl-C (and, on POSIX systems, SIGTERM and SIGHUP) asks the receiver to
// stop.
// Each platform has its own file: stop_request-win32.cc, -posix.cc.
void watch_for_stop_request();
bool stop_requested();
