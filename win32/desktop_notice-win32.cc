#include "desktop_notice.h"

bool DesktopNotices::available() { return false; }

void DesktopNotices::show(const std::string&, const std::string&) {}

void DesktopNotices::collect_finished() {}
