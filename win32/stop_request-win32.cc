#include "stop_request.h"

#include <windows.h>

namespace {

volatile LONG stop_count = 0;

BOOL WINAPI request_stop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  InterlockedIncrement(&stop_count);
  return TRUE;
}

}  // namespace

void watch_for_stop_request() { SetConsoleCtrlHandler(request_stop, TRUE); }

int stop_requests() { return InterlockedCompareExchange(&stop_count, 0, 0); }
