#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "failure_code.h"
#include "windows_api.h"

// Makes calls on `socket` answer at once where they would wait: accept()
// and recv() then fail with WSAEWOULDBLOCK. Returns 0, or the system's
// number. (A socket that Windows accepts from it is non-blocking too.)
FailureCode make_non_blocking(SOCKET socket);

// Readies a TCP socket, not bound yet, to listen on a port whose closed
// connections the system still holds (TIME_WAIT, a minute or so after the
// side that closed first closed), as a receiver restarted or reloaded does,
// never beside a listener that is live. Returns 0, or the system's number.
// The platform's own file: socket_wait-posix.cc (SO_REUSEADDR, which on
// Linux lets no two listeners share a port), socket_wait-win32.cc (nothing:
// Windows binds a listener over closed connections by itself, and its own
// SO_REUSEADDR would let a second listener take a live port).
FailureCode listen_past_closed_connections(SOCKET socket);

// How many senders the system has taken on the listening `socket` that wait
// to be accepted; none where it does not tell. The platform's own file:
// socket_wait-posix.cc (Linux's TCP_INFO, whose count of unacknowledged
// segments is a listener's queue), socket_wait-win32.cc (none).
std::optional<int> senders_waiting(SOCKET socket);

// Waits until one of `sockets` is readable (or has a connection to take),
// or `timeout` has passed, or a signal came, and sets `readable[i]` for each
// of them that is. Returns 0, or the system's number for a wait that failed
// (a signal is not a failure). The platform's own file: socket_wait-posix.cc
// (poll, for descriptors of any number), socket_wait-win32.cc (select).
FailureCode wait_until_readable(const std::vector<SOCKET>& sockets,
                                std::chrono::milliseconds timeout, std::vector<bool>& readable);
