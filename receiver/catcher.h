#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "catch_options.h"
#include "desktop_notice.h"
#include "entry.h"
#include "failure_code.h"
#include "system_api.h"

// A step of the receiver's that failed: what it was doing ("listen over udp
// on 127.0.0.1:12001"), and the system's number for what went wrong.
struct CatchFailure {
  std::string step;
  FailureCode code;
};

// Listens on UDP and TCP at one address and port, and shows each message
// as it completes: a datagram at once, a TCP connection when its sender
// closes it (or when it goes idle or is reset). Memory stays within the
// limits of the options, whatever the senders do.
class Catcher {
 public:
  explicit Catcher(const CatchOptions& options);
  ~Catcher();

  // Opens both sockets; throws a CatchFailure.
  void listen();

  // Serves until a stop condition: a count, a time, or a stop request.
  // Throws a CatchFailure when it cannot go on.
  void serve();

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection {
    SOCKET socket;
    std::string sender;
    std::string kept;
    std::size_t byte_count = 0;
    Clock::time_point last_heard;
  };

  void receive_datagram();
  void accept_connection();
  // Reads what has come on the connection; false once it is over.
  bool read_connection(Connection& connection);
  void expire_idle_connections(Clock::time_point now);
  void finish(Connection& connection, const char* ending);
  void show(Entry entry);
  bool done(Clock::time_point now) const;

  CatchOptions options_;
  SOCKET datagrams_ = INVALID_SOCKET;
  SOCKET listener_ = INVALID_SOCKET;
  std::vector<Connection> connections_;
  std::vector<char> buffer_;
  DesktopNotices notices_;
  long shown_ = 0;
  Clock::duration idle_limit_;
  Clock::time_point end_;
};
