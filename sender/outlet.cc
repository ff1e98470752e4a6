#include "outlet.h"

#include <climits>
#include <limits>

#include "platform.h"

namespace {

// The largest UDP payload over IPv4: 65535 less the IP and UDP headers.
constexpr std::size_t kLargestDatagram = 65535 - 20 - 8;

// A datagram socket reports an ICMP "port unreachable" for an earlier
// datagram on a later send, which then sends nothing; that is no fault of
// the sender.
bool only_says_nobody_listens(FailureCode code) {
  return code == static_cast<FailureCode>(WSAECONNREFUSED) ||
         code == static_cast<FailureCode>(WSAECONNRESET);
}

}  // namespace

Outlet::Outlet(SOCKET socket, Transport transport, const SocketFunctions& system)
    : socket_(socket), transport_(transport), system_(system) {}

std::size_t Outlet::largest_message() const {
  return transport_ == Transport::Datagram ? kLargestDatagram
                                           : std::numeric_limits<std::size_t>::max();
}

bool Outlet::takes_pieces() const { return transport_ == Transport::Stream; }

void Outlet::send_message(std::string_view message) {
  if (transport_ == Transport::Datagram)
    send_datagram(message);
  else
    write_all(message);
}

void Outlet::send_piece(std::string_view piece) { write_all(piece); }

void Outlet::note_oversized_message() { keep_failure(static_cast<FailureCode>(WSAEMSGSIZE)); }

void Outlet::keep_failure(FailureCode code) {
  if (!failure_) failure_ = code;
}

// A refusal is the pending report of an earlier datagram, and this one
// did not go out: it is sent once more. A second refusal is the same news.
void Outlet::send_datagram(std::string_view message) {
  if (message.size() > largest_message()) {
    note_oversized_message();
    return;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto sent = system_.send(socket_, message.data(), static_cast<int>(message.size()), 0);
    if (sent != SOCKET_ERROR) return;
    FailureCode code = system_.last_error();
    if (!only_says_nobody_listens(code)) {
      keep_failure(code);
      return;
    }
  }
}

// send() takes an int count, so a message beyond INT_MAX goes in several.
void Outlet::write_all(std::string_view bytes) {
  while (!ended_ && !bytes.empty()) {
    int chunk = bytes.size() > INT_MAX ? INT_MAX : static_cast<int>(bytes.size());
    auto sent = system_.send(socket_, bytes.data(), chunk, 0);
    if (sent == SOCKET_ERROR) {
      keep_failure(system_.last_error());
      ended_ = true;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}
