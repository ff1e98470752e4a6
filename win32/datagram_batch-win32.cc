#include "datagram_batch.h"

// Winsock has no call that takes several datagrams: one recvfrom() each,
// until the socket (non-blocking since it was opened) would wait.
FailureCode receive_datagrams(SOCKET socket, DatagramBatch& batch) {
  batch.count = 0;
  batch.dropped.reset();
  while (batch.count < DatagramBatch::kMost) {
    DatagramBatch::Datagram& datagram = batch.datagram(batch.count);
    datagram.sender.size = sizeof datagram.sender.storage;
    int received = recvfrom(socket, batch.slot(batch.count), static_cast<int>(kReadBlock), 0,
                            datagram.sender.get(), &datagram.sender.size);
    if (received == SOCKET_ERROR) {
      int error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK || batch.count > 0) return 0;
      return static_cast<FailureCode>(error);
    }
    datagram.size = static_cast<std::size_t>(received);
    ++batch.count;
  }
  return 0;
}

// Winsock keeps no count of the datagrams it drops.
bool count_dropped_datagrams(SOCKET) { return false; }
std::optional<std::uint32_t> datagrams_dropped_so_far(SOCKET) { return std::nullopt; }
