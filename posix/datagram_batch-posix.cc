#include "datagram_batch.h"

#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Room for what comes beside each datagram: the drop count only.
union Control {
  char bytes[CMSG_SPACE(sizeof(std::uint32_t))];
  cmsghdr aligned;
};

// The drop count that came with a datagram; none where the system sent
// none (it sends none while the count is 0).
std::optional<std::uint32_t> drop_count(msghdr& message) {
  for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr;
       part = CMSG_NXTHDR(&message, part)) {
    if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SO_RXQ_OVFL) continue;
    std::uint32_t count;
    std::memcpy(&count, CMSG_DATA(part), sizeof count);
    return count;
  }
  return std::nullopt;
}

}  // namespace

// SO_MEMINFO, where the system tells it.
std::optional<std::uint32_t> datagrams_dropped_so_far(SOCKET socket) {
  std::uint32_t memory[SK_MEMINFO_VARS];
  socklen_t size = sizeof memory;
  if (getsockopt(socket, SOL_SOCKET, SO_MEMINFO, memory, &size) != 0 ||
      size <= SK_MEMINFO_DROPS * sizeof memory[0])
    return std::nullopt;
  return memory[SK_MEMINFO_DROPS];
}

// A datagram carries the count as it was when it was queued, so the drops
// after the last one queued (a buffer that stayed full until the senders
// stopped) come with none: once the socket is empty, its count is asked.
FailureCode receive_datagrams(SOCKET socket, DatagramBatch& batch) {
  mmsghdr messages[DatagramBatch::kMost] = {};
  iovec slots[DatagramBatch::kMost];
  Control controls[DatagramBatch::kMost];
  for (std::size_t i = 0; i < DatagramBatch::kMost; ++i) {
    DatagramBatch::Datagram& datagram = batch.datagram(i);
    datagram.sender.size = sizeof datagram.sender.storage;
    slots[i] = {batch.slot(i), kReadBlock};
    messages[i].msg_hdr.msg_name = datagram.sender.get();
    messages[i].msg_hdr.msg_namelen = datagram.sender.size;
    messages[i].msg_hdr.msg_iov = &slots[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    messages[i].msg_hdr.msg_control = controls[i].bytes;
    messages[i].msg_hdr.msg_controllen = sizeof controls[i].bytes;
  }
  batch.count = 0;
  batch.dropped.reset();
  int taken;
  do {
    taken = recvmmsg(socket, messages, DatagramBatch::kMost, MSG_DONTWAIT, nullptr);
  } while (taken < 0 && errno == EINTR);
  if (taken < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
  for (int i = 0; i < taken; ++i) {
    batch.datagram(i).size = messages[i].msg_len;
    batch.datagram(i).sender.size = messages[i].msg_hdr.msg_namelen;
    if (auto count = drop_count(messages[i].msg_hdr)) batch.dropped = count;
  }
  batch.count = static_cast<std::size_t>(std::max(taken, 0));
  if (batch.count < DatagramBatch::kMost) {
    if (auto count = datagrams_dropped_so_far(socket)) batch.dropped = count;
  }
  return 0;
}

bool count_dropped_datagrams(SOCKET socket) {
  int on = 1;
  return setsockopt(socket, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) == 0;
}
