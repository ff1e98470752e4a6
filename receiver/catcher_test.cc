#include "catcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A network of the test's own, reached through the Catcher's table: what
// waits on the datagram socket and the listener, what each connection
// brings, and what came out on standard output, one string a write.
constexpr SOCKET kDatagramSocket = 3;
constexpr SOCKET kListener = 4;

struct FakeConnection {
  std::deque<std::string> chunks;  // what recv() gives, one chunk a call
  bool closes = true;              // after the chunks: its end (else it waits)
  bool resets = false;             // after the chunks: a reset
  bool looks_readable = false;     // to a wait, though recv() would wait
};

struct FakeNetwork {
  std::deque<std::string> datagrams;
  std::deque<int> datagram_ports;  // each datagram's sender's port, where given (else 9999)
  // The system's drop count each datagram carries, where given (0: none,
  // as Linux sends none while it is 0).
  std::deque<std::uint32_t> datagram_drops;
  struct Later {
    int wait;  // the wait that finds it
    std::string datagram;
    std::uint32_t drops;
  };
  std::deque<Later> later_datagrams;
  // The system's count of drops on the socket, as asked of the socket
  // (none: it tells none).
  std::optional<std::uint32_t> socket_drops;
  bool endless_datagrams = false;                   // a sender that never stops
  std::deque<std::string> datagrams_while_writing;  // come with the first write
  // What waits on the datagram sockets beside kDatagramSocket (lanes').
  std::map<SOCKET, std::deque<std::string>> more_datagrams;
  std::deque<FakeConnection> senders_waiting;
  std::deque<int> accept_errors;  // answered before any sender is taken
  std::map<SOCKET, FakeConnection> open;
  SOCKET next_socket = 10;
  int error = 0;         // WSAGetLastError()
  int buffer_asked = 0;  // SO_RCVBUF, as setsockopt() was given it
  FailureCode wait_failure = 0;
  int waits = 0;
  std::vector<std::vector<SOCKET>> watched;  // by each wait
  int stop_after_waits = -1;                 // a stop request comes with that wait
  bool stop = false;
  FailureCode write_failure = 0;
  std::vector<std::string> writes;
  std::vector<std::string> told;  // quipcatch's own lines on standard error
};

FakeNetwork* network;

void set_address(sockaddr* address, socklen_t* size, int port) {
  sockaddr_in ipv4{};
  ipv4.sin_family = AF_INET;
  ipv4.sin_port = htons(static_cast<unsigned short>(port));
  ipv4.sin_addr.s_addr = htonl(0x7f000001);
  std::memcpy(address, &ipv4, sizeof ipv4);
  *size = sizeof ipv4;
}

bool readable(SOCKET socket) {
  if (socket == kDatagramSocket) return network->endless_datagrams || !network->datagrams.empty();
  if (socket == kListener)
    return !network->senders_waiting.empty() || !network->accept_errors.empty();
  const FakeConnection& connection = network->open.at(socket);
  return !connection.chunks.empty() || connection.closes || connection.resets ||
         connection.looks_readable;
}

using ReceiveResult = decltype(::recv(SOCKET{}, nullptr, 0, 0));

