#pragma once

#include <cstddef>

// An IP address's text and its bytes, one into the other, by the platform's
// own file: posix/address_conversion-posix.cc (inet_pton, inet_ntop) and
// win32/address_conversion-win32.cc (the same where Windows has them, from
// Vista on; the older WSA calls before that).

// Reads `text` as an address of `family` (AF_INET or AF_INET6) into `bytes`
// (an in_addr or in6_addr); false where it is not one.
bool address_from_text(int family, const char* text, void* bytes);

// Writes the address of `family` at `bytes` as text into `text`, of `size`
// bytes; false where it does not fit.
bool address_to_text(int family, const void* bytes, char* text, std::size_t size);
