#include "socket_wait.h"

#include <poll.h>

FailureCode wait_until_readable(const std::vector<SOCKET>& sockets,
                                std::chrono::milliseconds timeout, std::vector<bool>& readable) {
  std::vector<pollfd> watched;
  for (SOCKET socket : sockets) watched.push_back({socket, POLLIN, 0});
  readable.assign(sockets.size(), false);
  if (poll(watched.data(), watched.size(), static_cast<int>(timeout.count())) < 0)
    return errno == EINTR ? 0 : static_cast<FailureCode>(errno);
  for (std::size_t i = 0; i < watched.size(); ++i)
    readable[i] = (watched[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  return 0;
}
