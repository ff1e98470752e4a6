#include "datagram_lanes.h"

// Winsock lets no two sockets share a datagram port so that each sender
// stays on one, and the win32 thread model of the 32-bit build has no
// std::thread: quipcatch.exe keeps to its one socket.
struct DatagramLanes::Lanes {};

int DatagramLanes::platform_lanes() { return 0; }
bool DatagramLanes::share_port(SOCKET) { return false; }
void DatagramLanes::gather_datagrams() {}

DatagramLanes::DatagramLanes() = default;
DatagramLanes::~DatagramLanes() = default;

void DatagramLanes::start(int, const CatchOptions&, Write) {}
int DatagramLanes::started() const { return 0; }

void DatagramLanes::take_sockets(const std::vector<SOCKET>& sockets) {
  for (SOCKET socket : sockets) closesocket(socket);
}

std::vector<SOCKET> DatagramLanes::sockets() const { return {}; }
void DatagramLanes::let_go() {}

FailureCode DatagramLanes::write(Write write, const char* data, std::size_t size) {
  return write(data, size);
}

DatagramLanes::Failure DatagramLanes::failure() const { return {}; }

std::vector<std::optional<std::uint32_t>> DatagramLanes::drop_counts() const { return {}; }

void DatagramLanes::stop() {}
std::vector<SOCKET> DatagramLanes::hand_back_sockets() { return {}; }
