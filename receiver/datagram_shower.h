#pragma once

#include <cstddef>

#include "datagram_batch.h"
#include "local_time.h"
#include "shown_message.h"
#include "socket_address.h"

// Shows datagrams, each one message: its time, "udp", its sender's text,
// its size and the bytes kept of it. One for each thread that takes
// datagrams: it keeps the texts of the senders heard last and of the
// second, for that thread alone.
class DatagramShower {
 public:
  // Keeps at most `max_bytes` of a datagram (--max-bytes).
  explicit DatagramShower(long max_bytes) : max_bytes_(max_bytes) {}

  // Shows the batch's datagrams from the first to `sink`, at most `most` of
  // them; returns how many it showed.
  std::size_t show(const DatagramBatch& batch, std::size_t most, const MessageSink& sink);

 private:
  std::size_t max_bytes_;
  LocalClock clock_;
  SenderTexts sender_texts_;
};
