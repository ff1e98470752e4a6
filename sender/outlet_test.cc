/*
 * Drives an Outlet over a scripted send() and checks what it sends, which failure it keeps and
 * whether it ends. The script and the record are globals shared by the fakes and the tests, so a
 * test sets `errors` and clears `sent` before it sends.
 */
#include "outlet.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// A send() of the test's own: each call is recorded, and answers with the
// next error number in `errors` (0: sent in full).
std::vector<std::string> sent;
std::deque<int> errors;
int last_error = 0;

using SendResult = decltype(::send(SOCKET{}, nullptr, 0, 0));

SocketFunctions scripted_system() {
  SocketFunctions system{};
  // Without captures the lambda converts to a plain function pointer; its auto parameters take
  // whatever types the platform's send() has.
  system.send = [](auto, auto data, auto length, auto) -> SendResult {
    sent.emplace_back(static_cast<const char*>(static_cast<const void*>(data)),
                      static_cast<std::size_t>(length));
    // Kept past the call because the outlet asks for the number only afterwards, through
    // WSAGetLastError.
    last_error = errors.empty() ? 0 : errors.front();
    if (!errors.empty()) errors.pop_front();
    return last_error == 0 ? static_cast<SendResult>(length) : SOCKET_ERROR;
  };
  system.WSAGetLastError = []() -> int { return last_error; };
  return system;
}

TEST(Outlet, ADatagramRefusedForAnEarlierOneIsSentOnceMore) {
  const struct {
    const char* name;
    std::deque<int> errors;
    int sends;
    std::optional<FailureCode> failure;
  } cases[] = {
      {"sent", {}, 1, std::nullopt},
      {"refused once (Linux)", {WSAECONNREFUSED}, 2, std::nullopt},
      {"reset once (Windows)", {WSAECONNRESET}, 2, std::nullopt},
      {"refused twice: nobody listens", {WSAECONNREFUSED, WSAECONNREFUSED}, 2, std::nullopt},
      {"another failure is kept", {WSAEINVAL}, 1, static_cast<FailureCode>(WSAEINVAL)},
      {"refused, then another failure",
       {WSAECONNRESET, WSAEINVAL},
       2,
       static_cast<FailureCode>(WSAEINVAL)},
  };
  SocketFunctions system = scripted_system();
  for (const auto& c : cases) {
    sent.clear();
    errors = c.errors;
    Outlet outlet(7, Transport::Datagram, system);
    outlet.send_message("line b");
    // Each attempt must carry the same bytes: {WSAECONNRESET, WSAEINVAL} gives "line b" twice, and
    // only the second number is kept.
    EXPECT_EQ(sent, std::vector<std::string>(c.sends, "line b")) << c.name;
    EXPECT_EQ(outlet.failure(), c.failure) << c.name;
    EXPECT_FALSE(outlet.ended()) << c.name;
  }
}

TEST(Outlet, AStreamSendsNothingMoreAfterAFailure) {
  SocketFunctions system = scripted_system();
  sent.clear();
  // Just one error is queued, so a second send() would succeed and be recorded; "a" alone in
  // `sent` shows that "b" never got that far.
  errors = {WSAECONNRESET};
  Outlet outlet(7, Transport::Stream, system);
  outlet.send_message("a");
  outlet.send_message("b");
  EXPECT_EQ(sent, std::vector<std::string>{"a"});
  EXPECT_EQ(outlet.failure(), static_cast<FailureCode>(WSAECONNRESET));
  EXPECT_TRUE(outlet.ended());
}

}  // namespace
