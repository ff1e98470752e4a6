#include "datagram_lanes.h"

#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "datagram_batch.h"
#include "datagram_shower.h"
#include "shown_message.h"
#include "socket_wait.h"
#include "windows_api.h"

namespace {

// Sockets on the datagram port in all, the loop's own among them, at most:
// one for each CPU the process may run on, since each socket's taking is
// one CPU's work (the system spreads senders over them by a hash), and
// sixteen at most, which bounds the memory on a large machine.
constexpr unsigned kMostSockets = 16;
// A lane waits until its socket has datagrams or the stop wakes it (the
// eventfd beside its socket), so that an idle quipcatch costs no CPU; a
// minute at most, for safety's sake.
constexpr std::chrono::milliseconds kLongestWait(60 * 1000);
// After a wake-up that took datagrams, a taker pauses this long before it
// waits again: a steady sender's datagrams gather meanwhile (a few hundred
// at the most a relay sends, well within a buffer) and are taken with a few
// calls, where each wake-up took a dozen. A lone datagram is shown at once;
// the next, at most this much later than it came.
constexpr std::chrono::microseconds kGatheringPause(1000);
// The fewest descriptors the process may hold for the lanes to start: the
// standard three, the loop's sockets and its 60 TCP senders, the lanes'
// own, and room to spare.
constexpr rlim_t kFewestDescriptors = 256;
// The writer's spare room: buffers of lines written, kept for the lanes'
// next ones, at most; and the parts one writev takes, at most.
constexpr std::size_t kMostSpare = 16;
constexpr std::size_t kMostVectors = 64;
// What a lane allocates as it goes, beside its batch and its stack, at most
// (HACKING, Memory): its lines, the writer's share of them and its spare
// room. Asked for, untouched, before each lane starts and given back once
// all have, so that under an address-space limit only as many lanes start
// as leave that room each, and the loop its own.
constexpr std::size_t kRoomALaneTakes = 6 << 20;

struct Lane {
  SOCKET socket = INVALID_SOCKET;
  // Made before the thread starts: where the memory is short, the lane is
  // not started, rather than failing in its thread.
  std::unique_ptr<DatagramBatch> batch = std::make_unique<DatagramBatch>();
  std::thread thread;
  std::atomic<bool> counted{false};  // whether `dropped` holds a count yet
  std::atomic<std::uint32_t> dropped{0};

  // The lane's thread learnt the system's drop count, where it did.
  void learn(std::optional<std::uint32_t> count) {
    if (!count) return;
    dropped = *count;
    counted = true;
  }
};

// Where the lanes wait until the loop lets them go.
class Gate {
 public:
  void open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;  // under `mutex_`
};

// The first failure of any thread, kept for the loop to throw.
class FirstFailure {
 public:
  void keep(const char* step, FailureCode code) {
    std::lock_guard<std::mutex> first(mutex_);
    if (failure_.step == nullptr) failure_ = {step, code};
    failed_ = true;
  }
  bool failed() const { return failed_; }
  DatagramLanes::Failure get() const {
    std::lock_guard<std::mutex> first(mutex_);
    return failure_;
  }

 private:
  mutable std::mutex mutex_;
  DatagramLanes::Failure failure_;  // under `mutex_`
  std::atomic<bool> failed_{false};
};

// Standard output while there are lanes: the lanes and the loop hand it
// their lines, whole, and whoever hands lines while nobody writes becomes
// the writer, writing all that is ready, every lane's, in the order handed,
// with one writev, until nothing is left. A lane that hands lines while
// another writes goes back to its socket at once (the writer writes them
// too), so that no lane waits while another's lines are written. A hand
// waits only while the lines handed and not yet written reach the bound
// (the output is slower than the senders: the sockets' buffers then hold
// the rest, and drop what they cannot, as they are told of).
class OutputWriter {
 public:
  OutputWriter(DatagramLanes::Write write, FirstFailure& failures, std::size_t most_held)
      : write_(write), failures_(failures), most_held_(most_held) {}

  // Hands over `lines`, which it leaves empty (with room that was written
  // before), and writes what is ready where nobody else is writing; lines
  // handed after a failure to write are dropped.
  void hand(std::string& lines) {
    if (lines.empty()) return;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [this] { return held_ < most_held_ || failures_.failed(); });
      if (failures_.failed()) {
        lines.clear();
        return;
      }
      held_ += lines.size();
      handed_.push_back(std::move(lines));
      lines.clear();
      if (!spare_.empty()) {
        lines.swap(spare_.back());
        spare_.pop_back();
      }
    }
    std::unique_lock<std::mutex> writer(writing_, std::try_to_lock);
    if (writer.owns_lock()) write_ready(writer);
  }
  // Hands over a copy of the lines and writes until they are written, or a
  // failure is kept (which the loop then hears of as the lanes').
  void write_now(const char* data, std::size_t size) {
    std::string lines(data, size);
    hand(lines);
    finish();
  }
  // Writes all that was handed.
  void finish() {
    std::unique_lock<std::mutex> writer(writing_);
    write_ready(writer);
  }
  // Wakes whoever waits for room, once a failure is kept.
  void tell_of_failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    room_.notify_all();
  }

 private:
  void write_ready(std::unique_lock<std::mutex>& writer);
  FailureCode write_all(std::vector<std::string>& parts);

  DatagramLanes::Write write_;
  FirstFailure& failures_;
  const std::size_t most_held_;
  std::mutex writing_;                      // held by the one writer
  std::vector<std::string> writing_parts_;  // under `writing_`
  std::mutex mutex_;
  std::condition_variable room_;  // lines written, or a failure
  // Under `mutex_`:
  std::vector<std::string> handed_;  // in the order handed
  std::vector<std::string> spare_;   // written, kept for their room
  std::size_t held_ = 0;             // bytes handed, not yet written
};

