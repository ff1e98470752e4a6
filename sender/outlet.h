#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "failure_code.h"
#include "invocation.h"
#include "system_api.h"

// The largest UDP payload over IPv4: 65535 less the IP and UDP headers.
constexpr std::size_t kLargestDatagram = 65535 - 20 - 8;

// Sends messages on a connected socket as its transport needs, and keeps the
// first failure worth reporting once the socket is closed.
//
// Datagram: one datagram per message. A failure that only says that nobody
// listens is ignored; any other is kept, and sending goes on.
// Stream: the bytes go out in full, a partial send is completed. A failure
// is kept and ends the connection: nothing more is sent.
class Outlet {
 public:
  Outlet(SOCKET socket, Transport transport);

  void send_message(std::string_view message);

  // Stream only: writes part of a message whose rest comes later.
  void send_piece(std::string_view piece);

  // Datagram only: a message that could not be held whole was too long.
  void reject_too_long();

  // Keeps a failure that happened outside the socket, such as in reading.
  void keep_failure(FailureCode code);

  bool ended() const { return ended_; }
  Transport transport() const { return transport_; }
  std::optional<FailureCode> failure() const { return failure_; }

 private:
  void send_datagram(std::string_view message);
  void write_all(std::string_view bytes);

  SOCKET socket_;
  Transport transport_;
  bool ended_ = false;
  std::optional<FailureCode> failure_;
};
