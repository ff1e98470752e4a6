#include "platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

ResolverFunctions find_system_resolver() {
  return {::getaddrinfo, ::freeaddrinfo};
}

std::size_t read_standard_input(char* buffer, std::size_t capacity,
                                FailureCode& error) {
  for (;;) {
    ssize_t count = read(STDIN_FILENO, buffer, capacity);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno == EINTR) continue;
    error = static_cast<FailureCode>(errno);
    return 0;
  }
}

// A standard descriptor that was closed at start-up would be handed to the
// socket, and the relay would read from it or a failure text be written to
// it. Each closed one is held on /dev/null instead; a standard error that
// was closed stays unusable, so that failures take the last-resort channel.
void prepare_standard_streams() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    if (descriptor == STDERR_FILENO) std::cerr.setstate(std::ios::badbit);
    // The lower descriptors are open by now, so this one is the lowest free.
    // Without /dev/null there is nothing better to hold any of them with.
    if (open("/dev/null", O_RDWR) < 0) return;
  }
}
