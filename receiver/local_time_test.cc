/*
 * Checks the arithmetic behind a printed local time, with no dependence on the machine's own zone.
 * Tables of cases cover the offset taken from two broken-down times and the text made from a
 * moment and an offset. The clock that joins them is run over a fake zone whose offset and call
 * count are globals, so its test sets both before the first reading.
 */
#include "local_time.h"

#include <gtest/gtest.h>

namespace {

// Month and day of the month stay zero, so the cases hold only if the offset comes from the year,
// the day of the year and the time. Days count from 0: 364 ends 2026, 365 ends the leap year 2024.
std::tm reading(int year, int day_of_year, int hour, int minute, int second = 0) {
  std::tm broken{};
  broken.tm_year = year - 1900;
  broken.tm_yday = day_of_year;
  broken.tm_hour = hour;
  broken.tm_min = minute;
  broken.tm_sec = second;
  return broken;
}

TEST(UtcOffset, ComesFromTheLocalAndTheUtcReadingOfOneMoment) {
  const struct {
    const char* name;
    std::tm local, utc;
    long offset;
  } cases[] = {
      {"same day", reading(2026, 100, 13, 0), reading(2026, 100, 12, 0), 3600},
      {"UTC itself", reading(2026, 100, 12, 0), reading(2026, 100, 12, 0), 0},
      {"local date ahead", reading(2026, 100, 1, 0), reading(2026, 99, 23, 0), 7200},
      {"local date behind", reading(2026, 99, 20, 30), reading(2026, 100, 0, 0), -12600},
      {"local year ahead", reading(2027, 0, 0, 30), reading(2026, 364, 23, 30), 3600},
      {"local year behind", reading(2026, 364, 23, 0), reading(2027, 0, 1, 0), -7200},
      {"after a leap year's last day", reading(2025, 0, 1, 45), reading(2024, 365, 20, 0), 20700},
      {"seconds of local mean time", reading(2026, 10, 12, 0, 30), reading(2026, 10, 12, 0), 30},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_offset(c.local, c.utc), c.offset) << c.name;
}

// Milliseconds count forward from the second even before 1970, so -1 and 999 give 23:59:59.999. An
// offset of -12645 seconds is -210.75 minutes, shown as -03:31, and the time moves by the same 211
// minutes to 20:29.
TEST(LocalTimeText, ShowsTheLocalTimeThatAgreesWithItsOffset) {
  const struct {
    std::int64_t utc_seconds;
    int milliseconds;
    long offset;
    const char* text;
  } cases[] = {
      {0, 0, 0, "1970-01-01T00:00:00.000+00:00"},
      {-1, 999, 0, "1969-12-31T23:59:59.999+00:00"},
      {1709208000, 7, 3600, "2024-02-29T13:00:00.007+01:00"},
      {1798759800, 963, 3600, "2027-01-01T00:30:00.963+01:00"},
      {1798759800, 0, -12600, "2026-12-31T20:00:00.000-03:30"},
      {1774745999, 0, 20700, "2026-03-29T06:44:59.000+05:45"},
      // An offset with seconds is shown to the minute, and the time with it.
      {0, 0, 30, "1970-01-01T00:01:00.000+00:01"},
      {0, 0, 29, "1970-01-01T00:00:00.000+00:00"},
      {0, 0, -29, "1970-01-01T00:00:00.000+00:00"},
      {0, 0, -31, "1969-12-31T23:59:00.000-00:01"},
      {0, 0, -3 * 3600 - 30 * 60 - 45, "1969-12-31T20:29:00.000-03:31"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(local_time_text(c.utc_seconds, c.milliseconds, c.offset), c.text) << c.utc_seconds;
}

long zone_offset = 3600;
int zone_readings = 0;
long fake_zone(std::time_t) {
  ++zone_readings;
  return zone_offset;
}

TEST(LocalClock, ReadsTheZoneOnceASecondAndSeesAChangeInTheNext) {
  LocalClock clock(fake_zone);
  zone_offset = 3600;
  zone_readings = 0;
  EXPECT_EQ(clock.at(1798759800123), "2027-01-01T00:30:00.123+01:00");
  EXPECT_EQ(clock.at(1798759800999), "2027-01-01T00:30:00.999+01:00");
  EXPECT_EQ(zone_readings, 1);
  zone_offset = 7200;  // summer time begins, or the user moved the zone
  // 1798759801 is a new second, so the zone is read again; the two readings before shared
  // 1798759800 and one call.
  EXPECT_EQ(clock.at(1798759801000), "2027-01-01T01:30:01.000+02:00");
  EXPECT_EQ(zone_readings, 2);
}

}  // namespace
