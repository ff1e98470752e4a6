#include "desktop_notice.h"

bool DesktopNotices::available() { return false; }

bool DesktopNotices::start(const std::string&, const std::string&) { return false; }

int DesktopNotices::collect_finished() { return 0; }
