#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catch_options.h"
#include "catcher_functions.h"
#include "datagram_batch.h"
#include "datagram_shower.h"
#include "dropped_datagrams.h"
#include "failure_code.h"
#include "local_time.h"
#include "shown_message.h"
#include "socket_address.h"
#include "windows_api.h"

// The receiver's rules, apart from any loop: a Reception owns the two
// listening sockets and the TCP connections, and is told when they are
// readable and when time has passed; it decides what is a message and
// hands each one shown to its MessageSink. A datagram is one message; what
// a TCP sender sends is shown whenever it pauses, marked as continuing, and
// the rest when it closes, is reset, or is cut off to make room for a
// waiting sender. No call waits: the sockets answer at once, so that a
// driver may be a loop of its own (quipcatch's Catcher) or another
// program's main loop (the Pidgin plug-in). Memory stays within the limits
// of the options, whatever the senders do. One thread uses it.
//
// The road of a datagram, with the file of each step: a loop finds the
// datagram socket readable (quipcatch's Catcher, catcher.h, or the
// plug-in's glue, pidgin/purple_reception.h) and calls take_datagrams
// (reception.cc), which takes a DatagramBatch through the table's
// receive_datagrams (catcher_functions.h; recvmmsg in
// posix/datagram_batch-posix.cc, recvfrom in win32/datagram_batch-win32.cc)
// and has a DatagramShower (datagram_shower.cc) make each a ShownMessage
// (shown_message.h) for the MessageSink the loop gave: Catcher::show, which
// makes its line (shown_message.cc, escape.cc) and its notice
// (desktop_notice.h), or the plug-in's show (pidgin/plugin.cc), which hands
// it to its Showing (pidgin/showing.h: a popup, pidgin/gtk_popups.cc, or
// another way). A connection's bytes take the same road from
// read_connection, and finish or show_paused_connections, to the sink.

// A step of the receiver's that failed: what it was doing ("listen over udp
// on 127.0.0.1:12001"), and the system's number for what went wrong.
struct CatchFailure {
  std::string step;
  FailureCode code;
};

// What a receiver says of a failure: "cannot listen over udp on
// 127.0.0.1:12001: Address already in use", the system's text last
// (failure_text_line's, or the one given: a console's, console_failure_text).
std::string failure_said(const CatchFailure& failure);
std::string failure_said(const CatchFailure& failure, const std::string& system_text);

// What a receiver says once it listens: "listening on 127.0.0.1 port
// 12001, udp and tcp".
std::string listening_said(const std::string& address, int port);

// What to tell the user once the system has granted `granted` bytes of
// buffer for datagrams, where `asked` were asked for: nothing where it
// granted as much, else one line that says how much it keeps.
std::string datagram_buffer_notice(long asked, long granted);

// A Reception's messages go to a MessageSink (shown_message.h): each
// message, or one part of a TCP message, its texts the Reception's for the
// length of the call.

class Reception {
 public:
  using Clock = std::chrono::steady_clock;

  // Reaches the system through `system`; shows to `sink`. The stop
  // conditions of the options (a count, a time, the system's stop request)
  // say when stop_due() is true.
  Reception(const CatchOptions& options, MessageSink sink, CatcherFunctions system);
  // Closes every socket, showing nothing more.
  ~Reception();
  Reception(const Reception&) = delete;
  Reception& operator=(const Reception&) = delete;

  // Before listen(): the datagram socket is to share its port with more
  // of them (quipcatch's lanes, datagram_lanes.h), where the system lets it.
  void share_datagram_port() { share_datagram_port_ = true; }

  // Opens both sockets, non-blocking, on the port the options name, or on
  // one the system picks for port 0; the time the options give starts now.
  // Throws a CatchFailure, also for a port no socket can name.
  void listen();

  // Once listening: up to `count` more datagram sockets on the port, each
  // opened as the first (bound, non-blocking, asking for the buffer and
  // counting its drops), where it shares its port; fewer where the system
  // refuses more. They are the caller's, numbered from 1 in their order
  // (count_dropped_datagrams).
  std::vector<SOCKET> open_more_datagram_sockets(int count);

  // Before anything else reads them: shows what came on the port while
  // `more` (open_more_datagram_sockets') joined it, socket by socket in the
  // order they joined, each until it is found empty or as much as its
  // buffer holds has been taken (its senders outrun the taking), so that
  // whatever waited on it is shown before the next socket's and each
  // sender's lines keep their order, however many waited. As each joins,
  // the system moves some senders to it (Linux picks a socket by a hash
  // scaled to their number, so a sender only ever moves to one that joined
  // later). One batch at a time, its lines written as the sink writes them.
  void take_datagrams_while_joining(const std::vector<SOCKET>& more);

  // The port both sockets listen on, once listening.
  int port() const { return port_; }
  // The bytes of datagrams the system keeps waiting for us.
  long datagram_buffer() const { return datagram_buffer_; }

  // Makes `watched` the sockets to watch for readability now, in this
  // order: the datagram socket always, the listener while
  // may_take_sender(now), and each open connection. True where the listener
  // is among them.
  bool sockets_to_watch(Clock::time_point now, std::vector<SOCKET>& watched) const;
  SOCKET datagram_socket() const { return datagrams_; }
  SOCKET listener() const { return listener_; }

  // Whether the run is over: the count reached, the time up, or a stop
  // asked for.
  bool stop_due(Clock::time_point now) const;
  // Whether a TCP sender may be taken now, making room if need be.
  bool may_take_sender(Clock::time_point now) const;
  // The next moment something is due (the end, a pause to show, a sender
  // that may be taken again or may make room), Clock::time_point::max()
  // where nothing is.
  Clock::time_point next_due(Clock::time_point now) const;

