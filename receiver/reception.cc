#include "reception.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "failure_text.h"

namespace {

// A TCP sender silent this long has paused: what it sent so far is shown.
constexpr std::chrono::milliseconds kPause(500);
// How long no sender is taken after a failed accept() (out of descriptors,
// say): the sender stays queued and the listener readable meanwhile.
constexpr std::chrono::seconds kTurnAwayPause(1);
// At a stop, what has already come is read, within bounds, since senders
// may not stop sending: each open connection this many times at most (the
// datagrams that wait: kBatchesAtTheStop).
constexpr int kLastReads = 16;
// How often a port the system picks is tried for UDP too, where some other
// program holds it for UDP.
constexpr int kPortTries = 16;

std::chrono::steady_clock::duration from_seconds(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
}

// A failed accept() that only says the sender went before it was taken.
bool sender_gave_up(FailureCode error) {
  for (int gone : {WSAECONNABORTED, WSAECONNRESET, WSAEINTR}) {
    if (error == static_cast<FailureCode>(gone)) return true;
  }
  return false;
}

// "1 connection", "2 connections".
std::string counted(std::size_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// 425984 as "425,984".
std::string with_thousands(long number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

std::string failure_said(const CatchFailure& failure) {
  return failure_said(failure, failure_text_line(failure.code));
}

std::string failure_said(const CatchFailure& failure, const std::string& system_text) {
  return "cannot " + failure.step + ": " + system_text;
}

std::string listening_said(const std::string& address, int port) {
  return "listening on " + address + " port " + std::to_string(port) + ", udp and tcp";
}

std::string datagram_buffer_notice(long asked, long granted) {
  if (granted >= asked) return "";
  return "quipcatch: the system keeps at most " + with_thousands(granted) +
         " bytes of datagrams (net.core.rmem_max); a longer burst may lose some";
}

Reception::Reception(const CatchOptions& options, MessageSink sink, CatcherFunctions system)
    : options_(options),
      sink_(std::move(sink)),
      system_(system),
      buffer_(kReadBlock),
      shower_(options.max_bytes),
      idle_limit_(from_seconds(options.idle_seconds)) {}

Reception::~Reception() {
  for (Connection& connection : connections_) {
    if (connection.socket != INVALID_SOCKET) system_.closesocket(connection.socket);
  }
  if (datagrams_ != INVALID_SOCKET) system_.closesocket(datagrams_);
  if (listener_ != INVALID_SOCKET) system_.closesocket(listener_);
}

void Reception::listen() {
  // quipcatch's -p takes no other; the plug-in's preferences may hold one.
  if (options_.port < 0 || options_.port > kHighestPort)
    throw CatchFailure{"read the port " + std::to_string(options_.port),
                       static_cast<FailureCode>(WSAEINVAL)};
  SocketAddress address;
  if (!parse_socket_address(options_.address, options_.port, address))
    throw CatchFailure{"read the address " + options_.address, static_cast<FailureCode>(WSAEINVAL)};
  for (int tries = 1; !open_sockets(address); ++tries) {
    if (tries == kPortTries)
      throw CatchFailure{"find a port free for udp and tcp on " + address_text(address),
                         static_cast<FailureCode>(WSAEADDRINUSE)};
  }
  std::string where = " on " + options_.address + " port " + std::to_string(port_);
  datagram_buffer_ = ready_datagram_socket(datagrams_, where);
  if (FailureCode error = system_.make_non_blocking(listener_))
    throw CatchFailure{"take tcp traffic without waiting" + where, error};
  if (system_.listen(listener_, SOMAXCONN) == SOCKET_ERROR)
    throw CatchFailure{"listen over tcp" + where, system_.last_error()};
  if (options_.seconds > 0) end_ = Clock::now() + from_seconds(options_.seconds);
}

// TCP first: where the system picks the port, it picks one free for TCP,
// so that a datagram socket that shares its port (quipcatch's lanes) never
// joins another quipcatch's sockets on a port they hold. A datagram port
// that is to be shared is first bound by a socket that shares nothing, for
// a moment: a program that holds it, sharing it or not, keeps it, as it
// would from one socket, instead of taking a share of our datagrams.
bool Reception::open_sockets(const SocketAddress& address) {
  listener_ = open_bound_socket(SOCK_STREAM, IPPROTO_TCP, address, "tcp", false);
  SocketAddress bound;
  if (system_.getsockname(listener_, bound.get(), &bound.size) == SOCKET_ERROR)
    throw CatchFailure{"learn the port of tcp on " + address_text(address), system_.last_error()};
  port_ = socket_port(bound);
  SocketAddress same_port;
  parse_socket_address(options_.address, port_, same_port);
  try {
    if (share_datagram_port_)
      system_.closesocket(open_bound_socket(SOCK_DGRAM, IPPROTO_UDP, same_port, "udp", false));
    datagrams_ = open_bound_socket(SOCK_DGRAM, IPPROTO_UDP, same_port, "udp", share_datagram_port_);
  } catch (const CatchFailure& failure) {
    if (options_.port != 0 || failure.code != static_cast<FailureCode>(WSAEADDRINUSE)) throw;
    system_.closesocket(listener_);
    listener_ = INVALID_SOCKET;
    return false;
  }
  return true;
}

SOCKET Reception::open_bound_socket(int type, int protocol, const SocketAddress& address,
                                    const char* name, bool shared) {
  SOCKET opened = system_.socket(address.family(), type, protocol);
  if (opened == INVALID_SOCKET)
    throw CatchFailure{std::string("open the ") + name + " socket", system_.last_error()};
  std::string where = std::string(name) + " on " + address_text(address);
  auto fail = [&](std::string step) {
    CatchFailure failure{std::move(step), system_.last_error()};
    system_.closesocket(opened);
    throw failure;
  };
  if (shared && !(system_.share_datagram_port && system_.share_datagram_port(opened)))
    share_datagram_port_ = false;
  // A stop, a count or an idle cut-off closes connections before their
  // senders do, and the next receiver on the port must not wait a minute.
  if (type == SOCK_STREAM && system_.listen_past_closed_connections) {
    if (FailureCode error = system_.listen_past_closed_connections(opened)) {
      system_.closesocket(opened);
      throw CatchFailure{"listen over " + where + " past its closed connections", error};
    }
  }
  if (address.family() == AF_INET6) {
    // The senders speak IPv4 only, so "::" takes IPv4 senders too, on every
    // system alike (Windows would take IPv6 only by default).
    int off = 0;
    if (system_.setsockopt(opened, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                           sizeof off) == SOCKET_ERROR)
      fail("take IPv4 senders over " + where);
  }
  if (system_.bind(opened, address.get(), address.size) == SOCKET_ERROR)
    fail("listen over " + where);
  return opened;
}

// The buffer is asked for, not required: a system that keeps less still
// serves, and the user is told (datagram_buffer_notice). Where the system
// keeps no drop count (Windows), none can be told.
long Reception::ready_datagram_socket(SOCKET socket, const std::string& where) {
  int size = options_.datagram_buffer;
  system_.setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size),
                     sizeof size);
  int granted = 0;
  socklen_t length = sizeof granted;
  if (system_.getsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted),
                         &length) == SOCKET_ERROR)
    granted = 0;
  system_.count_dropped_datagrams(socket);
  if (FailureCode error = system_.make_non_blocking(socket))
    throw CatchFailure{"take udp traffic without waiting" + where, error};
  return granted;
}

