#include "desktop_notice.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

// The notification server reads a subset of HTML in the body.
std::string without_markup(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

}  // namespace

bool DesktopNotices::available() { return true; }

bool DesktopNotices::start(const std::string& title, const std::string& text) {
  std::string body = without_markup(text);
  const char* arguments[] = {"notify-send", "--app-name=quipcatch", "--",
                             title.c_str(), body.c_str(), nullptr};
  pid_t child = 0;
  int error = posix_spawnp(&child, "notify-send", nullptr, nullptr,
                           const_cast<char* const*>(arguments), environ);
  if (error != 0) {
    std::fprintf(stderr, "quipcatch: cannot show desktop notifications: notify-send: %s\n",
                 std::strerror(error));
    return false;
  }
  return true;
}

// quipcatch starts no other children, so any that ended is a notification.
int DesktopNotices::collect_finished() {
  int finished = 0;
  while (waitpid(-1, nullptr, WNOHANG) > 0) ++finished;
  return finished;
}
