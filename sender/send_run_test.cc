/*
 * Makes whole runs over a fake system and checks which calls were made, in what order, and what
 * was thrown. The fakes share `calls` and `failing`, which each case sets before its run; all the
 * fakes that can fail do so with the same number, so one check of the thrown code serves every
 * case.
 */
#include "send_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipv4_resolver.h"

namespace {

// A system of the test's own: every call is recorded, and the one named in
// `failing` fails with `error`.
std::vector<std::string> calls;
std::string failing;
// Must be neither WSAECONNREFUSED nor WSAECONNRESET: a datagram outlet passes over those and sends
// again, which would add a "send" to the calls.
constexpr int kError = 4242;

// Records before it answers, so the failing step itself stands in the list.
bool call(const char* name) {
  calls.emplace_back(name);
  return failing == name;
}

int WSAAPI fake_getaddrinfo(const char* host, const char* service, const addrinfo* hints,
                            addrinfo** results) {
  // Fails before any result is made, which is why that case expects no freeaddrinfo.
  if (call("getaddrinfo")) return kError;
  return ipv4_getaddrinfo(host, service, hints, results);
}

void WSAAPI fake_freeaddrinfo(addrinfo* results) {
  call("freeaddrinfo");
  ipv4_freeaddrinfo(results);
}

using SendResult = decltype(::send(SOCKET{}, nullptr, 0, 0));
// Any value but INVALID_SOCKET would do, as the fakes ignore the socket they are given.
constexpr SOCKET kSocket = 7;

SocketFunctions fake_system() {
  SocketFunctions system{};
  // Startup returns its error number directly, as getaddrinfo does; the socket calls return a
  // marker and leave the number to WSAGetLastError.
  system.WSAStartup = [](auto, auto) -> int { return call("WSAStartup") ? kError : 0; };
  system.resolver = {fake_getaddrinfo, fake_freeaddrinfo};
  system.socket = [](auto, auto, auto) -> SOCKET {
    return call("socket") ? INVALID_SOCKET : kSocket;
  };
  system.bind = [](auto, auto, auto) -> int { return call("bind") ? SOCKET_ERROR : 0; };
  system.connect = [](auto, auto, auto) -> int { return call("connect") ? SOCKET_ERROR : 0; };
  system.send = [](auto, auto, auto length, auto) -> SendResult {
    // Success reports the full length, so a stream's write loop is done after one call.
    return call("send") ? SOCKET_ERROR : static_cast<SendResult>(length);
  };
  system.shutdown = [](auto, auto) -> int {
    call("shutdown");
    return 0;
  };
  system.closesocket = [](auto) -> int {
    call("closesocket");
    return 0;
  };
  system.WSACleanup = []() -> int {
    call("WSACleanup");
    return 0;
  };
  system.WSAGetLastError = []() -> int { return kError; };
  return system;
}

TEST(RunSend, EachFailingStepEndsTheRunWithItsNumber) {
  // The resolver's results are freed before the socket is made, so every case that gets past
  // resolving begins with these three.
  const std::vector<std::string> resolved = {"WSAStartup", "getaddrinfo", "freeaddrinfo"};
  auto after_resolving = [&](std::vector<std::string> rest) {
    std::vector<std::string> all = resolved;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  const struct {
    const char* failing;
    bool thrown;
    std::vector<std::string> calls;
  } cases[] = {
      {"WSAStartup", true, {"WSAStartup"}},
      {"getaddrinfo", true, {"WSAStartup", "getaddrinfo", "WSACleanup"}},
      {"socket", true, after_resolving({"socket", "WSACleanup"})},
      {"bind", true, after_resolving({"socket", "bind", "closesocket", "WSACleanup"})},
      {"connect", true,
       after_resolving({"socket", "bind", "connect", "closesocket", "WSACleanup"})},
      // A failed send is reported after the close-down.
      {"send", true,
       after_resolving(
           {"socket", "bind", "connect", "send", "shutdown", "closesocket", "WSACleanup"})},
      {"", false,
       after_resolving(
           {"socket", "bind", "connect", "send", "shutdown", "closesocket", "WSACleanup"})},
  };
  for (const auto& c : cases) {
    calls.clear();
    failing = c.failing;
    // The first argument is skipped as the program's name, and the count of 3 leaves out the
    // closing nullptr.
    char* arguments[] = {const_cast<char*>("quipcast32"), const_cast<char*>("-T"),
                         const_cast<char*>("hello"), nullptr};
    bool thrown = false;
    try {
      run_send(3, arguments, false, fake_system());
    } catch (FailureCode code) {
      thrown = true;
      EXPECT_EQ(code, static_cast<FailureCode>(kError)) << c.failing;
    }
    // The failed send and the run without a failure make the same calls, so only this check tells
    // them apart.
    EXPECT_EQ(thrown, c.thrown) << c.failing;
    EXPECT_EQ(calls, c.calls) << "failing: " << c.failing;
  }
}

}  // namespace