// As many as the system lets share the port: another socket is a help, not
// a need.
std::vector<SOCKET> Reception::open_more_datagram_sockets(int count) {
  std::vector<SOCKET> opened;
  if (!share_datagram_port_) return opened;
  SocketAddress same_port;
  parse_socket_address(options_.address, port_, same_port);
  std::string where = " on " + options_.address + " port " + std::to_string(port_);
  while (static_cast<int>(opened.size()) < count) {
    SOCKET more;
    try {
      more = open_bound_socket(SOCK_DGRAM, IPPROTO_UDP, same_port, "udp", true);
    } catch (const CatchFailure&) {
      break;
    }
    try {
      ready_datagram_socket(more, where);
    } catch (const CatchFailure&) {
      system_.closesocket(more);
      break;
    }
    opened.push_back(more);
  }
  return opened;
}

// A count of batches would leave some of what waited, on a loaded machine
// (under valgrind, more than 4,096 datagrams waited on the loop's socket),
// for the lanes to show beside what came later on theirs.
void Reception::take_datagrams_while_joining(const std::vector<SOCKET>& more) {
  const int unbounded = std::numeric_limits<int>::max();
  take_datagrams_on(0, datagrams_, unbounded, most_held_on_a_socket());
  for (std::size_t joined = 0; joined < more.size(); ++joined)
    take_datagrams_on(joined + 1, more[joined], unbounded, most_held_on_a_socket());
}

