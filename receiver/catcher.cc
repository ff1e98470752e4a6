#include "catcher.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "escape.h"
#include "failure_text.h"
#include "platform.h"
#include "socket_address.h"
#include "socket_wait.h"
#include "stop_request.h"

namespace {

constexpr std::chrono::milliseconds kStopCheck(200);
// A TCP sender silent this long has paused: what it sent so far is shown.
constexpr std::chrono::milliseconds kPause(500);
// How long no sender is taken after a failed accept() (out of descriptors,
// say): the sender stays queued and the listener readable meanwhile.
constexpr std::chrono::seconds kTurnAwayPause(1);
// At a stop, open connections are read this many times at most, for what
// has come on them: a sender may not stop sending.
constexpr int kLastReads = 16;

std::chrono::steady_clock::duration from_seconds(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
}

[[noreturn]] void fail(std::string step) {
  throw CatchFailure{std::move(step), last_socket_error()};
}

SOCKET open_bound_socket(int type, int protocol, const SocketAddress& address, const char* name) {
  SOCKET opened = socket(address.family(), type, protocol);
  if (opened == INVALID_SOCKET) fail(std::string("open the ") + name + " socket");
  std::string where = std::string(name) + " on " + address_text(address);
  if (address.family() == AF_INET6) {
    // The senders speak IPv4 only, so "::" takes IPv4 senders too, on every
    // system alike (Windows would take IPv6 only by default).
    int off = 0;
    if (setsockopt(opened, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                   sizeof off) == SOCKET_ERROR)
      fail("take IPv4 senders over " + where);
  }
  if (bind(opened, address.get(), address.size) == SOCKET_ERROR) fail("listen over " + where);
  return opened;
}

// A failed accept() that only says the sender went before it was taken.
bool sender_gave_up(FailureCode error) {
  for (int gone : {WSAECONNABORTED, WSAECONNRESET, WSAEINTR, WSAEWOULDBLOCK}) {
    if (error == static_cast<FailureCode>(gone)) return true;
  }
  return false;
}

}  // namespace

Catcher::Catcher(const CatchOptions& options)
    : options_(options), buffer_(kReadBlock), idle_limit_(from_seconds(options.idle_seconds)) {}

Catcher::~Catcher() {
  for (Connection& connection : connections_) {
    if (connection.socket != INVALID_SOCKET) closesocket(connection.socket);
  }
  if (datagrams_ != INVALID_SOCKET) closesocket(datagrams_);
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
}

void Catcher::listen() {
  SocketAddress address;
  if (!parse_socket_address(options_.address, options_.port, address))
    throw CatchFailure{"read the address " + options_.address, static_cast<FailureCode>(WSAEINVAL)};
  datagrams_ = open_bound_socket(SOCK_DGRAM, IPPROTO_UDP, address, "udp");
  listener_ = open_bound_socket(SOCK_STREAM, IPPROTO_TCP, address, "tcp");
  if (::listen(listener_, 64) == SOCKET_ERROR) fail("listen over tcp on " + address_text(address));
}

void Catcher::serve() {
  end_ = options_.seconds > 0 ? Clock::now() + from_seconds(options_.seconds)
                              : Clock::time_point::max();
  while (!stop_due(Clock::now())) {
    Clock::time_point now = Clock::now();
    bool take_sender = may_take_sender(now);
    Traffic traffic = wait_for_traffic(take_sender, now);

    if (traffic.datagram) receive_datagram();
    read_connections();
    if (traffic.sender_waiting && !stop_due(Clock::now())) {
      if (full()) cut_off_longest_silent();
      accept_connection();
    }
    show_paused_connections(Clock::now());
    if (options_.notify) notices_.catch_up();
  }
  read_what_has_come();
  for (Connection& connection : connections_) finish(connection, "stopped");
  connections_.clear();
  if (options_.notify) notices_.finish();
}

bool Catcher::stop_due(Clock::time_point now) const {
  return stop_requested() || now >= end_ || (options_.count > 0 && messages_ >= options_.count);
}

bool Catcher::full() const {
  return connections_.size() >= static_cast<std::size_t>(options_.max_connections);
}

// A sender that merely keeps quiet keeps its place until another one waits
// and it has been silent for the idle limit.
bool Catcher::may_take_sender(Clock::time_point now) const {
  if (now < turning_senders_away_until_) return false;
  if (!full()) return true;
  return std::any_of(connections_.begin(), connections_.end(),
                     [&](const Connection& c) { return now - c.last_heard >= idle_limit_; });
}

// The next moment something is due: the stop check, the end, a pause to
// show, or (when full) a sender that may make room from then on.
Catcher::Clock::time_point Catcher::next_wake(Clock::time_point now) const {
  Clock::time_point wake = std::min(end_, now + kStopCheck);
  if (turning_senders_away_until_ > now) wake = std::min(wake, turning_senders_away_until_);
  for (const Connection& connection : connections_) {
    if (connection.byte_count > 0) wake = std::min(wake, connection.last_heard + kPause);
    Clock::time_point may_make_room = connection.last_heard + idle_limit_;
    if (full() && may_make_room > now) wake = std::min(wake, may_make_room);
  }
  return wake;
}

