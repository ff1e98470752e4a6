/*
 * Checks the text-to-address and address-to-text conversions against real Winsock, through a table
 * of calls that log their names before passing the work on. One test fixes which spellings are
 * accepted, the other the values converted and the exact order of calls. The log and the count of
 * open startups are shared by both tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wsa_address_conversion.h"

namespace {

// Windows' own calls, with what they were asked in order; WSAStringToAddressA
// fails, as on Windows XP, until the library has been started.
std::vector<std::string> calls;
int started = 0;
// The lambdas capture nothing, so what they record lives in the namespace's variables.
WsaConversionCalls recording_calls() {
  return {
      [](WORD version, WSADATA* data) -> int {
        calls.push_back("WSAStartup");
        ++started;
        return ::WSAStartup(version, data);
      },
      []() -> int {
        calls.push_back("WSACleanup");
        --started;
        return ::WSACleanup();
      },
      [](char* text, int family, WSAPROTOCOL_INFOA* protocol, sockaddr* address, int* size) -> int {
        calls.push_back("WSAStringToAddressA");
        // Refusing here makes a conversion outside a startup and cleanup pair fail even where the
        // running Windows would allow it.
        if (started == 0) return SOCKET_ERROR;
        return ::WSAStringToAddressA(text, family, protocol, address, size);
      },
      [](sockaddr* address, DWORD size, WSAPROTOCOL_INFOA* protocol, char* text,
         DWORD* length) -> int {
        calls.push_back("WSAAddressToStringA");
        if (started == 0) return SOCKET_ERROR;
        return ::WSAAddressToStringA(address, size, protocol, text, length);
      }};
}

TEST(WsaAddressConversion, TakesWhatInetPtonTakesAndNothingElse) {
  // Several refused rows, such as those with a port, brackets or a scope, are forms
  // WSAStringToAddressA itself can read, so its success alone cannot decide the answer.
  const struct {
    int family;
    const char* text;
    bool taken;
  } cases[] = {
      {AF_INET, "127.0.0.1", true},
      {AF_INET, "0.0.0.0", true},
      {AF_INET, "255.255.255.255", true},
      {AF_INET, "1.2.3", false},
      {AF_INET, "127.1", false},
      {AF_INET, "01.2.3.4", false},
      {AF_INET, "0x7f.0.0.1", false},
      {AF_INET, "1.2.3.4:80", false},
      {AF_INET, "256.0.0.1", false},
      {AF_INET, "1.2.3.4.5", false},
      {AF_INET, "1.2.3.0004", false},
      {AF_INET, "", false},
      {AF_INET, " 1.2.3.4", false},
      {AF_INET6, "::1", true},
      {AF_INET6, "::", true},
      {AF_INET6, "fe80::1", true},
      {AF_INET6, "::ffff:1.2.3.4", true},
      {AF_INET6, "[::1]", false},
      {AF_INET6, "[::1]:80", false},
      {AF_INET6, "fe80::1%1", false},
      {AF_INET6, "", false},
      {AF_INET6, "::1 ", false},
  };
  WsaConversionCalls system = recording_calls();
  for (const auto& c : cases) {
    // Sixteen bytes, enough for an address of either family.
    in6_addr bytes{};
    EXPECT_EQ(wsa_address_from_text(c.family, c.text, &bytes, system), c.taken) << c.text;
  }
}

TEST(WsaAddressConversion, StartsTheLibraryAroundEachCall) {
  WsaConversionCalls system = recording_calls();
  // Drops what an earlier test in the same process logged.
  calls.clear();
  in_addr ipv4{};
  ASSERT_TRUE(wsa_address_from_text(AF_INET, "10.20.30.40", &ipv4, system));
  // 10, 20, 30 and 40 are 0x0a, 0x14, 0x1e and 0x28; ntohl() undoes the network byte order.
  EXPECT_EQ(ntohl(ipv4.s_addr), 0x0a141e28u);
  char text[64];
  ASSERT_TRUE(wsa_address_to_text(AF_INET, &ipv4, text, sizeof text, system));
  EXPECT_STREQ(text, "10.20.30.40");
  in6_addr ipv6{};
  ASSERT_TRUE(wsa_address_from_text(AF_INET6, "2001:db8::1", &ipv6, system));
  ASSERT_TRUE(wsa_address_to_text(AF_INET6, &ipv6, text, sizeof text, system));
  EXPECT_STREQ(text, "2001:db8::1");
  // One round trip per family, IPv4 then IPv6: twelve entries, with a cleanup before the next
  // startup.
  std::vector<std::string> once = {"WSAStartup", "WSAStringToAddressA", "WSACleanup",
                                   "WSAStartup", "WSAAddressToStringA", "WSACleanup"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(calls, twice);
}

}  // namespace
