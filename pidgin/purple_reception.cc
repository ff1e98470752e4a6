#include "purple_reception.h"

#include <purple.h>

#include <algorithm>
#include <chrono>

namespace {

// How long the watches rest after a round: a millisecond, the least a
// libpurple timer waits, lets the main loop's other work have its turn,
// and limits a flood to about a round a millisecond (1,024 datagrams, a
// read of each connection).
constexpr guint kRestMilliseconds = 1;
// How often the socket's count of datagrams dropped is asked, after a round
// of datagrams: a line a second at most is told (dropped_datagrams.h), so a
// second check after the last round tells whatever the first could not.
constexpr guint kDropCheckMilliseconds = 1000;
constexpr int kDropChecks = 2;

CatchOptions served_until_destroyed(CatchOptions options) {
  options.count = 0;
  options.seconds = 0;
  return options;
}

// The program's debugging log (Help, Debug Window in Pidgin) takes the
// receiver's own lines, which go to standard error in quipcatch.
void tell_user(const std::string& line) { purple_debug_warning("quipcast", "%s\n", line.c_str()); }

// The platform's calls, but that no stop is ever requested (the program
// around the plug-in decides when it ends) and what the receiver tells goes
// to the log.
CatcherFunctions plug_in_functions() {
  CatcherFunctions system = platform_catcher_functions();
  system.stop_requested = []() { return false; };
  system.tell_user = tell_user;
  return system;
}

}  // namespace

PurpleReception::PurpleReception(const CatchOptions& options, MessageSink sink)
    : system_(plug_in_functions()),
      reception_(served_until_destroyed(options), std::move(sink), system_) {
  reception_.listen();
  watch_what_is_due();
}

PurpleReception::~PurpleReception() {
  stop_watching();
  if (timer_ != 0) purple_timeout_remove(timer_);
  if (rest_timer_ != 0) purple_timeout_remove(rest_timer_);
  if (more_waiting_ != 0) g_source_remove(more_waiting_);
  if (drop_check_ != 0) purple_timeout_remove(drop_check_);
  try {
    reception_.stop();
    reception_.leave_datagram_port({});
  } catch (const CatchFailure& failure) {
    tell_user("quipcast: " + failure_said(failure));
  }
  if (std::string left = reception_.datagrams_left_said(); !left.empty()) tell_user(left);
  if (std::string total = reception_.dropped_datagrams_total(); !total.empty()) tell_user(total);
}

void PurpleReception::on_readable(gpointer data, gint socket, PurpleInputCondition) {
  static_cast<PurpleReception*>(data)->take_round(static_cast<SOCKET>(socket));
}

// The look asks the system without waiting; where it cannot, the socket
// found readable has its step alone. No other may: a connection's socket
// waits in recv() (only the listening ones are non-blocking).
void PurpleReception::take_round(SOCKET found) {
  if (system_.wait_until_readable(wanted_, std::chrono::milliseconds(0), readable_) != 0) {
    readable_.resize(wanted_.size());
    for (std::size_t i = 0; i < wanted_.size(); ++i) readable_[i] = wanted_[i] == found;
  }
  bool sender_waiting = false, more_waiting = false;
  for (std::size_t i = 0; i < wanted_.size(); ++i) {
    if (!readable_[i]) continue;
    if (wanted_[i] == reception_.datagram_socket()) {
      more_waiting = reception_.take_datagrams();
      drop_checks_left_ = kDropChecks;
      if (drop_check_ == 0)
        drop_check_ = purple_timeout_add(kDropCheckMilliseconds, on_drop_check, this);
    } else if (wanted_[i] == reception_.listener())
      sender_waiting = true;
    else {
      reception_.read_connection(wanted_[i]);
    }
  }
  if (sender_waiting) reception_.take_senders();
  if (std::string dropped = reception_.dropped_datagrams_due(Clock::now()); !dropped.empty())
    tell_user(dropped);
  stop_watching();
  if (more_waiting)
    more_waiting_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_more_waiting, this, nullptr);
  else
    rest_timer_ = purple_timeout_add(kRestMilliseconds, on_rested, this);
  watch_what_is_due();
}

gboolean PurpleReception::on_more_waiting(gpointer data) {
  auto* self = static_cast<PurpleReception*>(data);
  self->more_waiting_ = 0;  // this source ends as it returns
  self->take_round(self->reception_.datagram_socket());
  return FALSE;
}

// The datagrams queued before the system dropped any bring no count of the
// drops: the socket's own count is asked.
gboolean PurpleReception::on_drop_check(gpointer data) {
  auto* self = static_cast<PurpleReception*>(data);
  SOCKET socket = self->reception_.datagram_socket();
  if (auto count = self->system_.datagrams_dropped_so_far(socket))
    self->reception_.count_dropped_datagrams(0, *count);
  if (std::string dropped = self->reception_.dropped_datagrams_due(Clock::now()); !dropped.empty())
    tell_user(dropped);
  if (--self->drop_checks_left_ > 0) return TRUE;
  self->drop_check_ = 0;  // this timer ends as it returns
  return FALSE;
}

gboolean PurpleReception::on_rested(gpointer data) {
  auto* self = static_cast<PurpleReception*>(data);
  self->rest_timer_ = 0;  // this timer ends as it returns
  self->watch_what_is_due();
  return FALSE;
}

gboolean PurpleReception::on_due(gpointer data) {
  auto* self = static_cast<PurpleReception*>(data);
  self->timer_ = 0;  // this timer ends as it returns
  self->reception_.show_paused_connections(Clock::now());
  self->watch_what_is_due();
  return FALSE;
}

void PurpleReception::watch_what_is_due() {
  Clock::time_point now = Clock::now();
  set_timer(now);
  if (rest_timer_ != 0) return;
  reception_.sockets_to_watch(now, wanted_);
  if (more_waiting_ != 0) return;  // the next round looks at them all
  auto unwanted = [&](const Watch& watch) {
    if (std::find(wanted_.begin(), wanted_.end(), watch.socket) != wanted_.end()) return false;
    purple_input_remove(watch.handle);
    return true;
  };
  watches_.erase(std::remove_if(watches_.begin(), watches_.end(), unwanted), watches_.end());
  for (SOCKET socket : wanted_) {
    if (std::none_of(watches_.begin(), watches_.end(),
                     [&](const Watch& watch) { return watch.socket == socket; })) {
      guint handle =
          purple_input_add(static_cast<int>(socket), PURPLE_INPUT_READ, on_readable, this);
      watches_.push_back({socket, handle});
    }
  }
}

void PurpleReception::stop_watching() {
  for (const Watch& watch : watches_) purple_input_remove(watch.handle);
  watches_.clear();
}

// A timer that comes early does no harm: it looks again. So one that is
// set already stays, unless something is due before it.
void PurpleReception::set_timer(Clock::time_point now) {
  Clock::time_point due = reception_.next_due(now);
  if (due == Clock::time_point::max()) return;
  if (timer_ != 0 && timer_due_ <= due) return;
  if (timer_ != 0) purple_timeout_remove(timer_);
  // Rounded up, so that what is due is due when the timer comes.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(due - now, Clock::duration{}));
  timer_ = purple_timeout_add(static_cast<guint>(wait.count()), on_due, this);
  timer_due_ = due;
}
