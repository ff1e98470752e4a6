#include "catcher.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

constexpr std::chrono::milliseconds kStopCheck(200);

}  // namespace

CatcherFunctions quipcatch_catcher_functions() {
  CatcherFunctions system = platform_catcher_functions();
  system.datagram_lanes = DatagramLanes::platform_lanes;
  system.share_datagram_port = DatagramLanes::share_port;
  return system;
}

Catcher::Catcher(const CatchOptions& options, CatcherFunctions system)
    : options_(options),
      system_(system),
      lines_(options),
      lanes_wanted_(system.datagram_lanes && options.count == 0 && !options.notify
                        ? system.datagram_lanes()
                        : 0),
      reception_(
          options, [this](const ShownMessage& message) { show(message); }, system) {}

// The lanes' threads first: only as many sockets join the port as have a
// thread to take their datagrams, and the loop's socket is alone on the
// port for as short a time as can be.
void Catcher::listen() {
  lanes_.start(lanes_wanted_, options_, system_.write_standard_output);
  if (lanes_.started() > 0) reception_.share_datagram_port();
  reception_.listen();
  lanes_.take_sockets(reception_.open_more_datagram_sockets(lanes_.started()));
}

void Catcher::serve() {
  // What came while the lanes' sockets joined the port, before any lane's.
  if (!lanes_.sockets().empty()) {
    reception_.take_datagrams_while_joining(lanes_.sockets());
    write_lines();
  }
  lanes_.let_go();
  while (!reception_.stop_due(Clock::now())) {
    Traffic traffic = wait_for_traffic(Clock::now());
    if (options_.notify) notices_.catch_up();

    if (traffic.datagram) reception_.take_datagrams();
    for (SOCKET connection : traffic.connections) {
      if (reception_.stop_due(Clock::now())) break;
      reception_.read_connection(connection);
    }
    if (traffic.sender_waiting) reception_.take_senders();
    reception_.show_paused_connections(Clock::now());
    write_lines();
    hear_from_lanes();
    tell_of_drops();
    if (traffic.datagram && traffic.connections.empty() && !traffic.sender_waiting)
      DatagramLanes::gather_datagrams();
  }
  // The lanes' last datagrams first, so that the stopped connections'
  // parts come last.
  lanes_.stop();
  hear_from_lanes();
  reception_.stop();
  write_lines();
  reception_.leave_datagram_port(lanes_.hand_back_sockets());
  if (std::string left = reception_.datagrams_left_said(); !left.empty()) system_.tell_user(left);
  if (std::string total = reception_.dropped_datagrams_total(); !total.empty())
    system_.tell_user(total);
  if (options_.notify) notices_.finish();
}

// The next moment something is due: the stop check, or what the Reception
// has due.
Catcher::Clock::time_point Catcher::next_wake(Clock::time_point now) const {
  return std::min(now + kStopCheck, reception_.next_due(now));
}

Catcher::Traffic Catcher::wait_for_traffic(Clock::time_point now) {
  bool take_sender = reception_.sockets_to_watch(now, watched_);
  std::size_t first_connection = take_sender ? 2 : 1;

  // Rounded up, so that what is due is due by the time the wait ends.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(
      std::max(next_wake(now) - now, Clock::duration::zero()));
  if (FailureCode error = system_.wait_until_readable(watched_, wait, readable_))
    throw CatchFailure{"wait for messages", error};
  Traffic traffic{readable_[0], take_sender && readable_[1], {}};
  for (std::size_t i = first_connection; i < watched_.size(); ++i) {
    if (readable_[i]) traffic.connections.push_back(watched_[i]);
  }
  return traffic;
}

void Catcher::show(const ShownMessage& message) {
  bool due = lines_.add(message);
  if (options_.notify && notices_.take_message())
    notices_.show(
        std::string("quipcatch: ") + message.transport + " " + std::string(message.sender),
        notice_text(message.kept, options_.text));
  if (due) write_lines();
}

void Catcher::tell_of_drops() {
  if (std::string line = reception_.dropped_datagrams_due(Clock::now()); !line.empty())
    system_.tell_user(line);
}

void Catcher::hear_from_lanes() {
  std::vector<std::optional<std::uint32_t>> counts = lanes_.drop_counts();
  for (std::size_t lane = 0; lane < counts.size(); ++lane) {
    if (counts[lane]) reception_.count_dropped_datagrams(lane + 1, *counts[lane]);
  }
  if (DatagramLanes::Failure failure = lanes_.failure(); failure.step != nullptr)
    throw CatchFailure{failure.step, failure.code};
}

void Catcher::write_lines() {
  std::string& lines = lines_.held();
  if (lines.empty()) return;
  if (FailureCode error = lanes_.write(system_.write_standard_output, lines.data(), lines.size()))
    throw CatchFailure{"write to standard output", error};
  lines.clear();
}