  // The datagram socket is readable: takes and shows the datagrams that
  // wait, a batch at a time, at most `most_batches`, until none waits or
  // the count is reached. True where it stopped at `most_batches`, the last
  // batch full: more may wait, the socket's queue long.
  bool take_datagrams(int most_batches = kBatchesAWake);
  // The listener is readable: takes every sender that waits, while there is
  // room (a full house makes room, by cutting off the longest silent
  // sender, only for the one that was found waiting).
  void take_senders();
  // The connection on `socket` is readable: reads what has come, and shows
  // its message where it is over.
  void read_connection(SOCKET socket);
  // Time has passed: shows what each sender that paused sent so far.
  void show_paused_connections(Clock::time_point now);
  // The system's drop count of another socket on the port, numbered from
  // 1 (the first is the Reception's own), for the lines below.
  void count_dropped_datagrams(std::size_t socket, std::uint32_t count) {
    dropped_.count(socket, count);
  }
  // The line that tells of the datagrams the system dropped, where one is
  // due now, else "" (dropped_datagrams.h); at the stop, the total.
  std::string dropped_datagrams_due(Clock::time_point now) { return dropped_.due(now); }
  std::string dropped_datagrams_total() const { return dropped_.total(); }
  // At the end of the run: shows the datagrams waiting, and what each open
  // connection (with the senders waiting to be taken, as far as the limit
  // lets) has brought since its last part, marked as stopped (one that
  // brought nothing is closed unshown), within bounds. Never more messages
  // than the count: the connections still open once it is reached are
  // closed, and told of (tell_user) with the bytes they brought.
  void stop();
  // After the stop, once its lines are written: counts, unshown, what waits
  // on the datagram socket and then on each of `more` (the lanes', handed
  // over), closing each once it is found empty, so that the system queues
  // nothing more for it (the senders of a socket closed move to those still
  // open, counted after it); each within what its buffer holds, and none
  // counted where the count was reached. Then datagrams_left_said().
  void leave_datagram_port(const std::vector<SOCKET>& more);
  // What a stop left unshown of the datagrams that came (past the stop's
  // bound, or while it wrote): "quipcatch: datagrams not shown at the stop:
  // 3912 (...)", "at least" where a socket still filled as it was counted;
  // "" where none were.
  std::string datagrams_left_said() const;

 private:
  struct Connection {
    SOCKET socket;
    std::string sender;
    std::string kept;            // bytes not shown yet, up to the limit
    std::size_t byte_count = 0;  // bytes not shown yet, all counted
    Clock::time_point last_heard;
  };

  // Opens one socket of each kind on the port; false where the UDP port was
  // taken and the system had picked it, to be tried again.
  bool open_sockets(const SocketAddress& address);
  // One socket, bound; `shared`: readied first to share its port, where the
  // system lets it (else share_datagram_port_ is false from then on).
  SOCKET open_bound_socket(int type, int protocol, const SocketAddress& address, const char* name,
                           bool shared);
  // Readies a bound datagram socket; the buffer the system granted it.
  long ready_datagram_socket(SOCKET socket, const std::string& where);

  void add_connection_sockets(std::vector<SOCKET>& watched) const;
  // take_datagrams, from the datagram socket numbered `number` (0: the
  // Reception's own); also ending once the datagrams taken, each charged as
  // kLeastChargeOfADatagram more than its bytes, pass `most_charged`. True
  // where it ended at a bound, the last batch full.
  bool take_datagrams_on(std::size_t number, SOCKET socket, int most_batches,
                         std::size_t most_charged = SIZE_MAX);
  // What a datagram socket's buffer holds at most, charged so.
  std::size_t most_held_on_a_socket() const;
  // leave_datagram_port, for one socket, numbered as above.
  void count_what_is_left_and_close(std::size_t number, SOCKET socket);
  bool count_reached() const;
  bool full() const;
  // Takes one sender; false when none (more) can be taken now.
  bool accept_connection();
  // What one recv() on the connection did: bytes kept, 0 for its end, -1
  // for a reset, and kNothingYet where it would wait.
  static constexpr int kNothingYet = -2;
  int receive(Connection& connection);
  // At a stop: shows the datagrams waiting (and learns the system's drop
  // count as it is then), and keeps what has already come on the open
  // connections; one that ends meanwhile is shown, up to the count.
  void read_what_has_come();
  // Then shows each open connection's bytes not shown yet, marked as
  // stopped, up to the count; one with none is closed unshown.
  void show_stopped_connections();
  // And closes the connections still open, telling of them and their bytes,
  // and tells of the senders still waiting to be taken (short of
  // descriptors or of room), where the system tells how many.
  void close_unshown();
  void cut_off_longest_silent();
  void finish(Connection& connection, const char* mark);

  CatchOptions options_;
  const MessageSink sink_;
  const CatcherFunctions system_;
  SOCKET datagrams_ = INVALID_SOCKET;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  long datagram_buffer_ = 0;
  std::vector<Connection> connections_;
  std::vector<char> buffer_;
  DatagramBatch batch_;
  std::vector<bool> readable_;  // by the last look at the connections, at a stop
  DatagramShower shower_;
  LocalClock clock_;
  DroppedDatagrams dropped_;
  bool share_datagram_port_ = false;
  std::size_t datagrams_left_ = 0;  // unshown, at the stop
  bool datagrams_left_uncounted_ = false;
  long long messages_ = 0;
  const Clock::duration idle_limit_;
  Clock::time_point end_ = Clock::time_point::max();
  Clock::time_point turning_senders_away_until_;  // after a failed accept()
  bool told_of_turning_away_ = false;
};
