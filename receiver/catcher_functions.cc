/*
 * Builds the table through which a Catcher reaches the real system, and prints quipcatch's own
 * lines to standard error.
 */
#include "catcher_functions.h"

#include <cstdio>

#include "platform.h"
#include "socket_wait.h"
#include "stop_request.h"

namespace {

void tell_user(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

CatcherFunctions platform_catcher_functions() {
  // Values match fields by position alone, so keep the order of CatcherFunctions. The two nulls
  // are the lane entries, which quipcatch_catcher_functions sets.
  return {::socket,
          ::setsockopt,
          ::getsockopt,
          ::bind,
          ::listen,
          ::getsockname,
          ::accept,
          ::recv,
          ::closesocket,
          ::WSAGetLastError,
          ::receive_datagrams,
          ::count_dropped_datagrams,
          ::datagrams_dropped_so_far,
          nullptr,
          nullptr,
          ::make_non_blocking,
          ::listen_past_closed_connections,
          ::senders_waiting,
          ::wait_until_readable,
          ::write_standard_output,
          ::stop_requested,
          tell_user};
}
