/*
 * Hands a batch's datagrams to a sink in slot order, each stamped with the time it is shown, not
 * received.
 */
#include "datagram_shower.h"

#include <algorithm>
#include <string_view>

std::size_t DatagramShower::show(const DatagramBatch& batch, std::size_t most,
                                 const MessageSink& sink) {
  std::size_t shown = std::min(batch.count, most);
  for (std::size_t i = 0; i < shown; ++i) {
    const DatagramBatch::Datagram& datagram = batch.datagram(i);
    std::size_t kept = std::min(datagram.size, max_bytes_);
    // The text is a view into the batch's slot, good only until that slot is refilled.
    sink({clock_.now(), "udp", sender_texts_.text_of(datagram.sender), datagram.size,
          std::string_view(batch.slot(i), kept), nullptr});
  }
  return shown;
}
