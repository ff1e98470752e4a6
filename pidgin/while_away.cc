#include "while_away.h"

bool keeps_quiet(PurpleStatusPrimitive status, const std::string& choice) {
  switch (status) {
    case PURPLE_STATUS_UNAVAILABLE:  // "Do not disturb"
      return choice != "popups";
    case PURPLE_STATUS_AWAY:
    case PURPLE_STATUS_EXTENDED_AWAY:
      return choice == "quiet";
    default:  // available, invisible (there, only unseen), offline, ...
      return false;
  }
}
