#include <time.h>

#include "local_time.h"

// The zone is read once, at the first call; localtime_r, unlike localtime,
// does not look at TZ and /etc/localtime again at every call.
long local_utc_offset(std::time_t utc_seconds) {
  static bool zone_read = false;
  if (!zone_read) {
    tzset();
    zone_read = true;
  }
  std::tm local{}, utc{};
  if (localtime_r(&utc_seconds, &local) == nullptr || gmtime_r(&utc_seconds, &utc) == nullptr)
    return 0;
  return utc_offset(local, utc);
}
