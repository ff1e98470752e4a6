#pragma once

// One whole run: reads the options, starts the socket library, resolves the
// destination, connects one socket, sends the messages and closes down.
// Throws a FailureCode when a step up to the connect fails, or, after the
// close-down, when sending or reading failed.
void run_send(int argument_count, char** arguments, bool lines_permitted);
