#include <windows.h>

#include "local_time.h"

namespace {

// A broken-down time of the fields utc_offset() reads.
std::tm as_tm(const SYSTEMTIME& time) {
  static const int kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  bool leap = (time.wYear % 4 == 0 && time.wYear % 100 != 0) || time.wYear % 400 == 0;
  std::tm broken{};
  broken.tm_year = time.wYear - 1900;
  broken.tm_yday = kDaysBeforeMonth[time.wMonth - 1] + time.wDay - 1 + (leap && time.wMonth > 2);
  broken.tm_hour = time.wHour;
  broken.tm_min = time.wMinute;
  broken.tm_sec = time.wSecond;
  return broken;
}

}  // namespace

// The system's own zone and its rules for that moment: the C runtime would
// read a POSIX-style TZ (as Cygwin and MSYS users set it) its own way, and
// misread it.
long local_utc_offset(std::time_t utc_seconds) {
  // FILETIME counts 100 ns from 1601, 11644473600 s before 1970.
  ULONGLONG ticks = (static_cast<ULONGLONG>(utc_seconds) + 11644473600ULL) * 10000000ULL;
  FILETIME utc_file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&utc_file, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return 0;
  return utc_offset(as_tm(local), as_tm(utc));
}
