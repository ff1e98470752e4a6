#pragma once

#include "failure_code.h"
#include "windows_api.h"

// The socket library, Winsock 2.2 (on POSIX systems there is nothing to
// start), started for as long as this object lives and cleaned up when it
// goes. Throws the FailureCode WSAStartup returned where it cannot start.
// The calls are the platform's unless given: the send run's tests give
// their own.
class SocketLibrary {
 public:
  using Startup = PlainFunction<decltype(&::WSAStartup)>::type;
  using Cleanup = PlainFunction<decltype(&::WSACleanup)>::type;

  explicit SocketLibrary(Startup startup = ::WSAStartup, Cleanup cleanup = ::WSACleanup)
      : cleanup_(cleanup) {
    WSADATA data;
    int result = startup(MAKEWORD(2, 2), &data);
    if (result != 0) throw static_cast<FailureCode>(result);
  }
  ~SocketLibrary() { cleanup_(); }
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;

 private:
  Cleanup cleanup_;
};
