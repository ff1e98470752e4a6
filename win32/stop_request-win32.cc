#include "stop_request.h"

#include <windows.h>

namespace {

volatile LONG stop_count = 0;

// Runs on a thread of its own. The first request is counted, and the run
// ends as it asks; a second ends the process at once, as Windows' own
// handler would have, whatever the run's thread is doing (a write to a
// reader that does not read, a wait for notices).
BOOL WINAPI request_stop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (InterlockedIncrement(&stop_count) >= 2)
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

void watch_for_stop_request() { SetConsoleCtrlHandler(request_stop, TRUE); }

int stop_requests() { return InterlockedCompareExchange(&stop_count, 0, 0); }
