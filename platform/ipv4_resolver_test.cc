// The fallback resolver must agree with the system's own.
#include "ipv4_resolver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A failed lookup leaves the address empty and the port at -1, which no real port can be; 0 would
// not do, as it is a valid answer.
struct Resolved {
  int result = -1;
  std::string address;
  int port = -1;
};

// Runs one lookup through whichever pair of functions it is given, and copies the answer out
// before releasing it, so that each list goes back to the resolver that made it.
Resolved resolve(GetAddrInfoFunction getaddrinfo_function,
                 FreeAddrInfoFunction freeaddrinfo_function, const char* host,
                 const char* service) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* results = nullptr;
  Resolved resolved;
  resolved.result = getaddrinfo_function(host, service, &hints, &results);
  if (resolved.result == 0 && results != nullptr) {
    sockaddr_in address;
    std::memcpy(&address, results->ai_addr, sizeof address);
    EXPECT_EQ(results->ai_family, AF_INET);
    EXPECT_EQ(results->ai_socktype, SOCK_DGRAM);
    // inet_ntoa returns a buffer that a later call overwrites; the string takes its copy at once.
    resolved.address = inet_ntoa(address.sin_addr);
    resolved.port = ntohs(address.sin_port);
    freeaddrinfo_function(results);
  }
  return resolved;
}

class Ipv4Resolver : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
  ResolverFunctions system = find_system_resolver();
};

// A first label over 63 characters: refused on the spot, asking nobody.
const std::string kUnresolvable = std::string(64, 'x') + ".invalid";

TEST_F(Ipv4Resolver, AgreesWithTheSystemOnGoodInput) {
  // 0 and 65535 are the ends of the port range, and 007 must be read as decimal 7 despite its
  // leading zeros.
  const struct {
    const char* host;
    const char* service;
  } cases[] = {{"127.0.0.1", "12001"},
               {"127.0.0.1", "0"},
               {"10.20.30.40", "65535"},
               {"localhost", "80"},
               {"127.1.2.3", "007"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + c.service);
    Resolved ours = resolve(ipv4_getaddrinfo, ipv4_freeaddrinfo, c.host, c.service);
    Resolved theirs = resolve(system.getaddrinfo, system.freeaddrinfo, c.host, c.service);
    EXPECT_EQ(ours.result, 0);
    EXPECT_EQ(theirs.result, 0);
    EXPECT_EQ(ours.address, theirs.address);
    EXPECT_EQ(ours.port, theirs.port);
  }
}

TEST_F(Ipv4Resolver, FailsLikeTheSystemOnBadInput) {
  const struct {
    const char* host;
    const char* service;
    // -1 asks only that both resolvers fail, whatever their numbers; any other value must be
    // exactly what ours returns.
    int expected;
  } cases[] = {{kUnresolvable.c_str(), "12001", -1},
               {"127.0.0.1", "abc", EAI_SERVICE},
               {"127.0.0.1", "80x", EAI_SERVICE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + c.service);
    Resolved ours = resolve(ipv4_getaddrinfo, ipv4_freeaddrinfo, c.host, c.service);
    Resolved theirs = resolve(system.getaddrinfo, system.freeaddrinfo, c.host, c.service);
    EXPECT_NE(theirs.result, 0);
    EXPECT_NE(ours.result, 0);
    if (c.expected != -1) {
      EXPECT_EQ(ours.result, c.expected);
    }
  }
}

// Only our resolver is asked, since the system's may take such ports: modulo 65536, 65536 would
// become 0. The empty string and the leading space must be refused too, though a strtol-style
// parse could let them through.
TEST_F(Ipv4Resolver, RejectsPortsOutsideTheRange) {
  for (const char* service : {"65536", "99999", "-1", "", " 1"}) {
    EXPECT_EQ(resolve(ipv4_getaddrinfo, ipv4_freeaddrinfo, "127.0.0.1", service).result,
              EAI_SERVICE)
        << "service '" << service << "'";
  }
}

}  // namespace
