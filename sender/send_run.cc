#include "send_run.h"

#include "destination.h"
#include "failure_code.h"
#include "invocation.h"
#include "line_relay.h"
#include "outlet.h"
#include "socket_library.h"

namespace {

// The run's one socket, closed at the run's end, whichever way it ends.
class Connection {
 public:
  Connection(const SocketFunctions& system, Transport transport) : system_(system) {
    socket_ = transport == Transport::Datagram ? system_.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)
                                               : system_.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) throw system_.last_error();
  }
  ~Connection() { system_.closesocket(socket_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The local end is bound on its own, to any address and port 0: the
  // system picks both, as connect would, and a system with no local port
  // to give says so as the bind's failure rather than the connect's.
  void connect_to(const sockaddr_in& destination) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (system_.bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) ==
        SOCKET_ERROR)
      throw system_.last_error();
    if (system_.connect(socket_, reinterpret_cast<const sockaddr*>(&destination),
                        sizeof destination) == SOCKET_ERROR)
      throw system_.last_error();
  }

  // The result is not examined: there is nothing left to do about it.
  void shut_down() { system_.shutdown(socket_, SD_BOTH); }

  SOCKET socket() const { return socket_; }

 private:
  const SocketFunctions& system_;
  SOCKET socket_;
};

}  // namespace

SocketFunctions platform_socket_functions() {
  return {::WSAStartup, find_system_resolver(), ::socket,     ::bind,           ::connect, ::send,
          ::shutdown,   ::closesocket,          ::WSACleanup, ::WSAGetLastError};
}

void run_send(int argument_count, char** arguments, bool lines_permitted) {
  run_send(argument_count, arguments, lines_permitted, platform_socket_functions());
}

void run_send(int argument_count, char** arguments, bool lines_permitted,
              const SocketFunctions& system) {
  int option_count = argument_count > 0 ? argument_count - 1 : 0;
  SendRequest request = parse_invocation(option_count, arguments + 1, lines_permitted);

  std::optional<FailureCode> failure;
  {
    SocketLibrary library(system.WSAStartup, system.WSACleanup);
    sockaddr_in destination =
        resolve_destination(system.resolver, request.host, request.port, request.port_past_range);
    Connection connection(system, request.transport);
    connection.connect_to(destination);

    Outlet outlet(connection.socket(), request.transport, system);
    if (request.mode == SendMode::SingleText)
      outlet.send_message(single_text(request));
    else
      relay_standard_input(request.prefix, outlet);
    connection.shut_down();
    failure = outlet.failure();
  }
  if (failure) throw *failure;
}