// Every socket asked for the same buffer; the system may queue one
// datagram past it. Where it told nothing of the buffer, what was asked.
std::size_t Reception::most_held_on_a_socket() const {
  long buffer = std::max<long>(datagram_buffer_, options_.datagram_buffer);
  return static_cast<std::size_t>(buffer) + kReadBlock + kLeastChargeOfADatagram;
}

bool Reception::sockets_to_watch(Clock::time_point now, std::vector<SOCKET>& watched) const {
  watched.assign(1, datagrams_);
  bool take_sender = may_take_sender(now);
  if (take_sender) watched.push_back(listener_);
  add_connection_sockets(watched);
  return take_sender;
}

void Reception::add_connection_sockets(std::vector<SOCKET>& watched) const {
  for (const Connection& connection : connections_) watched.push_back(connection.socket);
}

bool Reception::stop_due(Clock::time_point now) const {
  return system_.stop_requested() || now >= end_ || count_reached();
}

bool Reception::count_reached() const { return options_.count > 0 && messages_ >= options_.count; }

bool Reception::full() const {
  return connections_.size() >= static_cast<std::size_t>(options_.max_connections);
}

// A sender that merely keeps quiet keeps its place until another one waits
// and it has been silent for the idle limit.
bool Reception::may_take_sender(Clock::time_point now) const {
  if (now < turning_senders_away_until_) return false;
  if (!full()) return true;
  return std::any_of(connections_.begin(), connections_.end(),
                     [&](const Connection& c) { return now - c.last_heard >= idle_limit_; });
}

Reception::Clock::time_point Reception::next_due(Clock::time_point now) const {
  Clock::time_point due = end_;
  if (turning_senders_away_until_ > now) due = std::min(due, turning_senders_away_until_);
  for (const Connection& connection : connections_) {
    if (connection.byte_count > 0) due = std::min(due, connection.last_heard + kPause);
    Clock::time_point may_make_room = connection.last_heard + idle_limit_;
    if (full() && may_make_room > now) due = std::min(due, may_make_room);
  }
  return due;
}

bool Reception::take_datagrams(int most_batches) {
  return take_datagrams_on(0, datagrams_, most_batches);
}

bool Reception::take_datagrams_on(std::size_t number, SOCKET socket, int most_batches,
                                  std::size_t most_charged) {
  std::size_t charged = 0;
  for (int taken = 0; taken < most_batches && charged <= most_charged; ++taken) {
    // Errors here are about earlier traffic (an ICMP message, say): not a
    // message.
    if (system_.receive_datagrams(socket, batch_) != 0) return false;
    if (batch_.dropped) dropped_.count(number, *batch_.dropped);
    std::size_t most =
        options_.count > 0 ? static_cast<std::size_t>(options_.count - messages_) : batch_.count;
    messages_ += static_cast<long long>(shower_.show(batch_, most, sink_));
    for (std::size_t i = 0; i < batch_.count; ++i)
      charged += batch_.datagram(i).size + kLeastChargeOfADatagram;
    if (count_reached() || batch_.count < DatagramBatch::kMost) return false;
  }
  return true;
}

