#pragma once

#include <cstddef>

#include "windows_api.h"

// An IP address's text and bytes, one into the other, through the WSA calls
// that Windows has had before inet_pton and inet_ntop (Vista): the way
// address_conversion-win32.cc takes where those are missing. The calls come
// through a table, so that a test can see the order they are made in.
struct WsaConversionCalls {
  decltype(&::WSAStartup) WSAStartup;
  decltype(&::WSACleanup) WSACleanup;
  decltype(&::WSAStringToAddressA) WSAStringToAddressA;
  decltype(&::WSAAddressToStringA) WSAAddressToStringA;
};

// The system's own.
WsaConversionCalls system_wsa_conversion_calls();

// As inet_pton: true where `text` is an address of `family` (AF_INET or
// AF_INET6), whose bytes then go to `bytes`. WSAStringToAddressA takes more
// than inet_pton (1.2.3, 0x7f.0.0.1, [::1]:80, fe80::1%1), so the text must
// have inet_pton's form first: four decimal parts of one to three digits,
// none past 255 and none with a leading zero; or, for IPv6, hex digits,
// colons and the dots of an IPv4 tail, and nothing else.
bool wsa_address_from_text(int family, const char* text, void* bytes,
                           const WsaConversionCalls& calls);

// As inet_ntop: the address of `family` at `bytes` as text in `text`, of
// `size` bytes; false where it does not fit.
bool wsa_address_to_text(int family, const void* bytes, char* text, std::size_t size,
                         const WsaConversionCalls& calls);