CatcherFunctions fake_system() {
  CatcherFunctions system{};
  system.socket = [](auto, auto type, auto) -> SOCKET {
    return type == SOCK_DGRAM ? kDatagramSocket : kListener;
  };
  system.setsockopt = [](auto, auto level, auto name, auto value, auto) -> int {
    if (level == SOL_SOCKET && name == SO_RCVBUF) std::memcpy(&network->buffer_asked, value, 4);
    return 0;
  };
  system.getsockopt = [](auto, auto, auto, auto value, auto) -> int {
    int granted = kDefaultDatagramBuffer;
    std::memcpy(value, &granted, sizeof granted);
    return 0;
  };
  system.bind = [](auto, auto, auto) -> int { return 0; };
  system.listen = [](auto, auto) -> int { return 0; };
  system.getsockname = [](auto, auto address, auto size) -> int {
    set_address(address, size, 5555);
    return 0;
  };
  system.accept = [](auto, auto address, auto size) -> SOCKET {
    if (!network->accept_errors.empty()) {
      network->error = network->accept_errors.front();
      network->accept_errors.pop_front();
      return INVALID_SOCKET;
    }
    if (network->senders_waiting.empty()) {
      network->error = WSAEWOULDBLOCK;
      return INVALID_SOCKET;
    }
    SOCKET socket = network->next_socket++;
    network->open[socket] = network->senders_waiting.front();
    network->senders_waiting.pop_front();
    set_address(address, size, 40000 + socket);
    return socket;
  };
  system.recv = [](auto socket, auto buffer, auto size, auto) -> ReceiveResult {
    FakeConnection& connection = network->open.at(socket);
    if (!connection.chunks.empty()) {
      std::string chunk = connection.chunks.front();
      connection.chunks.pop_front();
      std::size_t length = std::min(chunk.size(), static_cast<std::size_t>(size));
      std::memcpy(buffer, chunk.data(), length);
      return static_cast<ReceiveResult>(length);
    }
    if (connection.closes) return 0;
    network->error = connection.resets ? WSAECONNRESET : WSAEWOULDBLOCK;
    return -1;
  };
  system.closesocket = [](auto socket) -> int {
    network->open.erase(socket);
    return 0;
  };
  system.WSAGetLastError = []() -> int { return network->error; };
  system.receive_datagrams = [](SOCKET socket, DatagramBatch& batch) -> FailureCode {
    batch.count = 0;
    batch.dropped.reset();
    if (socket != kDatagramSocket) {
      std::deque<std::string>& waiting = network->more_datagrams[socket];
      for (; batch.count < DatagramBatch::kMost && !waiting.empty(); waiting.pop_front()) {
        std::memcpy(batch.slot(batch.count), waiting.front().data(), waiting.front().size());
        batch.datagram(batch.count).size = waiting.front().size();
        set_address(batch.datagram(batch.count).sender.get(),
                    &batch.datagram(batch.count).sender.size, 9999);
        ++batch.count;
      }
      return 0;
    }
    while (batch.count < DatagramBatch::kMost &&
           (network->endless_datagrams || !network->datagrams.empty())) {
      std::string datagram = network->endless_datagrams ? "x" : network->datagrams.front();
      if (!network->endless_datagrams) network->datagrams.pop_front();
      std::memcpy(batch.slot(batch.count), datagram.data(), datagram.size());
      DatagramBatch::Datagram& taken = batch.datagram(batch.count++);
      taken.size = datagram.size();
      int port = 9999;
      if (!network->datagram_ports.empty()) {
        port = network->datagram_ports.front();
        network->datagram_ports.pop_front();
      }
      set_address(taken.sender.get(), &taken.sender.size, port);
      if (!network->datagram_drops.empty()) {
        if (std::uint32_t drops = network->datagram_drops.front()) batch.dropped = drops;
        network->datagram_drops.pop_front();
      }
    }
    return 0;
  };
  system.make_non_blocking = [](SOCKET) -> FailureCode { return 0; };
  system.wait_until_readable = [](const std::vector<SOCKET>& sockets,
                                  std::chrono::milliseconds timeout,
                                  std::vector<bool>& found) -> FailureCode {
    network->watched.push_back(sockets);
    if (++network->waits == network->stop_after_waits) network->stop = true;
    while (!network->later_datagrams.empty() &&
           network->later_datagrams.front().wait == network->waits) {
      network->datagrams.push_back(network->later_datagrams.front().datagram);
      network->datagram_drops.push_back(network->later_datagrams.front().drops);
      network->later_datagrams.pop_front();
    }
    if (network->wait_failure != 0) return network->wait_failure;
    found.assign(sockets.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < sockets.size(); ++i) any |= found[i] = readable(sockets[i]);
    if (!any) std::this_thread::sleep_for(timeout);
    return 0;
  };
  system.write_standard_output = [](const char* data, std::size_t size) -> FailureCode {
    network->writes.emplace_back(data, size);
    for (; !network->datagrams_while_writing.empty(); network->datagrams_while_writing.pop_front())
      network->datagrams.push_back(network->datagrams_while_writing.front());
    return network->write_failure;
  };
  system.stop_requested = []() { return network->stop; };
  system.count_dropped_datagrams = [](SOCKET) { return true; };
  system.datagrams_dropped_so_far = [](SOCKET) { return network->socket_drops; };
  system.tell_user = [](const std::string& line) { network->told.push_back(line); };
  return system;
}

