#pragma once

#include <cstdint>

#include "platform.h"

// Resolves host and port with `resolver` for IPv4 and returns the first
// address. Throws the resolver's number, or WSANO_DATA when it succeeds
// without an address, or WSATYPE_NOT_FOUND (the resolver's own number for a
// service it cannot serve) for a port whose digits went past 65535 where
// the resolver refuses such ports.
sockaddr_in resolve_destination(const ResolverFunctions& resolver, const char* host,
                                std::int32_t port, bool port_past_range = false);
