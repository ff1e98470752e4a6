/*
 * Converts IPv4 and IPv6 addresses between text and raw network bytes, through inet_pton and
 * inet_ntop where the system has them and through the older WSA calls where it does not. The two
 * directions choose separately, each by whether its own function was found. On the WSA path, text
 * must first pass a check of its form, and the bytes travel inside a zeroed socket address. Those
 * calls come in as a table, so a caller can supply others.
 */
#include "address_conversion.h"

#include <cstring>

#include "find_function.h"
#include "windows_api.h"
#include "wsa_address_conversion.h"

namespace {

using FromTextFunction = int(WSAAPI*)(int family, const char* text, void* bytes);
using ToTextFunction = const char*(WSAAPI*)(int family, const void* bytes, char* text,
                                            std::size_t size);

struct Conversions {
  FromTextFunction from_text;
  ToTextFunction to_text;
};

// inet_pton and inet_ntop came with Vista: looked up, so that the program
// still loads where they are missing.
const Conversions& system_conversions() {
  // Looked up on the first call only; later calls reuse the same pair, in which either pointer may
  // be null.
  static const Conversions found = [] {
    HMODULE ws2_32 = GetModuleHandleA("ws2_32.dll");
    return Conversions{find_function<FromTextFunction>(ws2_32, "inet_pton"),
                       find_function<ToTextFunction>(ws2_32, "inet_ntop")};
  }();
  return found;
}

std::size_t address_size(int family) {
  return family == AF_INET6 ? sizeof(in6_addr) : sizeof(in_addr);
}

// Where the bytes stand in a socket address of the family.
void* address_in(sockaddr_storage& socket_address, int family) {
  if (family == AF_INET6) return &reinterpret_cast<sockaddr_in6&>(socket_address).sin6_addr;
  return &reinterpret_cast<sockaddr_in&>(socket_address).sin_addr;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool has_ipv4_form(const char* text) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *text++ != '.') return false;
    const char* digits = text;
    int value = 0;
    while (is_digit(*text) && text - digits < 3) value = value * 10 + (*text++ - '0');
    // With "1234" the loop stops after three digits and the fourth is refused here, so value never
    // exceeds 999.
    if (text == digits || is_digit(*text) || value > 255) return false;
    if (*digits == '0' && text - digits > 1) return false;
  }
  return *text == '\0';
}

// Checks characters, not structure: ":::" passes and is left to the WSA call, while brackets and
// "%" are refused, which keeps out ports and scope names.
bool has_ipv6_form(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    char c = *text;
    bool hex = is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != ':' && c != '.') return false;
  }
  return true;
}

// The WSA conversions need the socket library started, which the caller may
// not have done yet (quipcatch reads its options first). Windows counts
// each start, so one here and its clean-up leave the caller's as they were.
class SocketLibraryInUse {
 public:
  explicit SocketLibraryInUse(const WsaConversionCalls& calls)
      : calls_(calls), started_(calls.WSAStartup(MAKEWORD(2, 2), &data_) == 0) {}
  ~SocketLibraryInUse() {
    // A failed start was not counted, so cleaning up after it would undo a start of the caller's.
    if (started_) calls_.WSACleanup();
  }
  SocketLibraryInUse(const SocketLibraryInUse&) = delete;
  SocketLibraryInUse& operator=(const SocketLibraryInUse&) = delete;

 private:
  // Held by reference, so the table must outlive this object.
  const WsaConversionCalls& calls_;
  WSADATA data_;
  bool started_;
};

}  // namespace

WsaConversionCalls system_wsa_conversion_calls() {
  return {::WSAStartup, ::WSACleanup, ::WSAStringToAddressA, ::WSAAddressToStringA};
}

bool wsa_address_from_text(int family, const char* text, void* bytes,
                           const WsaConversionCalls& calls) {
  if (!(family == AF_INET ? has_ipv4_form(text) : has_ipv6_form(text))) return false;
  SocketLibraryInUse library(calls);
  // Parsed into a local, so the caller's bytes stay untouched on failure.
  sockaddr_storage parsed{};
  int size = sizeof parsed;
  if (calls.WSAStringToAddressA(const_cast<char*>(text), family, nullptr,
                                reinterpret_cast<sockaddr*>(&parsed), &size) != 0)
    return false;
  std::memcpy(bytes, address_in(parsed, family), address_size(family));
  return true;
}

bool wsa_address_to_text(int family, const void* bytes, char* text, std::size_t size,
                         const WsaConversionCalls& calls) {
  SocketLibraryInUse library(calls);
  sockaddr_storage address{};
  address.ss_family = static_cast<short>(family);
  std::memcpy(address_in(address, family), bytes, address_size(family));
  // Counts the terminating null; a buffer too small makes the call fail. The port, left zero, does
  // not appear in the text.
  DWORD length = static_cast<DWORD>(size);
  int address_length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  return calls.WSAAddressToStringA(reinterpret_cast<sockaddr*>(&address), address_length, nullptr,
                                   text, &length) == 0;
}

bool address_from_text(int family, const char* text, void* bytes) {
  if (system_conversions().from_text != nullptr)
    return system_conversions().from_text(family, text, bytes) == 1;
  return wsa_address_from_text(family, text, bytes, system_wsa_conversion_calls());
}

bool address_to_text(int family, const void* bytes, char* text, std::size_t size) {
  if (system_conversions().to_text != nullptr)
    return system_conversions().to_text(family, bytes, text, size) != nullptr;
  return wsa_address_to_text(family, bytes, text, size, system_wsa_conversion_calls());
}
