/*
 * Converts addresses between text and bytes; malformed text and an unsupported family both give
 * false.
 */
#include "address_conversion.h"

#include <arpa/inet.h>

bool address_from_text(int family, const char* text, void* bytes) {
  return inet_pton(family, text, bytes) == 1;
}

bool address_to_text(int family, const void* bytes, char* text, std::size_t size) {
  return inet_ntop(family, bytes, text, static_cast<socklen_t>(size)) != nullptr;
}
