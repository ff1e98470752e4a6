#include "desktop_notice.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

extern char** environ;

namespace {

// notify-send takes the body as markup, a subset of HTML, after turning
// its backslash escapes into the characters they name: both are undone, so
// that the notification shows the text as the terminal line does.
std::string as_notify_send_body(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

// What notify-send starts with: no descriptor of quipcatch's but the
// standard ones (a socket left open in it would outlive quipcatch), and
// SIGPIPE as a program expects it, not ignored as quipcatch has it.
class ChildSetup {
 public:
  ChildSetup() {
    posix_spawn_file_actions_init(&files_);
    posix_spawn_file_actions_addclosefrom_np(&files_, 3);
    posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
  }
  ~ChildSetup() {
    posix_spawn_file_actions_destroy(&files_);
    posix_spawnattr_destroy(&attributes_);
  }
  ChildSetup(const ChildSetup&) = delete;
  ChildSetup& operator=(const ChildSetup&) = delete;

  const posix_spawn_file_actions_t* files() const { return &files_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t files_;
  posix_spawnattr_t attributes_;
};

}  // namespace

DesktopNotices::Start DesktopNotices::start(const std::string& title, const std::string& text) {
  std::string body = as_notify_send_body(text);
  const char* arguments[] = {"notify-send", "--app-name=quipcatch", "--",
                             title.c_str(), body.c_str(),           nullptr};
  static const ChildSetup setup;
  pid_t child = 0;
  int error = posix_spawnp(&child, "notify-send", setup.files(), setup.attributes(),
                           const_cast<char* const*>(arguments), environ);
  if (error != 0) {
    std::fprintf(stderr, "quipcatch: cannot show desktop notifications: notify-send: %s\n",
                 std::strerror(error));
    return Start::failed;
  }
  return Start::shown;
}

// quipcatch starts no other children, so any that ended is a notification;
// one that did not exit with 0 (no notification daemon, say) failed.
DesktopNotices::Finished DesktopNotices::collect_finished() {
  Finished finished;
  int status = 0;
  while (waitpid(-1, &status, WNOHANG) > 0) {
    ++finished.count;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      finished.failed_last = 0;
      continue;
    }
    ++finished.failed_last;
    finished.failure = WIFEXITED(status)
                           ? "notify-send exited with status " + std::to_string(WEXITSTATUS(status))
                           : "notify-send was ended by signal " + std::to_string(WTERMSIG(status));
  }
  return finished;
}

// The notification daemon keeps the last notices after quipcatch ends.
bool DesktopNotices::wait_while_shown() { return false; }
