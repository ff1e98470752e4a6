#pragma once

#include <string>

#include "windows_api.h"

// An IPv4 or IPv6 socket address, as quipcatch listens on and hears from.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t size = sizeof storage;

  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  int family() const { return storage.ss_family; }
};

// The address for a dotted IPv4 or a textual IPv6 address and a port; false
// where the text is neither.
bool parse_socket_address(const std::string& text, int port, SocketAddress& address);

// The port of an IPv4 or IPv6 address; 0 for any other.
int socket_port(const SocketAddress& address);

// "127.0.0.1:12001", or "[::1]:12001" for IPv6; an IPv4 sender heard on an
// IPv6 socket is shown as IPv4.
std::string address_text(const SocketAddress& address);
