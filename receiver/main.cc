// quipcatch: a receiver for quipcast, for trying it out where the popup
// receiver is not at hand. Shows every message it gets, byte for byte.

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "catch_options.h"
#include "catcher.h"
#include "failure_code.h"
#include "failure_text.h"
#include "platform.h"
#include "program_arguments.h"
#include "socket_library.h"
#include "stop_request.h"
#include "windows_api.h"

namespace {

// Where standard error is a console, quipcatch's lines there are given as
// characters: its arguments are UTF-8 (as typed), and the system's texts its
// Unicode ones. A file or a pipe gets the bytes: the system's texts in the
// ANSI code page, as they always were.
void tell(const std::string& bytes, const std::string& characters) {
  if (standard_error_is_console())
    write_standard_error_console(characters + "\n");
  else
    std::fprintf(stderr, "%s\n", bytes.c_str());
}

// quipcatch's own messages end once, after the system's text.
void report(const CatchFailure& failure) {
  tell("quipcatch: " + failure_said(failure),
       "quipcatch: " + failure_said(failure, without_line_end(console_failure_text(failure.code))));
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
    std::string refused = "quipcatch: " + error + "\nTry 'quipcatch --help' for more information.";
    tell(refused, refused);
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
  } catch (const std::bad_alloc&) {
    // An address-space limit (ulimit -v), say: a failure as any other.
    report({"go on", static_cast<FailureCode>(WSA_NOT_ENOUGH_MEMORY)});
    return 1;
  }
}
