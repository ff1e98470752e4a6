#include "catcher.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "escape.h"
#include "failure_code.h"
#include "platform.h"
#include "stop_request.h"

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::chrono::milliseconds kStopCheck(200);

std::chrono::steady_clock::duration from_seconds(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
}

std::string address_text(const sockaddr_in& address) {
  return std::string(inet_ntoa(address.sin_addr)) + ":" +
         std::to_string(ntohs(address.sin_port));
}

[[noreturn]] void fail(std::string step) {
  throw CatchFailure{std::move(step), last_socket_error()};
}

SOCKET open_bound_socket(int type, int protocol, const sockaddr_in& address,
                         const char* name) {
  SOCKET opened = socket(AF_INET, type, protocol);
  if (opened == INVALID_SOCKET) fail(std::string("open the ") + name + " socket");
  if (bind(opened, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
      SOCKET_ERROR)
    fail(std::string("listen over ") + name + " on " + address_text(address));
  return opened;
}

}  // namespace

Catcher::Catcher(const CatchOptions& options)
    : options_(options), buffer_(kReadBlock), idle_limit_(from_seconds(options.idle_seconds)) {}

Catcher::~Catcher() {
  for (Connection& connection : connections_) closesocket(connection.socket);
  if (datagrams_ != INVALID_SOCKET) closesocket(datagrams_);
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
}

void Catcher::listen() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<unsigned short>(options_.port));
  if (inet_pton(AF_INET, options_.address.c_str(), &address.sin_addr) != 1)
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
  while (!done(Clock::now())) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(datagrams_, &readable);
    SOCKET highest = datagrams_;
    bool room = connections_.size() < static_cast<std::size_t>(options_.max_connections);
    if (room) {
      FD_SET(listener_, &readable);
      highest = std::max(highest, listener_);
    }
    for (const Connection& connection : connections_) {
      FD_SET(connection.socket, &readable);
      highest = std::max(highest, connection.socket);
    }

    Clock::time_point now = Clock::now();
    Clock::time_point wake = std::min(end_, now + kStopCheck);
    for (const Connection& connection : connections_)
      wake = std::min(wake, connection.last_heard + idle_limit_);
    auto wait = std::chrono::duration_cast<std::chrono::microseconds>(
        std::max(wake - now, Clock::duration::zero()));
    timeval timeout{static_cast<long>(wait.count() / 1000000),
                    static_cast<long>(wait.count() % 1000000)};

    int ready = select(static_cast<int>(highest) + 1, &readable, nullptr, nullptr, &timeout);
    if (ready == SOCKET_ERROR) {
      // A signal, which the loop looks at; anything else would recur at once.
      if (last_socket_error() == static_cast<FailureCode>(WSAEINTR)) continue;
      fail("wait for messages");
    }

    if (FD_ISSET(datagrams_, &readable)) receive_datagram();
    for (std::size_t i = 0; i < connections_.size() && !done(Clock::now());) {
      if (FD_ISSET(connections_[i].socket, &readable) && !read_connection(connections_[i])) {
        connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      ++i;
    }
    if (room && FD_ISSET(listener_, &readable)) accept_connection();
    expire_idle_connections(Clock::now());
  }
}

bool Catcher::done(Clock::time_point now) const {
  return stop_requested() || now >= end_ || (options_.count > 0 && shown_ >= options_.count);
}

void Catcher::receive_datagram() {
  sockaddr_in sender{};
  socklen_t sender_size = sizeof sender;
  int received = recvfrom(datagrams_, buffer_.data(), static_cast<int>(buffer_.size()), 0,
                          reinterpret_cast<sockaddr*>(&sender), &sender_size);
  // Errors here are about earlier traffic (an ICMP message, say): not a message.
  if (received < 0) return;
  std::size_t kept = std::min(static_cast<std::size_t>(received),
                              static_cast<std::size_t>(options_.max_bytes));
  show({local_time_now(), "udp", address_text(sender), static_cast<std::size_t>(received),
        std::string(buffer_.data(), kept), nullptr});
}

void Catcher::accept_connection() {
  sockaddr_in sender{};
  socklen_t sender_size = sizeof sender;
  SOCKET accepted = accept(listener_, reinterpret_cast<sockaddr*>(&sender), &sender_size);
  if (accepted == INVALID_SOCKET) return;  // the sender gave up before we took it
  connections_.push_back({accepted, address_text(sender), {}, 0, Clock::now()});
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
  connection.kept.append(buffer_.data(),
                         std::min(room, static_cast<std::size_t>(received)));
  return true;
}

void Catcher::expire_idle_connections(Clock::time_point now) {
  for (std::size_t i = 0; i < connections_.size();) {
    if (now - connections_[i].last_heard >= idle_limit_) {
      finish(connections_[i], "idle");
      connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
}

void Catcher::finish(Connection& connection, const char* ending) {
  closesocket(connection.socket);
  show({local_time_now(), "tcp", connection.sender, connection.byte_count,
        std::move(connection.kept), ending});
}

void Catcher::show(Entry entry) {
  std::string line = format_entry(entry, options_.json);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (options_.notify)
    notices_.show(std::string("quipcatch: ") + entry.transport + " " + entry.sender,
                  escape_bytes(entry.kept));
  ++shown_;
}
