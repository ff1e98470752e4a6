#include "send_run.h"

#include "destination.h"
#include "failure_code.h"
#include "invocation.h"
#include "line_relay.h"
#include "outlet.h"
#include "platform.h"

namespace {

void start_socket_library() {
  WSADATA data;
  int result = WSAStartup(MAKEWORD(2, 2), &data);
  if (result != 0) throw static_cast<FailureCode>(result);
}

SOCKET open_connected_socket(Transport transport, const sockaddr_in& destination) {
  SOCKET connection = transport == Transport::Datagram
                          ? socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)
                          : socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (connection == INVALID_SOCKET) throw last_socket_error();

  // The local end is bound on its own, to any address and port 0: the
  // system picks both, as connect would, and a system with no local port to
  // give says so as the bind's failure rather than the connect's.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(connection, reinterpret_cast<const sockaddr*>(&local), sizeof local) ==
      SOCKET_ERROR)
    throw last_socket_error();
  if (connect(connection, reinterpret_cast<const sockaddr*>(&destination),
              sizeof destination) == SOCKET_ERROR)
    throw last_socket_error();
  return connection;
}

// The results are not examined: there is nothing left to do about them.
void close_down(SOCKET connection) {
  shutdown(connection, SD_BOTH);
  closesocket(connection);
  WSACleanup();
}

}  // namespace

void run_send(int argument_count, char** arguments, bool lines_permitted) {
  int option_count = argument_count > 0 ? argument_count - 1 : 0;
  SendRequest request =
      parse_invocation(option_count, arguments + 1, lines_permitted);

  start_socket_library();
  sockaddr_in destination =
      resolve_destination(find_system_resolver(), request.host, request.port);
  SOCKET connection = open_connected_socket(request.transport, destination);

  Outlet outlet(connection, request.transport);
  if (request.mode == SendMode::SingleText)
    outlet.send_message(single_text(request));
  else
    relay_standard_input(request.prefix, outlet);

  close_down(connection);
  if (std::optional<FailureCode> failure = outlet.failure()) throw *failure;
}
