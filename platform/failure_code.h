#pragma once

#include <cstdint>

// A system error number, thrown as a bare number and caught only by the
// program entries, which show the system's text for it (failure_text.h);
// quipcatch carries one in its CatchFailure, for its own steps (listening,
// waiting, writing standard output) as for these. Where it comes from:
//   - the value WSAStartup returned, when the socket library cannot start;
//   - the value the resolver returned (getaddrinfo's EAI_* or WSA* number);
//   - WSAGetLastError after a failed socket, bind, connect or send;
//   - the C runtime's number for a failed read of standard input (errno;
//     _doserrno on Windows, which holds the system's own numbers), since a
//     read error ends the relay as a failure, not as the end of input;
//   - two numbers the programs make themselves, where the system gave none
//     but the user must hear why:
//       WSAEMSGSIZE for a line too long for one datagram, which is not sent
//       (the relay goes on; the run ends with the failure), as the system
//       would have answered a send() of it;
//       WSANO_DATA for a resolver that succeeded with no address, which
//       would otherwise be reported as 0, whose text says success;
//   - on POSIX systems, the stand-ins' numbers: errno values, negative EAI_*
//     values (EAI_SERVICE for a port past 65535, see destination.h).
using FailureCode = std::uint32_t;
