#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "catch_options.h"
#include "catcher_functions.h"
#include "datagram_lanes.h"
#include "desktop_notice.h"
#include "reception.h"
#include "shown_message.h"
#include "windows_api.h"

// The platform's table, with quipcatch's own datagram lanes in it.
CatcherFunctions quipcatch_catcher_functions();

// quipcatch's loop around a Reception: waits until a socket is readable or
// something is due, hands the Reception what the wait found (the datagrams
// first, then the connections, then the senders that wait, so that none of
// the three kinds of traffic starves the others), and writes the lines of
// that wake-up at once, each whole, in the order their messages came; with
// --notify, each message is a desktop notification too. Where the table
// has datagram lanes, more sockets share the datagram port, each with a
// thread that shows what comes on it (datagram_lanes.h); but with --count,
// which is kept exact, or --notify, whose notices are one thread's.
//
// The road of a datagram to a line, with the file of each step:
//   1. serve's wait (wait_for_traffic, catcher.cc) finds the datagram socket
//      readable, through the table's wait_until_readable
//      (catcher_functions.h; socket_wait-posix.cc: poll, -win32.cc: select);
//   2. the Reception takes a batch (take_datagrams, reception.cc) through
//      the table's receive_datagrams (datagram_batch-posix.cc: recvmmsg,
//      -win32.cc: recvfrom), and its DatagramShower (datagram_shower.cc)
//      makes each datagram a ShownMessage (shown_message.h);
//   3. the Reception's MessageSink is show (catcher.cc): append_shown_message
//      makes the line (shown_message.cc; the bytes by escape.cc), and with
//      --notify DesktopNotices (desktop_notice.cc) starts its notice
//      (desktop_notice-posix.cc: notify-send; -win32.cc: a window of its
//      own, placed by notice_layout.cc);
//   4. write_lines writes the wake-up's lines through the lanes' one writer
//      (DatagramLanes::write) to the table's write_standard_output
//      (platform-posix.cc, platform-win32.cc).
// A lane (posix/datagram_lanes-posix.cc, Lanes::run) takes the same road on
// its own socket, with its own wait, DatagramShower and sink, whose lines it
// writes whole through the same writer.
class Catcher {
 public:
  // Reaches the system through `system`: quipcatch's own, or a test's.
  explicit Catcher(const CatchOptions& options,
                   CatcherFunctions system = quipcatch_catcher_functions());
  Catcher(const Catcher&) = delete;
  Catcher& operator=(const Catcher&) = delete;

  // Opens both sockets (Reception::listen), and the lanes' where there are
  // any; throws a CatchFailure.
  void listen();

  // The port both sockets listen on, once listening.
  int port() const { return reception_.port(); }

  // The bytes of datagrams the system keeps waiting for us.
  long datagram_buffer() const { return reception_.datagram_buffer(); }

  // Lets the lanes, if any, go once what came while their sockets joined
  // the port is shown; then serves until a stop condition: a count of
  // messages, a time, or a stop request. At a stop by the time or a
  // request, what has already come is shown (Reception::stop); never more
  // messages than the count. Throws a CatchFailure when it cannot go on, as
  // when its output is gone.
  void serve();

 private:
  using Clock = Reception::Clock;
  // What the last wait found.
  struct Traffic {
    bool datagram;                    // a datagram to receive
    bool sender_waiting;              // a TCP sender to take
    std::vector<SOCKET> connections;  // connections to read, in their order
  };

  Clock::time_point next_wake(Clock::time_point now) const;
  Traffic wait_for_traffic(Clock::time_point now);

  void show(const ShownMessage& message);
  // Tells of the datagrams the system dropped, where a line is due.
  void tell_of_drops();
  // Takes the lanes' drop counts; throws the failure of a lane that failed.
  void hear_from_lanes();
  // Writes the lines of this wake-up.
  void write_lines();

  CatchOptions options_;
  const CatcherFunctions system_;
  std::vector<SOCKET> watched_;
  std::vector<bool> readable_;  // by the last wait, for each socket watched
  ShownLines lines_;            // the lines of this wake-up, not written yet
  DesktopNotices notices_;
  int lanes_wanted_;  // beside the loop's own socket
  DatagramLanes lanes_;
  Reception reception_;
};
