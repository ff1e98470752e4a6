#include "platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "failure_text.h"

namespace {

// A standard stream may be a descriptor that whoever shares it has left
// non-blocking; wait for it as a blocking read or write would. Returns 0,
// or the error number of a failed wait.
int wait_until_ready(int descriptor, short events) {
  pollfd wanted{descriptor, events, 0};
  while (poll(&wanted, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// A standard descriptor that was closed at start-up would be handed to a
// socket, and the relay would read from it or a failure text be written to
// it. Each closed one is held on /dev/null, for reading only: a read finds
// the end, and a write fails as it would have, so that a failure meant for a
// closed standard error takes the last-resort channel.
void hold_closed_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower descriptors are open by now, so this one is the lowest free.
    // Without /dev/null there is nothing better to hold any of them with.
    if (open("/dev/null", O_RDONLY) < 0) return;
  }
}

}  // namespace

ResolverFunctions find_system_resolver() { return {::getaddrinfo, ::freeaddrinfo, true}; }

std::size_t read_standard_input(char* buffer, std::size_t capacity, FailureCode& error) {
  for (;;) {
    ssize_t count = read(STDIN_FILENO, buffer, capacity);
    if (count >= 0) return static_cast<std::size_t>(count);
    int failure = errno;
    if (failure == EAGAIN || failure == EWOULDBLOCK)
      failure = wait_until_ready(STDIN_FILENO, POLLIN);
    if (failure == 0 || failure == EINTR) continue;
    error = static_cast<FailureCode>(failure);
    return 0;
  }
}

void show_message_box(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

FailureCode write_standard_output(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = write(STDOUT_FILENO, data, size);
    if (written >= 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      continue;
    }
    int failure = errno;
    if (failure == EAGAIN || failure == EWOULDBLOCK)
      failure = wait_until_ready(STDOUT_FILENO, POLLOUT);
    if (failure != 0 && failure != EINTR) return static_cast<FailureCode>(failure);
  }
  return 0;
}

bool standard_error_is_console() { return false; }

FailureCode write_standard_error_console(const std::string&) { return 0; }

std::string console_failure_text(FailureCode code) { return failure_text(code).c_str(); }

FailureCode last_runtime_error() { return static_cast<FailureCode>(errno); }

// Windows has no SIGPIPE: a write to a closed pipe or connection fails there,
// and so it does here.
void prepare_process() {
  signal(SIGPIPE, SIG_IGN);
  hold_closed_standard_descriptors();
}