// The writer's work, `writer` held: until nothing handed is left. It lets
// go while it holds `mutex_`, having found nothing, so that lines handed
// after find the writer's place free.
void OutputWriter::write_ready(std::unique_lock<std::mutex>& writer) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (handed_.empty()) {
        writer.unlock();
        return;
      }
      writing_parts_.swap(handed_);
    }
    FailureCode error = write_all(writing_parts_);
    if (error) failures_.keep("write to standard output", error);
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::string& lines : writing_parts_) {
      held_ -= lines.size();
      lines.clear();
      // Room kept for the lanes' next lines, but none that a long line made
      // larger than twice kMostHeldLines.
      if (spare_.size() < kMostSpare && lines.capacity() <= 2 * kMostHeldLines)
        spare_.push_back(std::move(lines));
    }
    writing_parts_.clear();
    if (error) {
      handed_.clear();
      held_ = 0;
    }
    room_.notify_all();
  }
}

// All the parts, in order: as many as the system takes with one writev,
// the rest through the platform's write, which waits where the output
// cannot take them yet and says why it fails.
FailureCode OutputWriter::write_all(std::vector<std::string>& parts) {
  std::vector<iovec> vectors;
  for (std::string& part : parts) {
    if (vectors.size() == kMostVectors) break;
    vectors.push_back({part.data(), part.size()});
  }
  ssize_t taken = writev(STDOUT_FILENO, vectors.data(), static_cast<int>(vectors.size()));
  std::size_t skip = taken > 0 ? static_cast<std::size_t>(taken) : 0;
  for (const std::string& part : parts) {
    std::size_t done = std::min(skip, part.size());
    skip -= done;
    if (done == part.size()) continue;
    if (FailureCode error = write_(part.data() + done, part.size() - done)) return error;
  }
  return 0;
}

}  // namespace

struct DatagramLanes::Lanes {
  CatchOptions options;
  int wake = -1;  // an eventfd made readable at the stop
  std::atomic<bool> stopping{false};
  Gate go;
  std::atomic<bool> showing_the_rest{true};  // at the stop; not where they are ended
  FirstFailure failures;
  std::unique_ptr<OutputWriter> output;  // while lanes run
  std::vector<std::unique_ptr<Lane>> lanes;

  void run(Lane& lane);
  // Makes `wake` readable, which ends every lane's wait; the system's
  // number where it cannot (each lane's wait still ends by kLongestWait).
  FailureCode wake_every_lane() {
    std::uint64_t one = 1;
    return ::write(wake, &one, sizeof one) == sizeof one ? 0 : static_cast<FailureCode>(errno);
  }
  // Ends every lane's work: the first failure is the one kept.
  void fail(const char* step, FailureCode code) {
    failures.keep(step, code);
    stopping = true;
    if (output) output->tell_of_failure();
  }
};

namespace {

// The CPUs this process may run on (a taskset or a container's share may
// be fewer than the machine's): more lanes than these would only wait for
// a CPU.
unsigned cpus_to_run_on() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// Where the process may hold few descriptors, they are kept for the TCP
// senders.
int DatagramLanes::platform_lanes() {
  rlimit descriptors;
  if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur < kFewestDescriptors)
    return 0;
  return static_cast<int>(std::min(kMostSockets, cpus_to_run_on()) - 1);
}

