#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "windows_api.h"

// An IPv4 or IPv6 socket address, as quipcatch listens on and hears from.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t size = sizeof storage;

  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  int family() const { return storage.ss_family; }
};

// The ports a socket can name: 0 (a free one the system picks) to this.
inline constexpr int kHighestPort = 65535;

// The address for a dotted IPv4 or a textual IPv6 address and a port (0 to
// kHighestPort); false where the text is neither.
bool parse_socket_address(const std::string& text, int port, SocketAddress& address);

// The port of an IPv4 or IPv6 address; 0 for any other.
int socket_port(const SocketAddress& address);

// "127.0.0.1:12001", or "[::1]:12001" for IPv6; an IPv4 sender heard on an
// IPv6 socket is shown as IPv4.
std::string address_text(const SocketAddress& address);

// The texts of the senders heard last, so that a sender's address is made
// into text once, not at each of its datagrams, however many senders take
// turns. Each sender has one slot of kSlots, by a hash of its address: one
// that finds its slot taken by another makes its text again.
class SenderTexts {
 public:
  static constexpr std::size_t kSlots = 256;

  // address_text(sender), made once while the sender keeps its slot.
  const std::string& text_of(const SocketAddress& sender);

 private:
  struct Slot {
    bool used = false;
    SocketAddress sender;
    std::string text;
  };
  std::vector<Slot> slots_;  // made at the first sender, so that a taker that hears none holds none
};
