#include "catcher.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "escape.h"
#include "platform.h"
#include "socket_address.h"
#include "stop_request.h"

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::chrono::milliseconds kStopCheck(200);
// A TCP sender silent this long has paused: what it sent so far is shown.
constexpr std::chrono::milliseconds kPause(500);

std::chrono::steady_clock::duration from_seconds(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
}

[[noreturn]] void fail(std::string step) {
  throw CatchFailure{std::move(step), last_socket_error()};
}

SOCKET open_bound_socket(int type, int protocol, const SocketAddress& address,
                         const char* name) {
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

void watch(SOCKET socket, fd_set& readable, SOCKET& highest) {
  FD_SET(socket, &readable);
  highest = std::max(highest, socket);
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
    throw CatchFailure{"read the address " + options_.address,
                       static_cast<FailureCode>(WSAEINVAL)};
  datagrams_ = open_bound_socket(SOCK_DGRAM, IPPROTO_UDP, address, "udp");
  listener_ = open_bound_socket(SOCK_STREAM, IPPROTO_TCP, address, "tcp");
  if (::listen(listener_, 64) == SOCKET_ERROR)
    fail("listen over tcp on " + address_text(address));
}

void Catcher::serve() {
  end_ = options_.seconds > 0 ? Clock::now() + from_seconds(options_.seconds)
                              : Clock::time_point::max();
  while (!stop_due(Clock::now())) {
    Clock::time_point now = Clock::now();
    bool take_sender = may_take_sender(now);
    fd_set readable;
    wait_for_traffic(readable, take_sender, now);

    if (FD_ISSET(datagrams_, &readable)) receive_datagram();
    read_connections(readable);
    if (take_sender && FD_ISSET(listener_, &readable) && !stop_due(Clock::now())) {
      if (full()) cut_off_longest_silent();
      accept_connection();
    }
    show_paused_connections(Clock::now());
    if (options_.notify) notices_.catch_up();
  }
  for (Connection& connection : connections_) finish(connection, "stopped");
  connections_.clear();
  if (options_.notify) notices_.finish();
}

bool Catcher::stop_due(Clock::time_point now) const {
  return stop_requested() || now >= end_ ||
         (options_.count > 0 && messages_ >= options_.count);
}

bool Catcher::full() const {
  return connections_.size() >= static_cast<std::size_t>(options_.max_connections);
}

// A sender that merely keeps quiet keeps its place until another one waits
// and it has been silent for the idle limit.
bool Catcher::may_take_sender(Clock::time_point now) const {
  if (!full()) return true;
  return std::any_of(connections_.begin(), connections_.end(), [&](const Connection& c) {
    return now - c.last_heard >= idle_limit_;
  });
}

// The next moment something is due: the stop check, the end, a pause to
// show, or (when full) a sender that may make room from then on.
Catcher::Clock::time_point Catcher::next_wake(Clock::time_point now) const {
  Clock::time_point wake = std::min(end_, now + kStopCheck);
  for (const Connection& connection : connections_) {
    if (connection.byte_count > 0) wake = std::min(wake, connection.last_heard + kPause);
    Clock::time_point may_make_room = connection.last_heard + idle_limit_;
    if (full() && may_make_room > now) wake = std::min(wake, may_make_room);
  }
  return wake;
}

void Catcher::wait_for_traffic(fd_set& readable, bool take_sender, Clock::time_point now) {
  FD_ZERO(&readable);
  SOCKET highest = datagrams_;
  watch(datagrams_, readable, highest);
  if (take_sender) watch(listener_, readable, highest);
  for (const Connection& connection : connections_) watch(connection.socket, readable, highest);

  auto wait = std::chrono::duration_cast<std::chrono::microseconds>(
      std::max(next_wake(now) - now, Clock::duration::zero()));
  timeval timeout{static_cast<long>(wait.count() / 1000000),
                  static_cast<long>(wait.count() % 1000000)};
  if (select(static_cast<int>(highest) + 1, &readable, nullptr, nullptr, &timeout) ==
      SOCKET_ERROR) {
    FD_ZERO(&readable);
    // A signal, which the loop looks at; anything else would recur at once.
    if (last_socket_error() != static_cast<FailureCode>(WSAEINTR)) fail("wait for messages");
  }
}

void Catcher::receive_datagram() {
  SocketAddress sender;
  int received = recvfrom(datagrams_, buffer_.data(), static_cast<int>(buffer_.size()), 0,
                          sender.get(), &sender.size);
  // Errors here are about earlier traffic (an ICMP message, say): not a message.
  if (received < 0) return;
  std::size_t kept = std::min(static_cast<std::size_t>(received),
                              static_cast<std::size_t>(options_.max_bytes));
  show({local_time_now(), "udp", address_text(sender), static_cast<std::size_t>(received),
        std::string(buffer_.data(), kept), nullptr});
  ++messages_;
}

void Catcher::accept_connection() {
  SocketAddress sender;
  SOCKET accepted = accept(listener_, sender.get(), &sender.size);
  if (accepted == INVALID_SOCKET) return;  // the sender gave up before we took it
  connections_.push_back({accepted, address_text(sender), {}, 0, Clock::now()});
}

void Catcher::read_connections(const fd_set& readable) {
  for (std::size_t i = 0; i < connections_.size() && !stop_due(Clock::now());) {
    if (FD_ISSET(connections_[i].socket, &readable) && !read_connection(connections_[i])) {
      connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
}

bool Catcher::read_connection(Connection& connection) {
  int received = recv(connection.socket, buffer_.data(), static_cast<int>(buffer_.size()), 0);
  if (received <= 0) {
    finish(connection, received == 0 ? nullptr : "reset");
    return false;
  }
  connection.last_heard = Clock::now();
  connection.byte_count += static_cast<std::size_t>(received);
  std::size_t room = static_cast<std::size_t>(options_.max_bytes) - connection.kept.size();
  connection.kept.append(buffer_.data(), std::min(room, static_cast<std::size_t>(received)));
  return true;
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

void Catcher::show(Entry entry) {
  std::string line = format_entry(entry, options_.json, options_.text);
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
      std::fflush(stdout) != 0)
    throw CatchFailure{"write to standard output", last_runtime_error()};
  if (options_.notify)
    notices_.show(std::string("quipcatch: ") + entry.transport + " " + entry.sender,
                  escape_bytes(entry.kept, options_.text));
}
