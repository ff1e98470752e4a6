/*
 * Provides Windows calls on top of POSIX ones: sockets need no start or cleanup, error numbers are
 * errno values or the resolver's negative ones, and a message box becomes a syslog entry.
 */
#include "windows_api.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The resolver's numbers that gai_strerror has a text for.
bool is_resolver_error(int number) {
  for (int known :
       {EAI_BADFLAGS, EAI_NONAME, EAI_AGAIN, EAI_FAIL, EAI_FAMILY, EAI_SOCKTYPE, EAI_SERVICE,
        EAI_MEMORY, EAI_SYSTEM, EAI_OVERFLOW, EAI_NODATA, EAI_ADDRFAMILY}) {
    if (number == known) return true;
  }
  return false;
}

// The system's text for an error number, or nullptr when it has none.
const char* system_text(int number) {
  if (number < 0) return is_resolver_error(number) ? gai_strerror(number) : nullptr;
  // strerror makes up a text for unknown numbers too, so whether the number has a name is asked
  // first.
  if (strerrorname_np(number) == nullptr) return nullptr;
  return std::strerror(number);
}

}  // namespace

int WSAStartup(WORD version, WSADATA* data) {
  data->wVersion = version;
  data->wHighVersion = version;
  return 0;
}

int WSACleanup() { return 0; }

int WSAGetLastError() { return errno; }

int closesocket(SOCKET socket) { return close(socket); }

// The buffer argument is really the address of a char pointer, which receives a heap copy for the
// caller to release with LocalFree. Returns 0 where there is no text or no memory.
DWORD FormatMessageA(DWORD, const void*, DWORD message_id, DWORD, char* buffer, DWORD, va_list*) {
  const char* text = system_text(static_cast<int>(message_id));
  if (text == nullptr) return 0;
  char* copy = strdup(text);
  if (copy == nullptr) return 0;
  *reinterpret_cast<char**>(buffer) = copy;
  return static_cast<DWORD>(std::strlen(copy));
}

HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}

int MessageBoxA(HWND, const char* text, const char* caption, UINT) {
  openlog(caption, LOG_PID, LOG_USER);
  syslog(LOG_ERR, "%s", text);
  closelog();
  return IDOK;
}
