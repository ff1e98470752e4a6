#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "failure_code.h"
#include "invocation.h"
#include "socket_functions.h"
#include "windows_api.h"

// Sends messages on a connected socket as its transport needs, and keeps the
// first failure worth reporting once the socket is closed. Each transport's
// limits live here, so that whoever makes the messages need not know them.
//
// Datagram: one datagram per message, at most largest_message() bytes. A
// failure that only says that nobody listens (an earlier datagram's refusal,
// reported instead of sending this one) is ignored and the datagram sent
// once more; any other is kept, and sending goes on.
// Stream: the bytes go out in full, a partial send is completed, and a long
// message may go out in pieces. A failure is kept and ends the connection:
// nothing more is sent.
class Outlet {
 public:
  // Sends through `system`'s send(), which must outlive the outlet.
  Outlet(SOCKET socket, Transport transport, const SocketFunctions& system);

  // The longest message the transport carries in one send.
  std::size_t largest_message() const;

  // Whether a message may go out in pieces, its first part before the rest
  // is known. Where it may not, a longer one is oversized.
  bool takes_pieces() const;

  // Sends one whole message. A datagram longer than largest_message() is
  // not sent: it is noted as oversized. A failure is kept (see above).
  void send_message(std::string_view message);

  // Writes part of a message whose rest comes later; only where
  // takes_pieces().
  void send_piece(std::string_view piece);

  // A message was too long for the transport and was not sent.
  void note_oversized_message();

  // Keeps a failure that happened outside the socket, such as in reading.
  void keep_failure(FailureCode code);

  bool ended() const { return ended_; }
  std::optional<FailureCode> failure() const { return failure_; }

 private:
  void send_datagram(std::string_view message);
  void write_all(std::string_view bytes);

  SOCKET socket_;
  Transport transport_;
  const SocketFunctions& system_;
  bool ended_ = false;
  std::optional<FailureCode> failure_;
};