// Serves `options` on `fake` until a stop; the lines it wrote, without
// their time stamps.
std::vector<std::string> served(FakeNetwork& fake, CatchOptions options = {}) {
  network = &fake;
  Catcher catcher(options, fake_system());
  catcher.listen();
  catcher.serve();
  std::string output;
  for (const std::string& write : fake.writes) output += write;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(output.substr(at, end - at).substr(output.find(' ', at) - at + 1));
  return lines;
}

std::vector<std::string> numbered(int count, std::size_t from = 0) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back("d" + std::to_string(from + i));
  return texts;
}

std::vector<std::string> udp_lines(const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  for (const std::string& text : texts)
    lines.push_back("udp 127.0.0.1:9999 " + std::to_string(text.size()) + " bytes: " + text);
  return lines;
}

TEST(Catcher, ABatchEndsExactlyAtTheCount) {
  FakeNetwork fake;
  std::vector<std::string> texts = numbered(100);
  fake.datagrams.assign(texts.begin(), texts.end());
  CatchOptions options;
  options.count = 7;
  EXPECT_EQ(served(fake, options), udp_lines(numbered(7)));
  EXPECT_EQ(fake.writes.size(), 1u);
}

TEST(Catcher, WritesTheLinesOfAWakeUpAtOnceInArrivalOrder) {
  FakeNetwork fake;
  std::vector<std::string> texts = numbered(100);  // two batches
  fake.datagrams.assign(texts.begin(), texts.end());
  fake.senders_waiting.push_back({{"tcp one"}});
  fake.stop_after_waits = 2;
  std::vector<std::string> expected = udp_lines(texts);
  expected.push_back("tcp 127.0.0.1:40010 7 bytes: tcp one");  // its end read at the stop
  EXPECT_EQ(served(fake), expected);
  // The datagrams and the sender came at the first wake-up; the sender's
  // message at the stop.
  ASSERT_EQ(fake.writes.size(), 2u);
  EXPECT_EQ(std::count(fake.writes[0].begin(), fake.writes[0].end(), '\n'), 100);
}

