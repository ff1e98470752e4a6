// quipcast32: sends one text made of its words to the popup receiver,
// without a console window; help and failures appear in message boxes.

#include <cstring>

#include "failure_code.h"
#include "failure_text.h"
#include "platform.h"
#include "send_run.h"

namespace {

const char kHelpText[] =
    "Syntax: quipcast32 [-T] [-H host] [-P port] text\n"
    "\tSends single text message.";

bool asks_for_help(int argument_count, char** arguments) {
  return argument_count <= 1 || (argument_count == 2 && std::strcmp(arguments[1], "/?") == 0);
}

}  // namespace

// The help box is captioned with the product's name, "Quipcast32"; the
// failure box with the program's own, "quipcast32", as the console program's
// is "quipcast". Users, and scripts that look for a box by its caption, know
// them by these.
int main(int argument_count, char** arguments) {
  prepare_process();
  if (asks_for_help(argument_count, arguments)) {
    show_message_box(kHelpText, "Quipcast32");
    return 0;
  }
  try {
    run_send(argument_count, arguments, /*lines_permitted=*/false);
    return 0;
  } catch (FailureCode code) {
    FailureText text = failure_text(code);
    show_message_box(text.c_str(), "quipcast32");
    return 1;
  }
}
