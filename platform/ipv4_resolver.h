#pragma once

#include "platform.h"

// An IPv4-only resolver with the contract of getaddrinfo, for systems that
// have none: the host as a dotted address or a name for gethostbyname, the
// service as a decimal port number. Returns 0 or an EAI_* number; the one
// result is released with ipv4_freeaddrinfo.
int WSAAPI ipv4_getaddrinfo(const char* host, const char* service, const addrinfo* hints,
                            addrinfo** results);
void WSAAPI ipv4_freeaddrinfo(addrinfo* results);
