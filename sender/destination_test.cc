#include "destination.h"

#include <gtest/gtest.h>

#include <string>

#include "ipv4_resolver.h"

namespace {

// What the resolver under test was asked, and what it answers.
std::string asked_service;
int answer = 0;
bool answer_with_address = true;

int WSAAPI recording_getaddrinfo(const char* host, const char* service, const addrinfo* hints,
                                 addrinfo** results) {
  asked_service = service;
  EXPECT_EQ(hints->ai_family, AF_INET);
  EXPECT_EQ(hints->ai_socktype, SOCK_DGRAM);
  EXPECT_EQ(hints->ai_protocol, 0);
  EXPECT_EQ(hints->ai_flags, 0);
  *results = nullptr;
  if (answer != 0 || !answer_with_address) return answer;
  return ipv4_getaddrinfo(host, "4242", hints, results);
}

const ResolverFunctions kRecordingResolver{recording_getaddrinfo, ipv4_freeaddrinfo};

FailureCode thrown_by(const char* host, std::int32_t port) {
  try {
    resolve_destination(kRecordingResolver, host, port);
  } catch (FailureCode code) {
    return code;
  }
  ADD_FAILURE() << "nothing thrown";
  return 0;
}

TEST(ResolveDestination, RendersThePortAsSignedDecimal) {
  answer = 0;
  answer_with_address = true;
  for (auto [port, text] : {std::pair{12001, "12001"},
                            {0, "0"},
                            {-1, "-1"},
                            {INT32_MIN, "-2147483648"},
                            {99999, "99999"}}) {
    sockaddr_in address = resolve_destination(kRecordingResolver, "127.0.0.9", port);
    EXPECT_EQ(asked_service, text);
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), 0x7f000009u);
    EXPECT_EQ(ntohs(address.sin_port), 4242);
  }
}

TEST(ResolveDestination, ThrowsTheResolversNumber) {
  answer = EAI_NONAME;
  EXPECT_EQ(thrown_by("nowhere", 1), static_cast<FailureCode>(EAI_NONAME));
}

TEST(ResolveDestination, APortPastTheRangeIsRefusedWhereTheResolverRefusesIt) {
  answer = 0;
  answer_with_address = true;
  ResolverFunctions refusing = kRecordingResolver;
  refusing.refuses_ports_past_range = true;
  asked_service = "not asked";
  try {
    resolve_destination(refusing, "127.0.0.9", 54178, true);
    ADD_FAILURE() << "nothing thrown";
  } catch (FailureCode code) {
    EXPECT_EQ(code, static_cast<FailureCode>(WSATYPE_NOT_FOUND));
  }
  EXPECT_EQ(asked_service, "not asked");
  // In range, it asks; elsewhere the wrapped number goes to the resolver.
  resolve_destination(refusing, "127.0.0.9", 65535, false);
  EXPECT_EQ(asked_service, "65535");
  resolve_destination(kRecordingResolver, "127.0.0.9", 54178, true);
  EXPECT_EQ(asked_service, "54178");
}

TEST(ResolveDestination, SuccessWithoutAnAddressIsNoDataNotSuccess) {
  answer = 0;
  answer_with_address = false;
  EXPECT_EQ(thrown_by("empty", 1), static_cast<FailureCode>(WSANO_DATA));
  answer_with_address = true;
}

}  // namespace
