#pragma once

#include <chrono>
#include <vector>

#include "failure_code.h"
#include "windows_api.h"

// Makes calls on `socket` answer at once where they would wait: accept()
// and recv() then fail with WSAEWOULDBLOCK. Returns 0, or the system's
// number. (A socket that Windows accepts from it is non-blocking too.)
FailureCode make_non_blocking(SOCKET socket);

// Waits until one of `sockets` is readable (or has a connection to take),
// or `timeout` has passed, or a signal came, and sets `readable[i]` for each
// of them that is. Returns 0, or the system's number for a wait that failed
// (a signal is not a failure). The platform's own file: socket_wait-posix.cc
// (poll, for descriptors of any number), socket_wait-win32.cc (select).
FailureCode wait_until_readable(const std::vector<SOCKET>& sockets,
                                std::chrono::milliseconds timeout, std::vector<bool>& readable);