Catcher::Traffic Catcher::wait_for_traffic(bool take_sender, Clock::time_point now) {
  std::vector<SOCKET> watched{datagrams_};
  if (take_sender) watched.push_back(listener_);
  std::size_t first_connection = watched.size();
  for (const Connection& connection : connections_) watched.push_back(connection.socket);

  // Rounded up, so that what is due is due by the time the wait ends.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(
      std::max(next_wake(now) - now, Clock::duration::zero()));
  if (FailureCode error = wait_until_readable(watched, wait, readable_))
    throw CatchFailure{"wait for messages", error};
  for (std::size_t i = 0; i < connections_.size(); ++i)
    connections_[i].readable = readable_[first_connection + i];
  return {readable_[0], take_sender && readable_[1]};
}

void Catcher::receive_datagram() {
  SocketAddress sender;
  int received = recvfrom(datagrams_, buffer_.data(), static_cast<int>(buffer_.size()), 0,
                          sender.get(), &sender.size);
  // Errors here are about earlier traffic (an ICMP message, say): not a message.
  if (received < 0) return;
  std::size_t kept =
      std::min(static_cast<std::size_t>(received), static_cast<std::size_t>(options_.max_bytes));
  show({local_time_now(), "udp", address_text(sender), static_cast<std::size_t>(received),
        std::string(buffer_.data(), kept), nullptr});
  ++messages_;
}

void Catcher::accept_connection() {
  SocketAddress sender;
  SOCKET accepted = accept(listener_, sender.get(), &sender.size);
  if (accepted != INVALID_SOCKET) {
    connections_.push_back({accepted, address_text(sender), {}, 0, Clock::now()});
    return;
  }
  FailureCode error = last_socket_error();
  if (sender_gave_up(error)) return;
  turning_senders_away_until_ = Clock::now() + kTurnAwayPause;
  if (told_of_turning_away_) return;
  told_of_turning_away_ = true;
  std::fprintf(stderr,
               "quipcatch: cannot take a tcp sender: %s; senders wait, "
               "or are turned away, while this lasts\n",
               failure_text_line(error).c_str());
}

void Catcher::read_connections() {
  for (std::size_t i = 0; i < connections_.size() && !stop_due(Clock::now());) {
    if (connections_[i].readable && !read_connection(connections_[i])) {
      connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
}

bool Catcher::read_connection(Connection& connection) {
  int received = receive(connection);
  if (received <= 0) {
    finish(connection, received == 0 ? nullptr : "reset");
    return false;
  }
  return true;
}

int Catcher::receive(Connection& connection) {
  connection.readable = false;
  int received = recv(connection.socket, buffer_.data(), static_cast<int>(buffer_.size()), 0);
  if (received <= 0) return received;
  connection.last_heard = Clock::now();
  connection.byte_count += static_cast<std::size_t>(received);
  std::size_t room = static_cast<std::size_t>(options_.max_bytes) - connection.kept.size();
  connection.kept.append(buffer_.data(), std::min(room, static_cast<std::size_t>(received)));
  return received;
}

void Catcher::read_what_has_come() {
  std::vector<Connection*> open;
  for (Connection& connection : connections_) open.push_back(&connection);
  for (int round = 0; round < kLastReads && !open.empty(); ++round) {
    std::vector<SOCKET> sockets;
    for (const Connection* connection : open) sockets.push_back(connection->socket);
    if (wait_until_readable(sockets, std::chrono::milliseconds(0), readable_) != 0) return;
    std::vector<Connection*> still_sending;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (readable_[i] && receive(*open[i]) > 0) still_sending.push_back(open[i]);
    }
    open = std::move(still_sending);
  }
}

void Catcher::cut_off_longest_silent() {
  auto longest = std::min_element(
      connections_.begin(), connections_.end(),
      [](const Connection& a, const Connection& b) { return a.last_heard < b.last_heard; });
  finish(*longest, "idle");
  connections_.erase(longest);
}

void Catcher::show_paused_connections(Clock::time_point now) {
  for (Connection& connection : connections_) {
    if (connection.byte_count == 0 || now - connection.last_heard < kPause) continue;
    show({local_time_now(), "tcp", connection.sender, connection.byte_count,
          std::move(connection.kept), "continuing"});
    connection.kept.clear();
    connection.byte_count = 0;
  }
}

void Catcher::finish(Connection& connection, const char* mark) {
  closesocket(connection.socket);
  connection.socket = INVALID_SOCKET;
  show({local_time_now(), "tcp", connection.sender, connection.byte_count,
        std::move(connection.kept), mark});
  ++messages_;
}

void Catcher::show(ShownMessage message) {
  std::string line = format_shown_message(message, options_.json, options_.text);
  if (FailureCode error = write_standard_output(line.data(), line.size()))
    throw CatchFailure{"write to standard output", error};
  if (options_.notify)
    notices_.show(std::string("quipcatch: ") + message.transport + " " + message.sender,
                  escape_bytes(message.kept, options_.text));
}
