#include "platform.h"

#include <io.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "find_function.h"
#include "ipv4_resolver.h"

// Older systems have getaddrinfo only in wship6.dll, the oldest not at all;
// that is why it is looked up rather than imported.
ResolverFunctions find_system_resolver() {
  for (const char* library_name : {"ws2_32.dll", "wship6.dll"}) {
    HMODULE library = LoadLibraryA(library_name);
    if (library == nullptr) continue;
    ResolverFunctions found{find_function<GetAddrInfoFunction>(library, "getaddrinfo"),
                            find_function<FreeAddrInfoFunction>(library, "freeaddrinfo")};
    if (found.getaddrinfo != nullptr && found.freeaddrinfo != nullptr) return found;
  }
  return {ipv4_getaddrinfo, ipv4_freeaddrinfo};
}

using MessageBoxFunction = int(WINAPI*)(HWND owner, const char* text, const char* caption,
                                        UINT type);

void show_message_box(const char* text, const char* caption) {
  HMODULE user32 = LoadLibraryA("user32.dll");
  if (user32 == nullptr) return;
  auto message_box = find_function<MessageBoxFunction>(user32, "MessageBoxA");
  if (message_box != nullptr) message_box(nullptr, text, caption, MB_OK);
}

namespace {

// Standard output's console, or nullptr where it is none (a file, a pipe,
// NUL): GetConsoleMode answers only for a console.
HANDLE standard_output_console() {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(1));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

// The most bytes of text one console write takes: consoles before Windows 8
// pass each write through a buffer of 64 KiB, and refuse a larger one.
constexpr std::size_t kConsolePiece = 8192;

bool continues_a_character(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

// UTF-8 text in UTF-16, which a console shows whatever its code page, a
// line at a time (a long one in pieces cut between characters), each line
// feed as CR LF as the C runtime's text mode writes it.
FailureCode write_console(HANDLE console, const char* data, std::size_t size) {
  std::wstring piece;
  while (size > 0) {
    std::size_t length = size < kConsolePiece ? size : kConsolePiece;
    if (const void* feed = std::memchr(data, '\n', length))
      length = static_cast<std::size_t>(static_cast<const char*>(feed) - data);
    else
      while (length < size && length > 1 && continues_a_character(data[length])) --length;
    piece.resize(length);
    int made = length == 0 ? 0
                           : MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(length),
                                                 &piece[0], static_cast<int>(length));
    piece.resize(static_cast<std::size_t>(made));
    bool ends_line = length < size && data[length] == '\n';
    if (ends_line) piece += L"\r\n";
    for (std::size_t done = 0; done < piece.size();) {
      DWORD written = 0;
      if (!WriteConsoleW(console, piece.data() + done, static_cast<DWORD>(piece.size() - done),
                         &written, nullptr))
        return GetLastError();
      done += written;
    }
    length += ends_line ? 1 : 0;
    data += length;
    size -= length;
  }
  return 0;
}

}  // namespace

// A console is given characters; anything else, the bytes through the C
// runtime's descriptor 1, which is in text mode: a line feed is written as
// CR LF. Straight to the descriptor, not through stdout's FILE: where that
// is unbuffered (a character device, such as the console or NUL), the C
// runtime would write it a byte at a time.
FailureCode write_standard_output(const char* data, std::size_t size) {
  static const HANDLE console = standard_output_console();
  if (console != nullptr) return write_console(console, data, size);
  while (size > 0) {
    unsigned int chunk = size > INT_MAX / 2 ? INT_MAX / 2 : static_cast<unsigned int>(size);
    int written = _write(1, data, chunk);
    if (written < 0) return last_runtime_error();
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// After a failed call the C runtime keeps the system's error number in
// _doserrno (errno holds its own, smaller set).
FailureCode last_runtime_error() { return static_cast<FailureCode>(_doserrno); }

// The C runtime's descriptor 0 is in text mode: it turns CR LF into LF and
// ends redirected input at a Ctrl-Z.
std::size_t read_standard_input(char* buffer, std::size_t capacity, FailureCode& error) {
  unsigned int wanted = capacity > INT_MAX ? INT_MAX : static_cast<unsigned int>(capacity);
  int count = _read(0, buffer, wanted);
  if (count < 0) {
    error = last_runtime_error();
    return 0;
  }
  return static_cast<std::size_t>(count);
}

// A Windows socket is never a C runtime descriptor, so nothing can take the
// place of a missing standard stream, and a broken pipe is a failed write.
void prepare_process() {}