TEST(Catcher, AStopShowsWhatHasComeWithinItsBounds) {
  const struct {
    const char* name;
    std::size_t datagrams;  // waiting at the stop
    bool endless;
    std::size_t chunks;  // on an open connection at the stop
    std::size_t lines;   // datagrams shown
    std::size_t tcp_bytes;
    const char* rest_told;          // the figure of the datagrams not shown, where told
    long count = 0;                 // --count
    std::size_t while_writing = 0;  // datagrams that come as the stop writes
  } cases[] = {
      {"datagrams that wait", 50, false, 0, 50, 0, nullptr},
      {"datagrams that come while it writes", 50, false, 0, 50, 0, "7", 0, 7},
      // More than a batch: the rest wait because the count was reached, not
      // past the stop's bound.
      {"the count reached among datagrams that wait", 100, false, 0, 10, 0, nullptr, 10},
      // Counted within what a socket's buffer holds.
      {"a sender of datagrams that never stops", 0, true, 0, 64 * 64, 0, "at least "},
      {"what a connection brought", 0, false, 5, 0, 5, nullptr},
      {"a connection that never stops", 0, false, 40, 0, 16, nullptr},
      {"a connection that ends as the stop comes", 0, false, 0, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    FakeNetwork fake;
    std::vector<std::string> texts = numbered(static_cast<int>(c.datagrams));
    fake.datagrams.assign(texts.begin(), texts.end());
    fake.endless_datagrams = c.endless;
    fake.datagrams_while_writing.assign(c.while_writing, "late");
    if (c.datagrams == 0 && !c.endless) {
      // Taken at the first wake-up, read only at the stop that comes with
      // the next wait.
      fake.senders_waiting.push_back({std::deque<std::string>(c.chunks, "c"), c.chunks == 0});
      fake.stop_after_waits = 2;
    } else {
      fake.stop = true;
    }
    CatchOptions options;
    options.count = c.count;
    std::vector<std::string> lines = served(fake, options);
    std::size_t udp = std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line[0] == 'u'; });
    EXPECT_EQ(udp, c.lines) << c.name;
    if (c.rest_told) {
      ASSERT_EQ(fake.told.size(), 1u) << c.name;
      const std::string said =
          "quipcatch: datagrams not shown at the stop: " + std::string(c.rest_told);
      EXPECT_EQ(fake.told[0].substr(0, said.size()), said) << c.name;
      EXPECT_EQ(fake.told[0].substr(fake.told[0].find(" (")),
                " (past the 4096 a socket it shows, or come while it wrote)")
          << c.name;
    } else {
      EXPECT_EQ(fake.told, std::vector<std::string>{}) << c.name;
    }
    if (c.datagrams > 0) {
      EXPECT_EQ(lines, udp_lines(numbered(static_cast<int>(c.lines)))) << c.name;
    }
    if (c.datagrams == 0 && !c.endless) {
      // One that ended is shown as ended, not as stopped.
      const char* mark = c.chunks == 0 ? "" : " (stopped)";
      EXPECT_EQ(lines,
                std::vector<std::string>{"tcp 127.0.0.1:40010 " + std::to_string(c.tcp_bytes) +
                                         " bytes" + mark + ": " + std::string(c.tcp_bytes, 'c')})
          << c.name;
    }
  }
}

// As the lanes' sockets join the port, whatever waited on each is shown
// before the next one's, however many: a sender moved to a later socket
// has its earlier lines on an earlier one. A socket whose senders outrun
// the taking is left once as much as its buffer holds has been taken.
TEST(Catcher, TheLanesJoinShowsAllThatWaitedOnEachSocketInTurn) {
  const struct {
    const char* name;
    int on_the_loops_socket;
    bool endless;
  } cases[] = {
      {"a few", 10, false},
      {"more than 64 batches", 5000, false},
      {"a sender that never stops", 0, true},
  };
  constexpr SOCKET kLane = 20;
  for (const auto& c : cases) {
    FakeNetwork fake;
    network = &fake;
    std::vector<std::string> texts = numbered(c.on_the_loops_socket);
    fake.datagrams.assign(texts.begin(), texts.end());
    fake.endless_datagrams = c.endless;
    fake.more_datagrams[kLane] = {"lane"};
    std::vector<std::string> shown;
    Reception reception(
        {}, [&](const ShownMessage& message) { shown.emplace_back(message.kept); }, fake_system());
    reception.listen();
    reception.take_datagrams_while_joining({kLane});
    ASSERT_FALSE(shown.empty()) << c.name;
    EXPECT_EQ(shown.back(), "lane") << c.name;
    shown.pop_back();
    if (c.endless) {
      // Each "x" charged as 257 bytes, within a batch past 8 MiB and a
      // datagram's slot.
      std::size_t most = ((8u << 20) + kReadBlock + 256) / 257 + DatagramBatch::kMost + 1;
      EXPECT_LE(shown.size(), most) << c.name;
      EXPECT_GT(shown.size(), most - 2 * DatagramBatch::kMost) << c.name;
    } else {
      EXPECT_EQ(shown, texts) << c.name;
    }
  }
}

