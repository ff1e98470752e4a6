#pragma once

#include <cstdint>

#include "platform.h"

// Resolves host and port with `resolver` for IPv4 and returns the first
// address. Throws the resolver's number, or WSANO_DATA when it succeeds
// without an address.
sockaddr_in resolve_destination(const ResolverFunctions& resolver,
                                const char* host, std::int32_t port);
