#pragma once

#include "platform.h"
#include "windows_api.h"

// The system calls of one send run, under their own names: the platform's
// (platform_socket_functions()), or a test's own, so that every step of a
// run can be made to fail without a network.
struct SocketFunctions {
  PlainFunction<decltype(&::WSAStartup)>::type WSAStartup;
  ResolverFunctions resolver;
  PlainFunction<decltype(&::socket)>::type socket;
  PlainFunction<decltype(&::bind)>::type bind;
  PlainFunction<decltype(&::connect)>::type connect;
  PlainFunction<decltype(&::send)>::type send;
  PlainFunction<decltype(&::shutdown)>::type shutdown;
  PlainFunction<decltype(&::closesocket)>::type closesocket;
  PlainFunction<decltype(&::WSACleanup)>::type WSACleanup;
  PlainFunction<decltype(&::WSAGetLastError)>::type WSAGetLastError;

  // The error number of the last failed socket call.
  FailureCode last_error() const { return static_cast<FailureCode>(WSAGetLastError()); }
};

// The platform's own calls, and its resolver (find_system_resolver()).
SocketFunctions platform_socket_functions();
