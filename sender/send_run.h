#pragma once

#include "socket_functions.h"

// One whole run: reads the options, starts the socket library, resolves the
// destination, connects one socket, sends the messages and closes down.
// Throws a FailureCode when a step up to the connect fails, or, after the
// close-down, when sending or reading failed. A step that fails ends the
// run at once: nothing after it is done, but for closing the socket, if
// there is one, and cleaning up the socket library, if it started.
void run_send(int argument_count, char** arguments, bool lines_permitted);

// The same, through `system`'s calls instead of the platform's.
void run_send(int argument_count, char** arguments, bool lines_permitted,
              const SocketFunctions& system);
