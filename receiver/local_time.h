#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// The local time as quipcatch shows it, in ISO 8601 with milliseconds and
// the offset from UTC, so that logs from two machines line up:
// "2026-12-22T11:23:31.963+01:00".

// Seconds east of UTC at the moment `utc_seconds`, as the system's zone has
// it; threads may ask at once (quipcatch's datagram lanes do). The
// platform's own file: local_offset-posix.cc (the zone read once, by
// tzset, then localtime_r), local_offset-win32.cc (the system's zone,
// never the C runtime's reading of TZ).
long local_utc_offset(std::time_t utc_seconds);

// Seconds east of UTC, from the local and the UTC reading of one moment
// (strftime's %z gives a zone's name on Windows, not its offset): the two
// may lie on different days, months or years.
long utc_offset(const std::tm& local, const std::tm& utc);

// The text of the moment `utc_seconds` and `milliseconds` past it, in the
// zone `offset_seconds` east of UTC. An offset is shown in whole minutes,
// so one with seconds (a zone's old local mean time) is rounded to the
// nearest minute, and the time shown is shifted by the same, so that the
// two agree.
std::string local_time_text(std::int64_t utc_seconds, int milliseconds, long offset_seconds);

// Tells the time of each message. The text of a second, and the zone's
// offset, are worked out once in that second, not at every message, and
// each time's text is the clock's own, so that none is made on the heap.
class LocalClock {
 public:
  using OffsetFunction = long (*)(std::time_t utc_seconds);
  explicit LocalClock(OffsetFunction offset = local_utc_offset) : offset_(offset) {}

  // The text of now, valid until the clock is asked again.
  std::string_view now();
  // The text of a moment, in milliseconds since 1970 (UTC), valid until the
  // clock is asked again.
  std::string_view at(std::int64_t utc_milliseconds);

 private:
  OffsetFunction offset_;
  std::int64_t second_ = INT64_MIN;  // the second whose text is kept
  std::string text_;                 // that second's text, with the last milliseconds
  std::size_t milliseconds_at_ = 0;  // where in it the milliseconds are
};
