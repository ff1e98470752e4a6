/*
 * Answers getaddrinfo-style calls through the older inet_addr and gethostbyname, with a single
 * IPv4 result. ipv4_getaddrinfo checks the family and the port before it looks up the host, so a
 * bad port costs no name lookup. The result is one heap block, which the caller gives back to
 * ipv4_freeaddrinfo.
 */
#include "ipv4_resolver.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// The one result, allocated in a single block.
struct Ipv4Result {
  // Must stay the first member: ipv4_freeaddrinfo casts its address back to the block.
  addrinfo entry;
  sockaddr_in address;
};

bool parse_port(const char* text, std::uint16_t& port) {
  if (*text == '\0') return false;
  unsigned long value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + static_cast<unsigned long>(*text - '0');
    // Tested at each digit, so that a long text cannot overflow the value: "65536" is refused when
    // 6553 becomes 65536.
    if (value > 65535) return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

int resolver_error_from_host_error(int host_error) {
  switch (host_error) {
    case HOST_NOT_FOUND:
      return EAI_NONAME;
    case TRY_AGAIN:
      return EAI_AGAIN;
    case NO_DATA:
      return EAI_NODATA;
    default:
      return EAI_FAIL;
  }
}

int find_address(const char* host, in_addr& address) {
  if (host == nullptr) {
    address.s_addr = htonl(INADDR_LOOPBACK);
    return 0;
  }
  address.s_addr = inet_addr(host);
  // INADDR_NONE is both inet_addr's failure value and the broadcast address, so that one text is
  // compared by itself before the host is taken for a name.
  if (address.s_addr != INADDR_NONE || std::strcmp(host, "255.255.255.255") == 0) return 0;
  const hostent* found = gethostbyname(host);
  if (found == nullptr) return resolver_error_from_host_error(h_errno);
  if (found->h_addrtype != AF_INET || found->h_addr_list[0] == nullptr) return EAI_NODATA;
  // The entry is the library's own storage, which a later lookup may overwrite, so the address is
  // copied out.
  std::memcpy(&address, found->h_addr_list[0], sizeof address);
  return 0;
}

}  // namespace

int WSAAPI ipv4_getaddrinfo(const char* host, const char* service, const addrinfo* hints,
                            addrinfo** results) {
  *results = nullptr;
  if (host == nullptr && service == nullptr) return EAI_NONAME;
  if (hints != nullptr && hints->ai_family != AF_INET && hints->ai_family != AF_UNSPEC)
    return EAI_FAMILY;

  std::uint16_t port = 0;
  if (service != nullptr && !parse_port(service, port)) return EAI_SERVICE;
  in_addr address{};
  if (int error = find_address(host, address)) return error;

  auto* result = new (std::nothrow) Ipv4Result{};
  if (result == nullptr) return EAI_MEMORY;
  result->address.sin_family = AF_INET;
  result->address.sin_port = htons(port);
  result->address.sin_addr = address;
  result->entry.ai_family = AF_INET;
  if (hints != nullptr) {
    result->entry.ai_socktype = hints->ai_socktype;
    result->entry.ai_protocol = hints->ai_protocol;
  }
  result->entry.ai_addrlen = sizeof result->address;
  result->entry.ai_addr = reinterpret_cast<sockaddr*>(&result->address);
  *results = &result->entry;
  return 0;
}

void WSAAPI ipv4_freeaddrinfo(addrinfo* results) {
  // The entry is the first member of the block it was allocated in.
  delete reinterpret_cast<Ipv4Result*>(results);
}
