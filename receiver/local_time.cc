/*
 * Turns a count of UTC milliseconds into local ISO 8601 text, doing the calendar arithmetic itself
 * from an offset it is given. LocalClock::now reads the system clock and hands over to at, which
 * splits off the second, has local_time_text format it when it differs from the last one, and then
 * overwrites three digits in place. Both change the clock's stored text, so threads sharing one
 * clock would need a lock.
 */
#include "local_time.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long kDaySeconds = 24 * 60 * 60;

// The civil date of a day counted from 1970-01-01, in the proleptic
// Gregorian calendar (Howard Hinnant's days_from_civil, reversed).
void civil_from_days(std::int64_t days, long& year, int& month, int& day) {
  // Counts from 0000-03-01 instead, so that a leap day ends its year. Day 0 becomes 719468: era 4,
  // year 369 of it, day 306, shifted month 10, hence 1 January 1970.
  days += 719468;
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  long day_of_era = static_cast<long>(days - era * 146097);
  long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  long shifted_month = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  year = static_cast<long>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

std::int64_t floor_divide(std::int64_t a, std::int64_t b) {
  // Division truncates toward zero, so a negative inexact quotient needs one less: -1 ms falls in
  // second -1, leaving 999 ms.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// To the nearest minute, halves away from zero.
long rounded_minutes(long seconds) {
  long magnitude = (std::labs(seconds) + 30) / 60;
  return seconds < 0 ? -magnitude : magnitude;
}

}  // namespace

long utc_offset(const std::tm& local, const std::tm& utc) {
  long days = local.tm_yday - utc.tm_yday;
  // Across New Year tm_yday jumps by about a year, so the year alone gives the direction; the
  // readings must be at most one day apart.
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  return ((days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min) * 60 +
         local.tm_sec - utc.tm_sec;
}

std::string local_time_text(std::int64_t utc_seconds, int milliseconds, long offset_seconds) {
  long offset_minutes = rounded_minutes(offset_seconds);
  std::int64_t local = utc_seconds + offset_minutes * 60;
  std::int64_t days = floor_divide(local, kDaySeconds);
  long second_of_day = static_cast<long>(local - days * kDaySeconds);
  long year;
  int month, day;
  civil_from_days(days, year, month, day);
  char text[96];
  std::snprintf(text, sizeof text, "%04ld-%02d-%02dT%02ld:%02ld:%02ld.%03d%c%02ld:%02ld", year,
                month, day, second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60,
                milliseconds, offset_minutes < 0 ? '-' : '+', std::labs(offset_minutes) / 60,
                std::labs(offset_minutes) % 60);
  return text;
}

std::string_view LocalClock::now() {
  using namespace std::chrono;
  return at(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string_view LocalClock::at(std::int64_t utc_milliseconds) {
  std::int64_t second = floor_divide(utc_milliseconds, 1000);
  // The initial INT64_MIN matches no second that at can compute, so the first call fills text_
  // before digits are written into it.
  if (second != second_) {
    text_ = local_time_text(second, 0, offset_(static_cast<std::time_t>(second)));
    milliseconds_at_ = text_.find('.') + 1;
    second_ = second;
  }
  int milliseconds = static_cast<int>(utc_milliseconds - second * 1000);
  text_[milliseconds_at_] = static_cast<char>('0' + milliseconds / 100);
  text_[milliseconds_at_ + 1] = static_cast<char>('0' + milliseconds / 10 % 10);
  text_[milliseconds_at_ + 2] = static_cast<char>('0' + milliseconds % 10);
  return text_;
}
