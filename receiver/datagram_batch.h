#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "failure_code.h"
#include "platform.h"
#include "socket_address.h"
#include "windows_api.h"

// Room for the datagrams taken from a socket in one go. Each has a slot of
// kReadBlock bytes, more than any datagram holds; the slots are not touched
// before a datagram fills them, so that memory not used is not paid for.
class DatagramBatch {
 public:
  static constexpr std::size_t kMost = 64;

  struct Datagram {
    std::size_t size = 0;  // its bytes, all in its slot
    SocketAddress sender;
  };

  DatagramBatch() : bytes_(new char[kMost * kReadBlock]) {}

  char* slot(std::size_t i) { return bytes_.get() + i * kReadBlock; }
  const char* slot(std::size_t i) const { return bytes_.get() + i * kReadBlock; }
  Datagram& datagram(std::size_t i) { return datagrams_[i]; }
  const Datagram& datagram(std::size_t i) const { return datagrams_[i]; }

  std::size_t count = 0;  // how many the last take filled, from the first
  // The system's count of the datagrams it has dropped on the socket so far
  // (count_dropped_datagrams), as the take learnt it: from the last datagram
  // that carried it, or from the socket once the take found it empty; none
  // where the system keeps no count.
  std::optional<std::uint32_t> dropped;

 private:
  std::unique_ptr<char[]> bytes_;
  Datagram datagrams_[kMost];
};

// A taker of datagrams takes at most this many batches at one wake-up
// (1024 datagrams), so that a flood does not keep its other work waiting;
// and at a stop at most this many (4096), since senders may not stop.
inline constexpr int kBatchesAWake = 16;
inline constexpr int kBatchesAtTheStop = 64;

// The least a system charges a socket's buffer for each datagram it keeps
// there, beyond the datagram's own bytes (Linux: its bookkeeping, some 800
// bytes): what a socket with a buffer of B bytes holds is taken once the
// bytes taken, each datagram counted with this much more, pass B (and the
// one datagram a system may queue past it).
inline constexpr std::size_t kLeastChargeOfADatagram = 256;

// Takes into `batch` the datagrams waiting on `socket`, up to kMost, without
// waiting for more, and sets batch.count (0: none waits) and batch.dropped.
// Returns 0, or the system's number for a failed receive that took none.
// The platform's own file: datagram_batch-posix.cc (recvmmsg, with
// MSG_DONTWAIT), datagram_batch-win32.cc (recvfrom on a non-blocking
// socket, until it would wait).
// Requires, on Linux, recvmmsg: Linux 2.6.33 and glibc 2.12 or later.
FailureCode receive_datagrams(SOCKET socket, DatagramBatch& batch);

// Asks the system to tell, with the datagrams taken from `socket`, how many
// it has dropped there so far for want of room; false where it keeps no
// such count (Linux does, from SO_RXQ_OVFL on; Windows does not). The
// count with each datagram is what tells the drops while a socket never
// empties (a flood that outruns a slow reader), as the socket's own
// (datagrams_dropped_so_far) is asked only once it is empty.
// Counted on Linux 2.6.33 or later (SO_RXQ_OVFL); false on older ones.
bool count_dropped_datagrams(SOCKET socket);

// The system's count of the datagrams it has dropped on `socket` so far, as
// it is now; none where it keeps none. A take learns the count from its
// datagrams, each of which carries the count of the moment it was queued,
// so that the taker of the last batch asks this: a take bounded at a stop
// may leave the socket with nothing but datagrams queued before the drops.
// Told on Linux 4.6 or later (SO_MEMINFO, with its drop count); none on
// older ones, where the drops after the last datagram queued go untold.
std::optional<std::uint32_t> datagrams_dropped_so_far(SOCKET socket);
