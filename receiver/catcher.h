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

// Listens on UDP and TCP at one address and port, and shows each message:
// a datagram at once; what a TCP sender sends whenever it pauses, marked
// as continuing, and the rest when it closes, is reset, or is cut off to
// make room for a waiting sender. Memory stays within the limits of the
// options, whatever the senders do.
class Catcher {
 public:
  explicit Catcher(const CatchOptions& options);
  ~Catcher();

  // Opens both sockets; throws a CatchFailure.
  void listen();

  // Serves until a stop condition: a count of messages, a time, or a stop
  // request; then shows what each open connection has brought, marked as
  // stopped. Throws a CatchFailure when it cannot go on, as when its output
  // is gone.
  void serve();

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection {
    SOCKET socket;
    std::string sender;
    std::string kept;            // bytes not shown yet, up to the limit
    std::size_t byte_count = 0;  // bytes not shown yet, all counted
    Clock::time_point last_heard;
  };

  bool stop_due(Clock::time_point now) const;
  bool full() const;
  // Whether a TCP sender may be taken now, making room if need be.
  bool may_take_sender(Clock::time_point now) const;
  Clock::time_point next_wake(Clock::time_point now) const;
  void wait_for_traffic(fd_set& readable, bool take_sender, Clock::time_point now);

  void receive_datagram();
  void accept_connection();
  void read_connections(const fd_set& readable);
  // Reads what has come on the connection; false once it is over.
  bool read_connection(Connection& connection);
  void cut_off_longest_silent();
  void show_paused_connections(Clock::time_point now);
  void finish(Connection& connection, const char* mark);
  void show(Entry entry);

  CatchOptions options_;
  SOCKET datagrams_ = INVALID_SOCKET;
  SOCKET listener_ = INVALID_SOCKET;
  std::vector<Connection> connections_;
  std::vector<char> buffer_;
  DesktopNotices notices_;
  long long messages_ = 0;
  const Clock::duration idle_limit_;
  Clock::time_point end_;
};
