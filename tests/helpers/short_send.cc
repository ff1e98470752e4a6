// Preloaded into a sender by the tests (LD_PRELOAD): each send() on a stream
// socket hands the system only part of what it was given, as a busy system
// may, so that a caller which drops the rest of a partial send is caught.
// At exit it writes how many sends it shortened to the file named by
// QUIPCAST_SHORT_SENDS.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>

namespace {

using SendFunction = ssize_t (*)(int, const void*, size_t, int);

unsigned long shortened = 0;
unsigned int random_state = 1;

bool is_stream(int socket) {
  int type = 0;
  socklen_t size = sizeof type;
  return getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

__attribute__((destructor)) void write_record() {
  const char* path = std::getenv("QUIPCAST_SHORT_SENDS");
  if (path == nullptr) return;
  if (std::FILE* record = std::fopen(path, "w")) {
    std::fprintf(record, "%lu\n", shortened);
    std::fclose(record);
  }
}

}  // namespace

extern "C" ssize_t send(int socket, const void* bytes, size_t length, int flags) {
  static const auto system_send = reinterpret_cast<SendFunction>(dlsym(RTLD_NEXT, "send"));
  if (length > 1 && is_stream(socket)) {
    random_state = random_state * 1103515245u + 12345u;
    length = 1 + (random_state >> 8) % (length - 1);  // 1 to length - 1 bytes
    ++shortened;
  }
  return system_send(socket, bytes, length, flags);
}
