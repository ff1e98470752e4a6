#include "datagram_batch.h"

#include <sys/socket.h>

#include <cerrno>

FailureCode receive_datagrams(SOCKET socket, DatagramBatch& batch) {
  mmsghdr messages[DatagramBatch::kMost] = {};
  iovec slots[DatagramBatch::kMost];
  for (std::size_t i = 0; i < DatagramBatch::kMost; ++i) {
    DatagramBatch::Datagram& datagram = batch.datagram(i);
    datagram.sender.size = sizeof datagram.sender.storage;
    slots[i] = {batch.slot(i), kReadBlock};
    messages[i].msg_hdr.msg_name = datagram.sender.get();
    messages[i].msg_hdr.msg_namelen = datagram.sender.size;
    messages[i].msg_hdr.msg_iov = &slots[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  batch.count = 0;
  int taken;
  do {
    taken = recvmmsg(socket, messages, DatagramBatch::kMost, MSG_DONTWAIT, nullptr);
  } while (taken < 0 && errno == EINTR);
  if (taken < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
  for (int i = 0; i < taken; ++i) {
    batch.datagram(i).size = messages[i].msg_len;
    batch.datagram(i).sender.size = messages[i].msg_hdr.msg_namelen;
  }
  batch.count = static_cast<std::size_t>(taken);
  return 0;
}
