#include "dropped_datagrams.h"

namespace {

constexpr std::chrono::seconds kBetweenLines(1);
// Counts further ahead than half the count's range are behind instead.
constexpr std::uint32_t kLargestGrowth = 0x7fffffff;

std::string dropped_line(unsigned long long count, const char* in_all) {
  return "quipcatch: the system dropped " + std::to_string(count) +
         (count == 1 ? " datagram" : " datagrams") + in_all + " (its buffer was full)";
}

}  // namespace

void DroppedDatagrams::count(std::size_t socket, std::uint32_t system_count) {
  if (socket >= system_counts_.size()) system_counts_.resize(socket + 1, 0);
  // Unsigned, so that the count's wrap past 2^32 is growth too; a count
  // behind the last (a datagram queued before the socket was last asked
  // brings the count of its own moment) is none.
  std::uint32_t grown = system_count - system_counts_[socket];
  if (grown > kLargestGrowth) return;
  system_counts_[socket] = system_count;
  total_ += grown;
  untold_ += grown;
}

std::string DroppedDatagrams::due(Clock::time_point now) {
  if (untold_ == 0 || (told_ && now - last_told_ < kBetweenLines)) return "";
  std::string line = dropped_line(untold_, "");
  untold_ = 0;
  told_ = true;
  last_told_ = now;
  return line;
}

std::string DroppedDatagrams::total() const {
  return total_ == 0 ? "" : dropped_line(total_, " in all");
}
