#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Tells the user of the datagrams the system dropped on quipcatch's sockets
// because their buffers were full: a line as the count grows, at most one a
// second (a flood must not become a flood on standard error too), and the
// total at the stop. It is fed the system's own count of each socket's
// drops, which wraps at 2^32.
class DroppedDatagrams {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the system's count of the drops on the socket numbered `socket`
  // (from 0), as of some moment: one older than the last taken is let be.
  void count(std::size_t socket, std::uint32_t system_count);

  // The line to say now, or "": the datagrams dropped since the last line,
  // once a second has passed since it.
  std::string due(Clock::time_point now);

  // At the stop: the total, or "" where none were dropped.
  std::string total() const;

 private:
  std::vector<std::uint32_t> system_counts_;  // as last taken; the system's start at 0
  unsigned long long total_ = 0;
  unsigned long long untold_ = 0;
  bool told_ = false;
  Clock::time_point last_told_;
};
