#include <time.h>

#include "local_time.h"

namespace {

// tzset once, by whichever thread asks first (quipcatch's datagram lanes
// each have a clock of their own): a static's first reading is the one
// the language makes safe between threads.
bool read_zone() {
  tzset();
  return true;
}

}  // namespace

// The zone is read once, at the first call; localtime_r, unlike localtime,
// does not look at TZ and /etc/localtime again at every call.
long local_utc_offset(std::time_t utc_seconds) {
  static const bool zone_read = read_zone();
  (void)zone_read;
  std::tm local{}, utc{};
  if (localtime_r(&utc_seconds, &local) == nullptr || gmtime_r(&utc_seconds, &utc) == nullptr)
    return 0;
  return utc_offset(local, utc);
}