// A read that would wait, at a stop, is no reset: the connection is still
// open, and what it brought is shown as stopped.
TEST(Catcher, AReadThatWouldWaitAtTheStopIsNoReset) {
  FakeNetwork fake;
  fake.senders_waiting.push_back({{"ab"}, false, false, true});
  fake.stop_after_waits = 2;
  EXPECT_EQ(served(fake), std::vector<std::string>{"tcp 127.0.0.1:40010 2 bytes (stopped): ab"});
}

// At the count exactly that many are shown: a connection still open then,
// or one that ends in the last reads, is told of with its bytes.
TEST(Catcher, AStopByTheCountShowsExactlyThatMany) {
  const struct {
    const char* name;
    std::vector<FakeConnection> senders;
    std::vector<std::string> told;
  } cases[] = {
      {"still open",
       {{{"tcp partial"}, false}},
       {"quipcatch: 1 connection still open: 11 bytes "
        "not shown"}},
      {"ends in the last reads",
       {{{"end"}, true}},
       {"quipcatch: 1 connection still open: 3 bytes "
        "not shown"}},
      {"open and silent", {{{}, false}}, {"quipcatch: 1 connection still open: 0 bytes not shown"}},
      {"two open, their bytes in all",
       {{{"tcp partial"}, false}, {{"more"}, false}},
       {"quipcatch: 2 connections still open: 15 bytes not shown"}},
  };
  for (const auto& c : cases) {
    FakeNetwork fake;
    fake.senders_waiting.assign(c.senders.begin(), c.senders.end());
    // Taken at the first wake-up; the datagrams, which come with the next
    // wait, reach the count before the connection is read.
    fake.later_datagrams = {{2, "d0", 0}, {2, "d1", 0}};
    CatchOptions options;
    options.count = 2;
    EXPECT_EQ(served(fake, options), udp_lines(numbered(2))) << c.name;
    EXPECT_EQ(fake.told, c.told) << c.name;
    EXPECT_TRUE(fake.open.empty()) << c.name;
  }
}

// The lines of a wake-up are held for one write, but for the one that
// takes them past 256 KiB: three datagrams of 65,000 bytes shown as \xff
// each (some 260,000 bytes a line) go out in two writes.
TEST(Catcher, WritesEarlyOnceTheHeldLinesPass256KiB) {
  FakeNetwork fake;
  fake.datagrams.assign(3, std::string(65000, '\xff'));
  CatchOptions options;
  options.count = 3;
  EXPECT_EQ(served(fake, options).size(), 3u);
  EXPECT_EQ(fake.writes.size(), 2u);
}

TEST(Catcher, ShowsSendersTakingTurnsEachWithItsOwnAddress) {
  // More senders than the table of their texts has slots share slots.
  for (int senders : {3, static_cast<int>(SenderTexts::kSlots) + 44}) {
    FakeNetwork fake;
    std::vector<std::string> expected;
    for (int round = 0; round < 3; ++round) {
      for (int port = 7000; port < 7000 + senders; ++port) {
        std::string text = "from " + std::to_string(port);
        fake.datagrams.push_back(text);
        fake.datagram_ports.push_back(port);
        expected.push_back("udp 127.0.0.1:" + std::to_string(port) + " 9 bytes: " + text);
      }
    }
    CatchOptions options;
    options.count = 3 * senders;
    EXPECT_EQ(served(fake, options), expected) << senders << " senders";
  }
}

TEST(Catcher, TakesEverySenderThatWaitsAndMarksAReset) {
  FakeNetwork fake;
  // Senders that gave up before they were taken, as each system says it.
  fake.accept_errors = {WSAECONNABORTED, WSAECONNRESET, WSAEINTR};
  fake.senders_waiting.push_back({{"one"}});
  fake.senders_waiting.push_back({{"two", "!"}, false, true});
  fake.senders_waiting.push_back({{}});
  CatchOptions options;
  options.count = 3;
  EXPECT_EQ(
      served(fake, options),
      (std::vector<std::string>{"tcp 127.0.0.1:40012 0 bytes: ", "tcp 127.0.0.1:40010 3 bytes: one",
                                "tcp 127.0.0.1:40011 4 bytes (reset): two!"}));
  EXPECT_EQ(fake.waits, 4);  // all three taken at one wake-up, read at the next ones
  EXPECT_EQ(fake.told, std::vector<std::string>{});
}

