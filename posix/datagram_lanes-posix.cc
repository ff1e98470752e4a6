#include "datagram_lanes.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "datagram_batch.h"
#include "datagram_shower.h"
#include "shown_message.h"
#include "socket_wait.h"

namespace {

// Sockets on the datagram port in all, the loop's own among them, at most:
// enough for a few relays at once to land on sockets of their own (the
// system spreads senders over them by a hash), no more than the CPUs.
constexpr unsigned kMostSockets = 8;
// A lane waits until its socket has datagrams or the stop wakes it (the
// eventfd beside its socket), so that an idle quipcatch costs no CPU; a
// minute at most, for safety's sake.
constexpr std::chrono::milliseconds kLongestWait(60 * 1000);
// The fewest descriptors the process may hold for the lanes to start: the
// standard three, the loop's sockets and its 60 TCP senders, the lanes'
// own, and room to spare.
constexpr rlim_t kFewestDescriptors = 256;

struct Lane {
  SOCKET socket = INVALID_SOCKET;
  std::thread thread;
  std::atomic<bool> counted{false};  // whether `dropped` holds a count yet
  std::atomic<std::uint32_t> dropped{0};
  std::atomic<bool> left_waiting{false};  // datagrams, after the stop's take

  // The lane's thread learnt the system's drop count, where it did.
  void learn(std::optional<std::uint32_t> count) {
    if (!count) return;
    dropped = *count;
    counted = true;
  }
};

}  // namespace

struct DatagramLanes::Lanes {
  CatchOptions options;
  Write write = nullptr;
  std::mutex writing;  // one writer at a time on standard output
  int wake = -1;       // an eventfd made readable at the stop
  std::atomic<bool> stopping{false};
  std::mutex going;
  std::condition_variable go_given;
  bool go = false;                           // under `going`
  std::atomic<bool> showing_the_rest{true};  // at the stop; not where they are ended
  mutable std::mutex failing;
  Failure failure;  // the first, under `failing`
  std::vector<std::unique_ptr<Lane>> lanes;

  void run(Lane& lane);
  void give_go() {
    {
      std::lock_guard<std::mutex> lock(going);
      go = true;
    }
    go_given.notify_all();
  }
  void wait_for_go() {
    std::unique_lock<std::mutex> lock(going);
    go_given.wait(lock, [this] { return go; });
  }
  // Makes `wake` readable, which ends every lane's wait; the system's
  // number where it cannot (each lane's wait still ends by kLongestWait).
  FailureCode wake_every_lane() {
    std::uint64_t one = 1;
    return ::write(wake, &one, sizeof one) == sizeof one ? 0 : static_cast<FailureCode>(errno);
  }
  FailureCode write_whole(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> one_writer(writing);
    return write(data, size);
  }
  // Ends every lane's work: the first failure is the one kept.
  void fail(const char* step, FailureCode code) {
    std::lock_guard<std::mutex> first(failing);
    if (failure.step == nullptr) failure = {step, code};
    stopping = true;
  }
  bool failed() const {
    std::lock_guard<std::mutex> first(failing);
    return failure.step != nullptr;
  }
};

// Where the process may hold few descriptors, they are kept for the TCP
// senders.
int DatagramLanes::platform_lanes() {
  rlimit descriptors;
  if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur < kFewestDescriptors)
    return 0;
  unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::min(kMostSockets, cpus) - 1);
}

