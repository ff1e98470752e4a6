/*
 * Wraps fcntl, setsockopt, getsockopt and poll for the socket loop, handing failures back as errno
 * values and success as 0.
 */
#include "socket_wait.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

FailureCode make_non_blocking(SOCKET socket) {
  int flags = fcntl(socket, F_GETFL);
  if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0)
    return static_cast<FailureCode>(errno);
  return 0;
}

FailureCode listen_past_closed_connections(SOCKET socket) {
  int on = 1;
  // Without this, bind fails with EADDRINUSE while an earlier run's connections linger in
  // TIME_WAIT.
  if (setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    return static_cast<FailureCode>(errno);
  return 0;
}

std::optional<int> senders_waiting(SOCKET socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  // Linux keeps a listener's accept queue length in tcpi_unacked; in other states the field counts
  // unacknowledged segments.
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || info.tcpi_state != TCP_LISTEN)
    return std::nullopt;
  return static_cast<int>(info.tcpi_unacked);
}

FailureCode wait_until_readable(const std::vector<SOCKET>& sockets,
                                std::chrono::milliseconds timeout, std::vector<bool>& readable) {
  std::vector<pollfd> watched;
  for (SOCKET socket : sockets) watched.push_back({socket, POLLIN, 0});
  readable.assign(sockets.size(), false);
  // A signal ends the wait as a success with nothing readable, so the caller can check for a stop.
  if (poll(watched.data(), watched.size(), static_cast<int>(timeout.count())) < 0)
    return errno == EINTR ? 0 : static_cast<FailureCode>(errno);
  for (std::size_t i = 0; i < watched.size(); ++i)
    readable[i] = (watched[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  return 0;
}