TEST(Catcher, AFailedAcceptTurnsSendersAwayForAWhile) {
  FakeNetwork fake;
  fake.accept_errors = {WSAEINVAL};
  fake.senders_waiting.push_back({{"later"}});
  CatchOptions options;
  options.seconds = 0.3;
  EXPECT_EQ(served(fake, options), std::vector<std::string>{});
  // The listener is watched at the first wait only.
  for (std::size_t wait = 1; wait < fake.watched.size(); ++wait)
    EXPECT_EQ(fake.watched[wait], std::vector<SOCKET>{kDatagramSocket}) << wait;
  EXPECT_EQ(fake.senders_waiting.size(), 1u);
}

TEST(Catcher, AFullHouseWithSilentSendersWaitsQuietly) {
  const struct {
    const char* name;
    double idle_seconds;
    std::size_t waiting;  // senders beyond the two served
  } cases[] = {
      {"a sender waits, none silent long enough to make room", 30, 1},
      {"silent long enough to make room, but nobody waits", 0.05, 0},
  };
  for (const auto& c : cases) {
    FakeNetwork fake;
    for (std::size_t i = 0; i < 2 + c.waiting; ++i) fake.senders_waiting.push_back({{}, false});
    CatchOptions options;
    options.max_connections = 2;
    options.idle_seconds = c.idle_seconds;
    options.seconds = 0.6;
    // The two served brought nothing: closed at the stop, and not shown.
    EXPECT_EQ(served(fake, options), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(fake.open.size(), 0u) << c.name;
    EXPECT_EQ(fake.senders_waiting.size(), c.waiting) << c.name;
    // One wait per stop check (every 200 ms), not a wait per moment.
    EXPECT_LE(fake.waits, 8) << c.name;
  }
}

// While no sender is taken, the listener is not watched, and the first
// connection comes first in the wait's list.
TEST(Catcher, AFullHouseStillReadsItsFirstConnection) {
  FakeNetwork fake;
  fake.senders_waiting.push_back({{"abc"}, false});
  CatchOptions options;
  options.max_connections = 1;
  options.seconds = 0.8;
  EXPECT_EQ(served(fake, options),
            std::vector<std::string>{"tcp 127.0.0.1:40010 3 bytes (continuing): abc"});
}

// Every port the options can name, 0 for one the system picks; the plug-in's
// preferences may hold others.
TEST(Catcher, ListensOnEveryPortAndRefusesTheRest) {
  for (int port : {0, 1, 65535, -1, 65536}) {
    FakeNetwork fake;
    network = &fake;
    CatchOptions options;
    options.port = port;
    Catcher catcher(options, fake_system());
    if (port >= 0 && port <= 65535) {
      EXPECT_NO_THROW(catcher.listen()) << port;
      continue;
    }
    try {
      catcher.listen();
      ADD_FAILURE() << "listened on " << port;
    } catch (const CatchFailure& failure) {
      EXPECT_EQ(failure.step, "read the port " + std::to_string(port));
    }
  }
}

TEST(Catcher, AFailedWaitOrWriteEndsTheRunWithItsStep) {
  const struct {
    const char* step;
    FailureCode wait_failure, write_failure;
  } cases[] = {
      {"wait for messages", static_cast<FailureCode>(WSAEINVAL), 0},
      {"write to standard output", 0, static_cast<FailureCode>(WSAECONNRESET)},
  };
  for (const auto& c : cases) {
    FakeNetwork fake;
    fake.datagrams = {"lost"};
    fake.wait_failure = c.wait_failure;
    fake.write_failure = c.write_failure;
    try {
      served(fake);
      ADD_FAILURE() << "nothing thrown: " << c.step;
    } catch (const CatchFailure& failure) {
      EXPECT_EQ(failure.step, c.step);
      EXPECT_EQ(failure.code, c.wait_failure | c.write_failure);
    }
  }
}

// The system's count of the datagrams it dropped, as it comes with the
// datagrams: told as it grows, at most once a second, and in all at the
// stop. The fake's waits that find nothing take 200 ms each.
TEST(Catcher, TellsOfDroppedDatagramsAtMostOnceASecondAndInAllAtTheStop) {
  const std::string line = "quipcatch: the system dropped ";
  const std::string full = " (its buffer was full)";
  const struct {
    const char* name;
    std::vector<FakeNetwork::Later> datagrams;
    int stop_at_wait;
    std::vector<std::string> told;
    std::optional<std::uint32_t> socket_drops = std::nullopt;  // as the socket tells at the stop
  } cases[] = {
      {"none dropped", {{1, "a", 0}, {1, "b", 0}, {2, "c", 0}}, 3, {}},
      {"one", {{1, "a", 1}}, 2, {line + "1 datagram" + full, line + "1 datagram in all" + full}},
      {"growth within the second is held for the total",
       {{1, "a", 3}, {1, "b", 5}, {2, "c", 12}, {3, "d", 0}},
       4,
       {line + "5 datagrams" + full, line + "12 datagrams in all" + full}},
      {"growth held is told once the second is over",
       {{1, "a", 5}, {2, "b", 7}},
       9,
       {line + "5 datagrams" + full, line + "2 datagrams" + full,
        line + "7 datagrams in all" + full}},
      {"the system's count wraps past 2^32",
       {{1, "a", 2147483647u}, {2, "b", 4294967290u}, {3, "c", 4}},
       4,
       {line + "2147483647 datagrams" + full, line + "4294967300 datagrams in all" + full}},
      // A datagram queued before the socket was last asked brings the count
      // of its moment.
      {"a count older than the last is no growth",
       {{1, "a", 1000}, {2, "b", 400}, {3, "c", 1200}},
       4,
       {line + "1000 datagrams" + full, line + "1200 datagrams in all" + full}},
      // Datagrams queued before the drops, all the stop takes, carry no
      // count: the socket tells it.
      {"drops the last datagrams taken did not carry",
       {{1, "a", 0}, {2, "b", 0}},
       3,
       {line + "30 datagrams in all" + full},
       30},
      {"drops since the last datagram that carried them",
       {{1, "a", 4}, {2, "b", 0}},
       3,
       {line + "4 datagrams" + full, line + "9 datagrams in all" + full},
       9},
  };
  for (const auto& c : cases) {
    FakeNetwork fake;
    fake.later_datagrams.assign(c.datagrams.begin(), c.datagrams.end());
    fake.stop_after_waits = c.stop_at_wait;
    fake.socket_drops = c.socket_drops;
    EXPECT_EQ(served(fake).size(), c.datagrams.size()) << c.name;
    EXPECT_EQ(fake.told, c.told) << c.name;
  }
}

TEST(Catcher, AsksForTheDatagramBufferTheOptionsName) {
  for (int bytes : {kDefaultDatagramBuffer, 212992}) {
    FakeNetwork fake;
    fake.stop = true;
    CatchOptions options;
    options.datagram_buffer = bytes;
    served(fake, options);
    EXPECT_EQ(fake.buffer_asked, bytes);
  }
}

TEST(DatagramBufferNotice, SaysHowMuchTheSystemKeepsWhereItKeepsLess) {
  EXPECT_EQ(datagram_buffer_notice(8 << 20, 8 << 20), "");
  EXPECT_EQ(datagram_buffer_notice(8 << 20, 16 << 20), "");
  EXPECT_EQ(datagram_buffer_notice(8 << 20, 425984),
            "quipcatch: the system keeps at most 425,984 bytes of datagrams "
            "(net.core.rmem_max); a longer burst may lose some");
  EXPECT_EQ(datagram_buffer_notice(8 << 20, 999),
            "quipcatch: the system keeps at most 999 bytes "
            "of datagrams (net.core.rmem_max); a longer "
            "burst may lose some");
}

}  // namespace