bool DatagramLanes::share_port(SOCKET socket) {
  int on = 1;
  return setsockopt(socket, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0;
}

DatagramLanes::DatagramLanes() : lanes_(std::make_unique<Lanes>()) {}

DatagramLanes::~DatagramLanes() {
  lanes_->showing_the_rest = false;
  lanes_->stopping = true;
  lanes_->go.open();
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
  if (count <= 0) return;
  // The lanes block every signal, so that a stop request reaches the loop
  // and ends its wait at once.
  sigset_t all, before;
  sigfillset(&all);
  lanes_->wake = eventfd(0, EFD_CLOEXEC);
  if (lanes_->wake < 0 || pthread_sigmask(SIG_BLOCK, &all, &before) != 0) return;  // no lanes
  std::vector<std::unique_ptr<char[]>> room;
  try {
    lanes_->output =
        std::make_unique<OutputWriter>(write, lanes_->failures, count * kMostHeldLines);
    room.reserve(static_cast<std::size_t>(count) + 1);
    room.emplace_back(new char[kRoomALaneTakes]);  // the loop's
    while (static_cast<int>(lanes_->lanes.size()) < count) {
      room.emplace_back(new char[kRoomALaneTakes]);
      lanes_->lanes.push_back(std::make_unique<Lane>());
      Lane& lane = *lanes_->lanes.back();
      lane.thread = std::thread([this, &lane] {
        // What a lane allocates as it goes (its lines) may fail too: said
        // as the lanes' other failures are, by the loop.
        try {
          lanes_->run(lane);
        } catch (const std::bad_alloc&) {
          lanes_->fail("show datagrams", static_cast<FailureCode>(WSA_NOT_ENOUGH_MEMORY));
        }
      });
    }
  } catch (const std::exception&) {
    // Out of threads or of memory: the lanes started will do.
    if (!lanes_->lanes.empty() && !lanes_->lanes.back()->thread.joinable())
      lanes_->lanes.pop_back();
  }
  // The loop takes the stop requests again; where it could not, it ends.
  if (int error = pthread_sigmask(SIG_SETMASK, &before, nullptr))
    lanes_->fail("take stop requests", static_cast<FailureCode>(error));
}

void DatagramLanes::gather_datagrams() { std::this_thread::sleep_for(kGatheringPause); }

int DatagramLanes::started() const { return static_cast<int>(lanes_->lanes.size()); }

void DatagramLanes::take_sockets(const std::vector<SOCKET>& sockets) {
  for (std::size_t lane = 0; lane < sockets.size(); ++lane) {
    if (lane < lanes_->lanes.size())
      lanes_->lanes[lane]->socket = sockets[lane];
    else
      closesocket(sockets[lane]);
  }
}

// The lane's loop: once let go, it waits for its socket, takes what came
// and hands the lines to the writer, until the stop, when it shows what
// has already come, within bounds.
void DatagramLanes::Lanes::run(Lane& lane) {
  DatagramBatch& batch = *lane.batch;
  DatagramShower shower(options.max_bytes);
  ShownLines lines(options);
  MessageSink sink = [&](const ShownMessage& message) {
    if (lines.add(message)) output->hand(lines.held());
  };
  go.wait();
  if (lane.socket == INVALID_SOCKET) return;
  // Takes up to `most_batches`: true once the socket was found empty.
  auto take = [&](int most_batches) {
    for (int taken = 0; taken < most_batches && !failures.failed(); ++taken) {
      if (receive_datagrams(lane.socket, batch) != 0) return true;
      lane.learn(batch.dropped);
      shower.show(batch, std::numeric_limits<std::size_t>::max(), sink);
      if (batch.count < DatagramBatch::kMost) return true;
    }
    return false;
  };
  std::vector<SOCKET> watched{lane.socket, wake};
  std::vector<bool> readable;
  while (!stopping && !failures.failed()) {
    if (FailureCode error = wait_until_readable(watched, kLongestWait, readable)) {
      fail("wait for messages", error);
      break;
    }
    bool emptied = readable[0] && take(kBatchesAWake);
    output->hand(lines.held());
    if (emptied && !readable[1]) gather_datagrams();
  }
  if (showing_the_rest && !failures.failed()) {
    take(kBatchesAtTheStop);
    output->hand(lines.held());
    lane.learn(datagrams_dropped_so_far(lane.socket));
  }
}

std::vector<SOCKET> DatagramLanes::sockets() const {
  std::vector<SOCKET> sockets;
  for (const auto& lane : lanes_->lanes) {
    if (lane->socket != INVALID_SOCKET) sockets.push_back(lane->socket);
  }
  return sockets;
}

void DatagramLanes::let_go() { lanes_->go.open(); }

FailureCode DatagramLanes::write(Write write, const char* data, std::size_t size) {
  if (lanes_->lanes.empty() || !lanes_->output) return write(data, size);
  lanes_->output->write_now(data, size);
  return 0;
}

DatagramLanes::Failure DatagramLanes::failure() const { return lanes_->failures.get(); }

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

std::vector<SOCKET> DatagramLanes::hand_back_sockets() {
  std::vector<SOCKET> sockets = this->sockets();
  for (auto& lane : lanes_->lanes) lane->socket = INVALID_SOCKET;
  return sockets;
}

void DatagramLanes::stop() {
  lanes_->stopping = true;
  lanes_->go.open();
  if (lanes_->wake < 0) return;
  if (FailureCode error = lanes_->wake_every_lane()) lanes_->fail("wake the datagram lanes", error);
  for (auto& lane : lanes_->lanes) {
    if (lane->thread.joinable()) lane->thread.join();
  }
  // What the lanes handed is written before the loop's last lines, which
  // it then writes itself.
  if (lanes_->output) {
    lanes_->output->finish();
    lanes_->output.reset();
  }
}
