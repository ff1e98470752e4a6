#include "stop_request.h"

#include <windows.h>

namespace {

volatile LONG stop_flag = 0;

BOOL WINAPI request_stop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  InterlockedExchange(&stop_flag, 1);
  return TRUE;
}

}  // namespace

void watch_for_stop_request() { SetConsoleCtrlHandler(request_stop, TRUE); }

bool stop_requested() { return InterlockedCompareExchange(&stop_flag, 0, 0) != 0; }