bool DatagramLanes::share_port(SOCKET socket) {
  int on = 1;
  return setsockopt(socket, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0;
}

DatagramLanes::DatagramLanes() : lanes_(std::make_unique<Lanes>()) {}

DatagramLanes::~DatagramLanes() {
  lanes_->showing_the_rest = false;
  lanes_->stopping = true;
  lanes_->give_go();
  // Nobody is left to be told of a failure: the lanes end by their wait's
  // bound then.
  if (lanes_->wake >= 0) (void)lanes_->wake_every_lane();
  for (auto& lane : lanes_->lanes) {
    if (lane->thread.joinable()) lane->thread.join();
    if (lane->socket != INVALID_SOCKET) closesocket(lane->socket);
  }
  if (lanes_->wake >= 0) close(lanes_->wake);
}

void DatagramLanes::start(int count, const CatchOptions& options, Write write) {
  lanes_->options = options;
  lanes_->write = write;
  if (count <= 0) return;
  // The lanes block every signal, so that a stop request reaches the loop
  // and ends its wait at once.
  sigset_t all, before;
  sigfillset(&all);
  lanes_->wake = eventfd(0, EFD_CLOEXEC);
  if (lanes_->wake < 0 || pthread_sigmask(SIG_BLOCK, &all, &before) != 0) return;  // no lanes
  try {
    while (static_cast<int>(lanes_->lanes.size()) < count) {
      lanes_->lanes.push_back(std::make_unique<Lane>());
      Lane& lane = *lanes_->lanes.back();
      lane.thread = std::thread([this, &lane] { lanes_->run(lane); });
    }
  } catch (const std::system_error&) {
    lanes_->lanes.pop_back();  // out of threads: the lanes started will do
  }
  // The loop takes the stop requests again; where it could not, it ends.
  if (int error = pthread_sigmask(SIG_SETMASK, &before, nullptr))
    lanes_->fail("take stop requests", static_cast<FailureCode>(error));
}

int DatagramLanes::started() const { return static_cast<int>(lanes_->lanes.size()); }

void DatagramLanes::take_sockets(const std::vector<SOCKET>& sockets) {
  for (std::size_t lane = 0; lane < sockets.size(); ++lane) {
    if (lane < lanes_->lanes.size())
      lanes_->lanes[lane]->socket = sockets[lane];
    else
      closesocket(sockets[lane]);
  }
}

void DatagramLanes::Lanes::run(Lane& lane) {
  DatagramBatch batch;
  DatagramShower shower(options.max_bytes);
  std::string lines;
  auto write_lines = [&] {
    if (lines.empty()) return;
    if (FailureCode error = write_whole(lines.data(), lines.size()))
      fail("write to standard output", error);
    lines.clear();
  };
  MessageSink sink = [&](const ShownMessage& message) {
    append_shown_message(lines, message, options.json, options.text);
    if (lines.size() >= kMostHeldLines) write_lines();
  };
  wait_for_go();
  if (lane.socket == INVALID_SOCKET) return;
  auto take = [&](int most_batches) {
    for (int taken = 0; taken < most_batches && !failed(); ++taken) {
      if (receive_datagrams(lane.socket, batch) != 0) return;
      lane.learn(batch.dropped);
      shower.show(batch, std::numeric_limits<std::size_t>::max(), sink);
      if (batch.count < DatagramBatch::kMost) return;
    }
  };
  std::vector<SOCKET> watched{lane.socket, wake};
  std::vector<bool> readable;
  while (!stopping) {
    if (FailureCode error = wait_until_readable(watched, kLongestWait, readable)) {
      fail("wait for messages", error);
      break;
    }
    if (readable[0]) take(kBatchesAWake);
    write_lines();
  }
  if (showing_the_rest && !failed()) {
    take(kBatchesAtTheStop);
    write_lines();
    lane.learn(datagrams_dropped_so_far(lane.socket));
    std::vector<bool> waiting;
    lane.left_waiting =
        wait_until_readable({lane.socket}, std::chrono::milliseconds(0), waiting) == 0 &&
        waiting[0];
  }
}

std::vector<SOCKET> DatagramLanes::sockets() const {
  std::vector<SOCKET> sockets;
  for (const auto& lane : lanes_->lanes) {
    if (lane->socket != INVALID_SOCKET) sockets.push_back(lane->socket);
  }
  return sockets;
}

void DatagramLanes::let_go() { lanes_->give_go(); }

FailureCode DatagramLanes::write(Write write, const char* data, std::size_t size) {
  return lanes_->lanes.empty() ? write(data, size) : lanes_->write_whole(data, size);
}

DatagramLanes::Failure DatagramLanes::failure() const {
  std::lock_guard<std::mutex> first(lanes_->failing);
  return lanes_->failure;
}

std::vector<std::optional<std::uint32_t>> DatagramLanes::drop_counts() const {
  std::vector<std::optional<std::uint32_t>> counts;
  for (const auto& lane : lanes_->lanes) {
    if (lane->counted)
      counts.push_back(lane->dropped.load());
    else
      counts.push_back(std::nullopt);
  }
  return counts;
}

bool DatagramLanes::datagrams_left_waiting() const {
  return std::any_of(lanes_->lanes.begin(), lanes_->lanes.end(),
                     [](const auto& lane) { return lane->left_waiting.load(); });
}

void DatagramLanes::stop() {
  lanes_->stopping = true;
  lanes_->give_go();
  if (lanes_->wake < 0) return;
  if (FailureCode error = lanes_->wake_every_lane()) lanes_->fail("wake the datagram lanes", error);
  for (auto& lane : lanes_->lanes) {
    if (lane->thread.joinable()) lane->thread.join();
  }
}
