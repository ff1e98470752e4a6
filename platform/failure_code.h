#pragma once

#include <cstdint>

// A system error number: what WSAStartup or the resolver returned, or what
// WSAGetLastError gave after a failed socket call. It is thrown as a bare
// number and caught only by the program entries.
using FailureCode = std::uint32_t;
