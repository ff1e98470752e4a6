#include "catcher.h"

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kStopCheck(200);
// Lines held before they are written, at most (beyond the one line that
// passes it): a wake-up's lines go out in one write unless they are many.
constexpr std::size_t kMostHeldLines = 256 * 1024;

}  // namespace

Catcher::Catcher(const CatchOptions& options, CatcherFunctions system)
    : options_(options),
      system_(system),
      reception_(
          options, [this](const ShownMessage& message) { show(message); }, system) {}

void Catcher::serve() {
  while (!reception_.stop_due(Clock::now())) {
    Clock::time_point now = Clock::now();
    bool take_sender = reception_.may_take_sender(now);
    Traffic traffic = wait_for_traffic(take_sender, now);
    if (options_.notify) notices_.catch_up();

    if (traffic.datagram) reception_.take_datagrams();
    for (SOCKET connection : traffic.connections) {
      if (reception_.stop_due(Clock::now())) break;
      reception_.read_connection(connection);
    }
    if (traffic.sender_waiting) reception_.take_senders();
    reception_.show_paused_connections(Clock::now());
    write_lines();
    tell_of_drops();
  }
  reception_.stop();
  write_lines();
  if (std::string total = reception_.dropped_datagrams_total(); !total.empty())
    system_.tell_user(total);
  if (options_.notify) notices_.finish();
}

// The next moment something is due: the stop check, or what the Reception
// has due.
Catcher::Clock::time_point Catcher::next_wake(Clock::time_point now) const {
  return std::min(now + kStopCheck, reception_.next_due(now));
}

Catcher::Traffic Catcher::wait_for_traffic(bool take_sender, Clock::time_point now) {
  watched_.assign(1, reception_.datagram_socket());
  if (take_sender) watched_.push_back(reception_.listener());
  std::size_t first_connection = watched_.size();
  reception_.add_connection_sockets(watched_);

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
  append_shown_message(lines_, message, options_.json, options_.text);
  if (options_.notify && notices_.take_message())
    notices_.show(
        std::string("quipcatch: ") + message.transport + " " + std::string(message.sender),
        notice_text(message.kept, options_.text));
  if (lines_.size() >= kMostHeldLines) write_lines();
}

void Catcher::tell_of_drops() {
  if (std::string line = reception_.dropped_datagrams_due(Clock::now()); !line.empty())
    system_.tell_user(line);
}

void Catcher::write_lines() {
  if (lines_.empty()) return;
  if (FailureCode error = system_.write_standard_output(lines_.data(), lines_.size()))
    throw CatchFailure{"write to standard output", error};
  lines_.clear();
}
