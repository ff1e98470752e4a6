#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Tells the user of the datagrams the system dropped on quipcatch's socket
// because its buffer was full: a line as the count grows, at most one a
// second (a flood must not become a flood on standard error too), and the
// total at the stop. It is fed the system's own count of the socket's
// drops, which wraps at 2^32.
class DroppedDatagrams {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the system's count as it is now.
  void count(std::uint32_t system_count);

  // The line to say now, or "": the datagrams dropped since the last line,
  // once a second has passed since it.
  std::string due(Clock::time_point now);

  // At the stop: the total, or "" where none were dropped.
  std::string total() const;

 private:
  std::uint32_t system_count_ = 0;  // as last taken; the system's starts at 0
  unsigned long long total_ = 0;
  unsigned long long untold_ = 0;
  bool told_ = false;
  Clock::time_point last_told_;
};
