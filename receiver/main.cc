// quipcatch: a receiver for quipcast, for trying it out where the popup
// receiver is not at hand. Shows every message it gets, byte for byte.

#include <cstdio>
#include <string>
#include <vector>

#include "catch_options.h"
#include "catcher.h"
#include "failure_code.h"
#include "platform.h"
#include "program_arguments.h"
#include "socket_library.h"
#include "stop_request.h"
#include "windows_api.h"

namespace {

// quipcatch's own messages end once, after the system's text.
void report(const CatchFailure& failure) {
  std::fprintf(stderr, "quipcatch: %s\n", failure_said(failure).c_str());
}

SocketLibrary started_sockets() {
  try {
    return SocketLibrary();
  } catch (FailureCode code) {
    throw CatchFailure{"start sockets", code};
  }
}

}  // namespace

int main(int argument_count, char** arguments) {
  prepare_process();
  // The options are read as typed: on Windows, from the Unicode command line.
  std::vector<std::string> typed = program_arguments(argument_count, arguments);
  std::vector<char*> typed_pointers;
  for (std::string& argument : typed) typed_pointers.push_back(&argument[0]);
  CatchOptions options;
  std::string error;
  if (!parse_catch_options(static_cast<int>(typed_pointers.size()), typed_pointers.data(), options,
                           error)) {
    std::fprintf(stderr, "quipcatch: %s\nTry 'quipcatch --help' for more information.\n",
                 error.c_str());
    return 2;
  }
  if (options.help || options.version) {
    // Where standard output is unbuffered (a character device, for Windows'
    // C runtime), the write itself fails, and the flush has nothing left.
    std::fputs(options.help ? catch_usage().c_str() : "quipcatch " QUIPCAST_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  watch_for_stop_request();
  try {
    SocketLibrary sockets = started_sockets();
    Catcher catcher(options);
    catcher.listen();
    std::fprintf(stderr, "quipcatch: %s\n",
                 listening_said(options.address, catcher.port()).c_str());
    std::string notice = datagram_buffer_notice(options.datagram_buffer, catcher.datagram_buffer());
    if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
    catcher.serve();
    return 0;
  } catch (const CatchFailure& failure) {
    report(failure);
    return 1;
  }
}