// Every sender that waits, while there is room: a full house makes room
// only for the one the wait found, not for senders that may not be there.
void Reception::take_senders() {
  for (bool first = true;; first = false) {
    Clock::time_point now = Clock::now();
    if (stop_due(now)) return;
    if (full()) {
      if (!first || !may_take_sender(now)) return;
      cut_off_longest_silent();
    }
    if (!accept_connection()) return;
  }
}

bool Reception::accept_connection() {
  SocketAddress sender;
  SOCKET accepted = system_.accept(listener_, sender.get(), &sender.size);
  if (accepted != INVALID_SOCKET) {
    connections_.push_back({accepted, address_text(sender), {}, 0, Clock::now()});
    return true;
  }
  FailureCode error = system_.last_error();
  if (error == static_cast<FailureCode>(WSAEWOULDBLOCK)) return false;
  if (sender_gave_up(error)) return true;
  turning_senders_away_until_ = Clock::now() + kTurnAwayPause;
  if (!told_of_turning_away_) {
    told_of_turning_away_ = true;
    system_.tell_user("quipcatch: cannot take a tcp sender: " + failure_text_line(error) +
                      "; senders wait, or are turned away, while this lasts");
  }
  return false;
}

void Reception::read_connection(SOCKET socket) {
  auto connection = std::find_if(connections_.begin(), connections_.end(),
                                 [&](const Connection& c) { return c.socket == socket; });
  if (connection == connections_.end()) return;
  int received = receive(*connection);
  if (received == 0 || received == -1) {
    finish(*connection, received == 0 ? nullptr : "reset");
    connections_.erase(connection);
  }
}

int Reception::receive(Connection& connection) {
  int received =
      system_.recv(connection.socket, buffer_.data(), static_cast<int>(buffer_.size()), 0);
  if (received < 0)
    return system_.last_error() == static_cast<FailureCode>(WSAEWOULDBLOCK) ? kNothingYet : -1;
  if (received == 0) return 0;
  connection.last_heard = Clock::now();
  connection.byte_count += static_cast<std::size_t>(received);
  std::size_t room = static_cast<std::size_t>(options_.max_bytes) - connection.kept.size();
  connection.kept.append(buffer_.data(), std::min(room, static_cast<std::size_t>(received)));
  return received;
}

void Reception::stop() {
  read_what_has_come();
  show_stopped_connections();
  close_unshown();
}

void Reception::show_stopped_connections() {
  for (auto connection = connections_.begin();
       connection != connections_.end() && !count_reached();) {
    if (connection->byte_count > 0)
      finish(*connection, "stopped");
    else
      system_.closesocket(connection->socket);
    connection = connections_.erase(connection);
  }
}

void Reception::close_unshown() {
  // Their messages may be whole in the system's hands, and go unseen.
  std::optional<int> waiting =
      system_.senders_waiting ? system_.senders_waiting(listener_) : std::nullopt;
  if (waiting && *waiting > 0)
    system_.tell_user("quipcatch: tcp senders not shown at the stop: " + std::to_string(*waiting) +
                      " (still waiting to be taken)");
  if (connections_.empty()) return;
  std::size_t bytes = 0;
  for (Connection& connection : connections_) {
    bytes += connection.byte_count;
    system_.closesocket(connection.socket);
  }
  system_.tell_user("quipcatch: " + counted(connections_.size(), "connection") +
                    " still open: " + counted(bytes, "byte") + " not shown");
  connections_.clear();
}

