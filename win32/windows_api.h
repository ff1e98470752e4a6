#pragma once

// The Windows interfaces the core uses, from the platform's own headers.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

// A pointer to a system call as a plain function pointer, as Windows
// declares them all (posix/system_api.h has the reason).
template <typename Function>
struct PlainFunction {
  using type = Function;
};
