#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "catch_options.h"
#include "failure_code.h"
#include "windows_api.h"

// More sockets on quipcatch's datagram port, each taken and shown by a
// thread of its own, so that quipcatch keeps up with many senders at once:
// one socket's datagrams are taken at the speed of one CPU, which a few
// relays together outrun. The system hands each sender's datagrams to one
// of the sockets that share the port, by the sender's address and port, so
// that each sender's lines keep their order (but for a moment while another
// program of the same user joins the port or leaves it, which moves some
// senders to other sockets: HACKING, What sharing a port costs); the lines
// of different senders may come in another order than their datagrams did.
// Each lane hands its lines, whole, to one writer of standard output, which
// the loop writes through too, and goes on taking while they are written; a
// lane holds at most one batch of datagrams and kMostHeldLines of lines, and
// the writer as much again for each lane.
//
// quipcatch's own, never the plug-in's, whose one thread is its host's.
// The platform's own file: datagram_lanes-posix.cc (SO_REUSEPORT, a thread
// a socket), datagram_lanes-win32.cc (none: Winsock shares no port so, and
// quipcatch.exe keeps to one socket).
class DatagramLanes {
 public:
  // How standard output is written (platform.h's write_standard_output).
  using Write = FailureCode (*)(const char* data, std::size_t size);

  // How many lanes the platform would start beside the loop's own socket:
  // 0 where it starts none.
  static int platform_lanes();
  // Readies a datagram socket, not bound yet, to share its port with the
  // lanes; false where it cannot.
  // Shares on Linux 3.9 or later (SO_REUSEPORT, which hands each sender to
  // one socket of those of the same user on the port, by a hash of its
  // address and port); false on older ones, where quipcatch keeps to one
  // socket.
  static bool share_port(SOCKET socket);
  // Called after a wake-up that took datagrams and nothing else: pauses,
  // so that a steady sender's datagrams gather for the next wake-up, taken
  // with a few calls (POSIX: a millisecond; Windows: no pause, its one
  // socket's wake-ups as they were).
  static void gather_datagrams();

  DatagramLanes();
  // Ends the lanes at once, showing nothing more, and closes their sockets.
  ~DatagramLanes();
  DatagramLanes(const DatagramLanes&) = delete;
  DatagramLanes& operator=(const DatagramLanes&) = delete;

  // Starts up to `count` lanes, each a thread that waits for its socket
  // and to be let go, then takes its socket's datagrams and shows them as
  // `options` say, writing through `write`.
  void start(int count, const CatchOptions& options, Write write);
  // How many lanes started: the sockets to open for them, at most.
  int started() const;
  // Gives the lanes started their sockets (bound, non-blocking, counting
  // their drops), one each in order; the lanes own them from now on. A lane
  // given none ends once let go.
  void take_sockets(const std::vector<SOCKET>& sockets);
  // The sockets of the lanes started, in their order.
  std::vector<SOCKET> sockets() const;
  // Lets the lanes take their datagrams: until then they wait, so that what
  // came before may be shown first.
  void let_go();

  // Writes lines of the loop's own, whole: through `write` where no lanes
  // run, else through the lanes' writer, waiting until they are written or
  // the lanes fail (failure() then says why).
  FailureCode write(Write write, const char* data, std::size_t size);

  // What the lanes could not do, and the system's number for why, where
  // they could not go on (a lane's write failed, the stop could not wake
  // them, the loop could not take signals again); no step where none failed.
  struct Failure {
    const char* step = nullptr;
    FailureCode code = 0;
  };
  Failure failure() const;

  // Each lane's socket's drop count, as it last learnt it (none where it
  // learnt none), in the order of the sockets started.
  std::vector<std::optional<std::uint32_t>> drop_counts() const;

  // At the stop: each lane shows what has already come on its socket,
  // within bounds (kBatchesAtTheStop), writes it, learns the socket's drop
  // count as it is then, and ends.
  void stop();
  // After the stop: the lanes' sockets, in their order, the caller's from
  // now on (Reception::leave_datagram_port).
  std::vector<SOCKET> hand_back_sockets();

 private:
  struct Lanes;  // the platform's
  std::unique_ptr<Lanes> lanes_;
};