void Reception::read_what_has_come() {
  if (!count_reached()) {
    take_datagrams(kBatchesAtTheStop);
  }
  if (auto count = system_.datagrams_dropped_so_far(datagrams_)) dropped_.count(0, *count);
  // Senders the system took that the loop had not (its output held up,
  // say) have sent what has come too; within the limit, and not while
  // senders are turned away, as ever.
  for (int taken = 0; taken < options_.max_connections && !full(); ++taken) {
    if (Clock::now() < turning_senders_away_until_ || !accept_connection()) break;
  }
  std::vector<SOCKET> still_sending;
  add_connection_sockets(still_sending);
  for (int round = 0; round < kLastReads && !still_sending.empty(); ++round) {
    if (system_.wait_until_readable(still_sending, std::chrono::milliseconds(0), readable_) != 0)
      return;
    std::vector<SOCKET> sending_on;
    for (std::size_t i = 0; i < still_sending.size(); ++i) {
      if (!readable_[i]) continue;
      auto connection =
          std::find_if(connections_.begin(), connections_.end(),
                       [&](const Connection& c) { return c.socket == still_sending[i]; });
      int received = receive(*connection);
      if (received > 0) {
        sending_on.push_back(connection->socket);
      } else if (received != kNothingYet && !count_reached()) {
        finish(*connection, received == 0 ? nullptr : "reset");
        connections_.erase(connection);
      }
    }
    still_sending = std::move(sending_on);
  }
}

// The system queues datagrams for a socket until it is closed, and a stop
// may write for seconds (a reader that pauses): what came meanwhile is
// counted here, so that what was sent is what was shown, dropped or counted.
void Reception::leave_datagram_port(const std::vector<SOCKET>& more) {
  count_what_is_left_and_close(0, datagrams_);
  datagrams_ = INVALID_SOCKET;
  for (std::size_t joined = 0; joined < more.size(); ++joined)
    count_what_is_left_and_close(joined + 1, more[joined]);
}

void Reception::count_what_is_left_and_close(std::size_t number, SOCKET socket) {
  for (std::size_t charged = 0; !count_reached();) {
    if (charged > most_held_on_a_socket()) {
      datagrams_left_uncounted_ = true;
      break;
    }
    if (system_.receive_datagrams(socket, batch_) != 0) break;
    if (batch_.dropped) dropped_.count(number, *batch_.dropped);
    datagrams_left_ += batch_.count;
    for (std::size_t i = 0; i < batch_.count; ++i)
      charged += batch_.datagram(i).size + kLeastChargeOfADatagram;
    if (batch_.count < DatagramBatch::kMost) break;
  }
  system_.closesocket(socket);
}

std::string Reception::datagrams_left_said() const {
  if (datagrams_left_ == 0 && !datagrams_left_uncounted_) return "";
  return std::string("quipcatch: datagrams not shown at the stop: ") +
         (datagrams_left_uncounted_ ? "at least " : "") + std::to_string(datagrams_left_) +
         " (past the " + std::to_string(kBatchesAtTheStop * DatagramBatch::kMost) +
         " a socket it shows, or come while it wrote)";
}

void Reception::cut_off_longest_silent() {
  auto longest = std::min_element(
      connections_.begin(), connections_.end(),
      [](const Connection& a, const Connection& b) { return a.last_heard < b.last_heard; });
  finish(*longest, "idle");
  connections_.erase(longest);
}

void Reception::show_paused_connections(Clock::time_point now) {
  for (Connection& connection : connections_) {
    if (connection.byte_count == 0 || now - connection.last_heard < kPause) continue;
    sink_({clock_.now(), "tcp", connection.sender, connection.byte_count, connection.kept,
           "continuing"});
    std::string().swap(connection.kept);
    connection.byte_count = 0;
  }
}

void Reception::finish(Connection& connection, const char* mark) {
  system_.closesocket(connection.socket);
  connection.socket = INVALID_SOCKET;
  sink_({clock_.now(), "tcp", connection.sender, connection.byte_count, connection.kept, mark});
  ++messages_;
}
