#include "catcher_functions.h"

#include "platform.h"
#include "socket_wait.h"
#include "stop_request.h"

CatcherFunctions platform_catcher_functions() {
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
          ::make_non_blocking,
          ::wait_until_readable,
          ::write_standard_output,
          ::stop_requested};
}
