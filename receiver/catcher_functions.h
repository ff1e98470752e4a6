#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datagram_batch.h"
#include "failure_code.h"
#include "windows_api.h"

// The calls a Catcher makes of its system, under their own names: the
// platform's (platform_catcher_functions()), or a test's own, so that what
// the system seldom does (a failed wait, a failed accept, a reset, a stop in
// the middle of a drain) can be made to happen without a network.
struct CatcherFunctions {
  PlainFunction<decltype(&::socket)>::type socket;
  PlainFunction<decltype(&::setsockopt)>::type setsockopt;
  PlainFunction<decltype(&::getsockopt)>::type getsockopt;
  PlainFunction<decltype(&::bind)>::type bind;
  PlainFunction<decltype(&::listen)>::type listen;
  PlainFunction<decltype(&::getsockname)>::type getsockname;
  PlainFunction<decltype(&::accept)>::type accept;
  PlainFunction<decltype(&::recv)>::type recv;
  PlainFunction<decltype(&::closesocket)>::type closesocket;
  PlainFunction<decltype(&::WSAGetLastError)>::type WSAGetLastError;
  // The platform's files of ours (datagram_batch.h, socket_wait.h,
  // platform.h, stop_request.h).
  FailureCode (*receive_datagrams)(SOCKET socket, DatagramBatch& batch);
  bool (*count_dropped_datagrams)(SOCKET socket);
  std::optional<std::uint32_t> (*datagrams_dropped_so_far)(SOCKET socket);
  // quipcatch's own, null in every other table (the plug-in's, a test's):
  // how many datagram lanes the platform would start (datagram_lanes.h),
  // and the readying of a socket to share its port with them.
  int (*datagram_lanes)();
  bool (*share_datagram_port)(SOCKET socket);
  FailureCode (*make_non_blocking)(SOCKET socket);
  FailureCode (*listen_past_closed_connections)(SOCKET socket);  // null: left as it is
  std::optional<int> (*senders_waiting)(SOCKET listener);        // null: none told
  FailureCode (*wait_until_readable)(const std::vector<SOCKET>& sockets,
                                     std::chrono::milliseconds timeout,
                                     std::vector<bool>& readable);
  FailureCode (*write_standard_output)(const char* data, std::size_t size);
  bool (*stop_requested)();
  // Writes one line of quipcatch's own, and its line end, to standard error.
  void (*tell_user)(const std::string& line);

  // The error number of the last failed socket call.
  FailureCode last_error() const { return static_cast<FailureCode>(WSAGetLastError()); }
};

// The platform's own.
CatcherFunctions platform_catcher_functions();
