#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "catch_options.h"
#include "desktop_notice.h"
#include "failure_code.h"
#include "shown_message.h"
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
    bool readable = false;  // by the last wait: there is something to read
  };
  // What the last wait found, beside the connections' own.
  struct Traffic {
    bool datagram;        // a datagram to receive
    bool sender_waiting;  // a TCP sender to take
  };

  bool stop_due(Clock::time_point now) const;
  bool full() const;
  // Whether a TCP sender may be taken now, making room if need be.
  bool may_take_sender(Clock::time_point now) const;
  Clock::time_point next_wake(Clock::time_point now) const;
  Traffic wait_for_traffic(bool take_sender, Clock::time_point now);

  void receive_datagram();
  void accept_connection();
  void read_connections();
  // Reads what has come on the connection; false once it is over.
  bool read_connection(Connection& connection);
  // Keeps what has come on the connection; returns what recv() did.
  int receive(Connection& connection);
  // At a stop: keeps what has already come on the open connections.
  void read_what_has_come();
  void cut_off_longest_silent();
  void show_paused_connections(Clock::time_point now);
  void finish(Connection& connection, const char* mark);
  void show(ShownMessage message);

  CatchOptions options_;
  SOCKET datagrams_ = INVALID_SOCKET;
  SOCKET listener_ = INVALID_SOCKET;
  std::vector<Connection> connections_;
  std::vector<char> buffer_;
  std::vector<bool> readable_;  // by the last wait, for each socket watched
  DesktopNotices notices_;
  long long messages_ = 0;
  const Clock::duration idle_limit_;
  Clock::time_point end_;
  Clock::time_point turning_senders_away_until_;  // after a failed accept()
  bool told_of_turning_away_ = false;
};
