/*
 * Turns text and a port into a socket address and back, and keeps senders' texts in a fixed number
 * of slots, so that a sender heard again need not be formatted again.
 */
#include "socket_address.h"

#include <cstdint>
#include <cstring>

#include "address_conversion.h"

bool parse_socket_address(const std::string& text, int port, SocketAddress& address) {
  address = SocketAddress{};
  auto* ipv4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
  if (address_from_text(AF_INET, text.c_str(), &ipv4->sin_addr)) {
    ipv4->sin_family = AF_INET;
    // The cast keeps the low 16 bits, so 65537 would become port 1; callers must check the range
    // first.
    ipv4->sin_port = htons(static_cast<unsigned short>(port));
    address.size = sizeof *ipv4;
    return true;
  }
  if (address_from_text(AF_INET6, text.c_str(), &ipv6->sin6_addr)) {
    ipv6->sin6_family = AF_INET6;
    ipv6->sin6_port = htons(static_cast<unsigned short>(port));
    address.size = sizeof *ipv6;
    return true;
  }
  return false;
}

int socket_port(const SocketAddress& address) {
  if (address.family() == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_port);
  if (address.family() == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_port);
  return 0;
}

std::string address_text(const SocketAddress& address) {
  // Stays "?" for a family that is neither IPv4 nor IPv6, giving "?:0".
  char text[INET6_ADDRSTRLEN] = "?";
  unsigned short port = 0;
  if (address.family() == AF_INET) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(&address.storage);
    address_to_text(AF_INET, &ipv4->sin_addr, text, sizeof text);
    port = ntohs(ipv4->sin_port);
  } else if (address.family() == AF_INET6) {
    const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
    port = ntohs(ipv6->sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&ipv6->sin6_addr)) {
      // A mapped address holds its IPv4 part in the last 4 of 16 bytes, hence the offset 12; it
      // reads like plain IPv4, without brackets.
      address_to_text(AF_INET, ipv6->sin6_addr.s6_addr + 12, text, sizeof text);
    } else {
      address_to_text(AF_INET6, &ipv6->sin6_addr, text, sizeof text);
      // The brackets keep the port apart from the address's own colons.
      return std::string("[") + text + "]:" + std::to_string(port);
    }
  }
  return std::string(text) + ":" + std::to_string(port);
}

namespace {

// FNV-1a over the address's bytes, port and all.
std::size_t slot_of(const SocketAddress& sender) {
  std::uint32_t hash = 2166136261u;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&sender.storage);
  for (socklen_t i = 0; i < sender.size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash % SenderTexts::kSlots;
}

}  // namespace

// The reference points into the slot, so a later call for another sender that hashes there
// overwrites the text.
const std::string& SenderTexts::text_of(const SocketAddress& sender) {
  if (slots_.empty()) slots_.resize(kSlots);
  Slot& slot = slots_[slot_of(sender)];
  // Different senders can share a slot, so the whole address is compared, not the hash; on a
  // mismatch the newcomer replaces the old entry. Sizes are compared first, so memcmp runs over
  // equal lengths.
  if (!slot.used || sender.size != slot.sender.size ||
      std::memcmp(&sender.storage, &slot.sender.storage, sender.size) != 0) {
    slot.used = true;
    slot.sender = sender;
    slot.text = address_text(sender);
  }
  return slot.text;
}
