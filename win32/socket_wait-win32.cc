/*
 * Makes sockets non-blocking and waits on several at once with select(), returning 0 or Winsock's
 * error number; two of the functions give a fixed answer whatever the socket.
 */
#include "socket_wait.h"

FailureCode make_non_blocking(SOCKET socket) {
  u_long on = 1;
  if (ioctlsocket(socket, FIONBIO, &on) == SOCKET_ERROR)
    return static_cast<FailureCode>(WSAGetLastError());
  return 0;
}

FailureCode listen_past_closed_connections(SOCKET) { return 0; }

std::optional<int> senders_waiting(SOCKET) { return std::nullopt; }

// select() takes sockets by handle, not by number, at most FD_SETSIZE (64)
// of them; quipcatch watches at most 62 (CatchOptions::max_connections).
FailureCode wait_until_readable(const std::vector<SOCKET>& sockets,
                                std::chrono::milliseconds timeout, std::vector<bool>& readable) {
  fd_set watched;
  FD_ZERO(&watched);
  for (SOCKET socket : sockets) FD_SET(socket, &watched);
  // Cleared before the wait, so that a failed or interrupted one marks no socket readable.
  readable.assign(sockets.size(), false);
  // Whole seconds, then the rest in microseconds: 1500 ms becomes 1 and 500000.
  timeval wait{static_cast<long>(timeout.count() / 1000),
               static_cast<long>(timeout.count() % 1000 * 1000)};
  if (select(0, &watched, nullptr, nullptr, &wait) == SOCKET_ERROR) {
    int error = WSAGetLastError();
    return error == WSAEINTR ? 0 : static_cast<FailureCode>(error);
  }
  // select() has left only the ready sockets in the set, none after a timeout.
  for (std::size_t i = 0; i < sockets.size(); ++i)
    readable[i] = FD_ISSET(sockets[i], &watched) != 0;
  return 0;
}
