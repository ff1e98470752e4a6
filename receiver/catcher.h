#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "catch_options.h"
#include "catcher_functions.h"
#include "datagram_batch.h"
#include "desktop_notice.h"
#include "dropped_datagrams.h"
#include "failure_code.h"
#include "local_time.h"
#include "shown_message.h"
#include "socket_address.h"
#include "windows_api.h"

// A step of the receiver's that failed: what it was doing ("listen over udp
// on 127.0.0.1:12001"), and the system's number for what went wrong.
struct CatchFailure {
  std::string step;
  FailureCode code;
};

// What to tell the user once the system has granted `granted` bytes of
// buffer for datagrams, where `asked` were asked for: nothing where it
// granted as much, else one line that says how much it keeps.
std::string datagram_buffer_notice(long asked, long granted);

// Listens on UDP and TCP at one address and port, and shows each message:
// a datagram at once; what a TCP sender sends whenever it pauses, marked
// as continuing, and the rest when it closes, is reset, or is cut off to
// make room for a waiting sender. At each wake-up it takes every datagram
// and every sender that waits (within bounds, so that none of the three
// kinds of traffic starves the others), and writes the lines of that
// wake-up at once, each whole, in the order their messages came. Memory
// stays within the limits of the options, whatever the senders do.
class Catcher {
 public:
  // Reaches the system through `system`: the platform's, or a test's.
  explicit Catcher(const CatchOptions& options,
                   CatcherFunctions system = platform_catcher_functions());
  ~Catcher();
  Catcher(const Catcher&) = delete;
  Catcher& operator=(const Catcher&) = delete;

  // Opens both sockets, on the port the options name, or on one the system
  // picks for port 0; throws a CatchFailure.
  void listen();

  // The port both sockets listen on, once listening.
  int port() const { return port_; }

  // The bytes of datagrams the system keeps waiting for us.
  long datagram_buffer() const { return datagram_buffer_; }

  // Serves until a stop condition: a count of messages, a time, or a stop
  // request. At a stop by the time or a request, what has already come is
  // shown: the datagrams waiting, and what each open connection has
  // brought since its last part, marked as stopped (one that brought
  // nothing is closed unshown). Never more messages than the count: the
  // connections still open once it is reached are closed, and told of on
  // standard error with the bytes they brought. Throws a CatchFailure when
  // it cannot go on, as when its output is gone.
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

  // Opens one socket of each kind on the port; false where the TCP port was
  // taken and the system had picked it, to be tried again.
  bool open_sockets(const SocketAddress& address);
  SOCKET open_bound_socket(int type, int protocol, const SocketAddress& address, const char* name);
  void ask_for_datagram_buffer();

  bool stop_due(Clock::time_point now) const;
  bool count_reached() const;
  bool full() const;
  // Whether a TCP sender may be taken now, making room if need be.
  bool may_take_sender(Clock::time_point now) const;
  Clock::time_point next_wake(Clock::time_point now) const;
  Traffic wait_for_traffic(bool take_sender, Clock::time_point now);

  // Takes and shows the datagrams that wait, a batch at a time, at most
  // `most_batches`, until none waits or the count is reached.
  void receive_datagrams(int most_batches);
  void take_senders();
  // Takes one sender; false when none (more) can be taken now.
  bool accept_connection();
  void read_connections();
  // Reads what has come on the connection; false once it is over.
  bool read_connection(Connection& connection);
  // What one recv() on the connection did: bytes kept, 0 for its end, -1
  // for a reset, and kNothingYet where it would wait.
  static constexpr int kNothingYet = -2;
  int receive(Connection& connection);
  // At a stop: shows the datagrams waiting, and keeps what has already come
  // on the open connections; one that ends meanwhile is shown, up to the
  // count.
  void read_what_has_come();
  // Then shows each open connection's bytes not shown yet, marked as
  // stopped, up to the count; one with none is closed unshown.
  void show_stopped_connections();
  // And closes the connections still open, telling of them and their bytes.
  void close_unshown();
  void cut_off_longest_silent();
  void show_paused_connections(Clock::time_point now);
  void finish(Connection& connection, const char* mark);
  void show(const ShownMessage& message);
  // Tells of the datagrams the system dropped, where a line is due.
  void tell_of_drops();
  // Writes the lines of this wake-up.
  void write_lines();

  CatchOptions options_;
  const CatcherFunctions system_;
  SOCKET datagrams_ = INVALID_SOCKET;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  long datagram_buffer_ = 0;
  std::vector<Connection> connections_;
  std::vector<char> buffer_;
  DatagramBatch batch_;
  std::vector<bool> readable_;  // by the last wait, for each socket watched
  std::string lines_;           // the lines of this wake-up, not written yet
  SenderTexts sender_texts_;
  LocalClock clock_;
  DesktopNotices notices_;
  DroppedDatagrams dropped_;
  long long messages_ = 0;
  const Clock::duration idle_limit_;
  Clock::time_point end_;
  Clock::time_point turning_senders_away_until_;  // after a failed accept()
  bool told_of_turning_away_ = false;
};
