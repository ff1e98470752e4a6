// quipcast: sends one text made of its words, or every line of standard
// input as a message of its own, to the popup receiver.

#include <cstdio>
#include <cstring>

#include "failure_code.h"
#include "failure_text.h"
#include "platform.h"
#include "send_run.h"

namespace {

const char kHelpText[] =
    "\nSyntax: quipcast [-T] [-H host] [-P port] [-p prefix]\n"
    "\tSends each input line as a separate message, with optional prefix.\n"
    "\nSyntax: quipcast text\n"
    "\tSends single text message.\n\n";

bool asks_for_help(int argument_count, char** arguments) {
  return argument_count == 2 && std::strcmp(arguments[1], "/?") == 0;
}

// Standard error first (a console as characters, anything else the bytes);
// a message box where standard error is unusable.
void report_failure(FailureCode code) {
  FailureText text = failure_text(code);
  bool written = false;
  if (standard_error_is_console()) {
    written = write_standard_error_console(console_failure_text(code) + "\n") == 0;
  } else {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    written = !std::ferror(stderr);
  }
  if (!written) show_message_box(text.c_str(), "quipcast");
}

}  // namespace

int main(int argument_count, char** arguments) {
  prepare_process();
  if (asks_for_help(argument_count, arguments)) {
    std::fputs(kHelpText, stdout);
    std::fflush(stdout);
    return 0;
  }
  try {
    run_send(argument_count, arguments, /*lines_permitted=*/true);
    return 0;
  } catch (FailureCode code) {
    report_failure(code);
    return 1;
  }
}
