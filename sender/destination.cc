#include "destination.h"

#include <cstdio>
#include <cstring>

sockaddr_in resolve_destination(const ResolverFunctions& resolver, const char* host,
                                std::int32_t port, bool port_past_range) {
  // Otherwise the port goes to the resolver unchecked: whether -P 99999 or
  // -P -1 names a port is for the system's resolver to say, as it does for
  // the user's other programs (Windows takes 99999 as 34463 and refuses -1;
  // glibc refuses -1).
  if (port_past_range && resolver.refuses_ports_past_range)
    throw static_cast<FailureCode>(WSATYPE_NOT_FOUND);
  char port_text[16];
  std::snprintf(port_text, sizeof port_text, "%i", static_cast<int>(port));

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* results = nullptr;
  int result = resolver.getaddrinfo(host, port_text, &hints, &results);
  if (result != 0) throw static_cast<FailureCode>(result);
  // Success with no address would otherwise be reported as a success text.
  if (results == nullptr) throw static_cast<FailureCode>(WSANO_DATA);

  sockaddr_in destination;
  std::memcpy(&destination, results->ai_addr, sizeof destination);
  resolver.freeaddrinfo(results);
  return destination;
}
