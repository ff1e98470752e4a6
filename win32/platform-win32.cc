#include "platform.h"

#include <io.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "failure_text.h"
#include "find_function.h"
#include "ipv4_resolver.h"

// Older systems have getaddrinfo only in wship6.dll, the oldest not at all;
// that is why it is looked up rather than imported.
ResolverFunctions find_system_resolver() {
  for (const char* library_name : {"ws2_32.dll", "wship6.dll"}) {
    HMODULE library = load_system_library(library_name);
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
  HMODULE user32 = load_system_library("user32.dll");
  if (user32 == nullptr) return;
  auto message_box = find_function<MessageBoxFunction>(user32, "MessageBoxA");
  if (message_box != nullptr) message_box(nullptr, text, caption, MB_OK);
}

namespace {

// The console a standard descriptor is, or nullptr where it is none (a
// file, a pipe, NUL): GetConsoleMode answers only for a console.
HANDLE console_of(int descriptor) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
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
  static const HANDLE console = console_of(1);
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

bool standard_error_is_console() { return console_of(2) != nullptr; }

FailureCode write_standard_error_console(const std::string& text) {
  return write_console(console_of(2), text.data(), text.size());
}

std::string console_failure_text(FailureCode code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string made;
  if (length == 0) {
    made = unknown_failure_text(code);
  } else {
    made.resize(length * 3);
    made.resize(static_cast<std::size_t>(
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &made[0],
                            static_cast<int>(made.size()), nullptr, nullptr)));
  }
  if (text != nullptr) LocalFree(text);
  return made;
}

// After a failed call the C runtime keeps the system's error number in
// _doserrno (errno holds its own, smaller set).
FailureCode last_runtime_error() { return static_cast<FailureCode>(_doserrno); }

namespace {

const wchar_t kControlZ = L'\x1a';

// What a read of the console keeps for the next: a carriage return that may
// be the first half of a line end, or the first half of a surrogate pair.
std::wstring console_carried;
bool console_input_ended = false;

// Typed text, read as characters and given in the ANSI code page, as the
// command line is: the bytes a console gives are in its own (OEM) code page,
// which no other part of a run speaks. In the C runtime's text mode: CR LF
// reads as LF, and a Ctrl-Z ends the input where it stands (a line of Ctrl-Z
// and Enter is how a console user ends it, as with the bytes).
std::size_t read_console(HANDLE console, char* buffer, std::size_t capacity, FailureCode& error) {
  // An ANSI character takes at most three bytes a UTF-16 unit (UTF-8 as the
  // ANSI code page), and one unit may be carried over.
  const DWORD most = static_cast<DWORD>(capacity / 4 > 1 ? capacity / 4 - 1 : 1);
  std::wstring text;
  text.swap(console_carried);
  while (!console_input_ended) {
    std::size_t had = text.size();
    text.resize(had + most);
    DWORD read = 0;
    if (!ReadConsoleW(console, &text[had], most, &read, nullptr)) {
      error = GetLastError();
      return 0;
    }
    text.resize(had + read);
    std::size_t control_z = text.find(kControlZ, had);
    if (read == 0 || control_z != std::wstring::npos) {
      if (control_z != std::wstring::npos) text.resize(control_z);
      console_input_ended = true;
      break;
    }
    wchar_t last = text.back();
    if (last != L'\r' && !IS_HIGH_SURROGATE(last)) break;
    if (text.size() > 1) {
      console_carried.assign(1, last);
      text.pop_back();
      break;
    }
  }
  std::wstring lines;
  for (std::size_t at = 0; at < text.size(); ++at)
    if (!(text[at] == L'\r' && at + 1 < text.size() && text[at + 1] == L'\n')) lines += text[at];
  if (lines.empty()) return 0;
  int made = WideCharToMultiByte(CP_ACP, 0, lines.data(), static_cast<int>(lines.size()), buffer,
                                 static_cast<int>(capacity), nullptr, nullptr);
  if (made == 0) error = GetLastError();
  return static_cast<std::size_t>(made);
}

}  // namespace

// A console is read as characters; anything else as the bytes through the
// C runtime's descriptor 0, which is in text mode: it turns CR LF into LF
// and ends redirected input at a Ctrl-Z.
std::size_t read_standard_input(char* buffer, std::size_t capacity, FailureCode& error) {
  static const HANDLE console = console_of(0);
  if (console != nullptr) return read_console(console, buffer, capacity, error);
  unsigned int wanted = capacity > INT_MAX ? INT_MAX : static_cast<unsigned int>(capacity);
  int count = _read(0, buffer, wanted);
  if (count < 0) {
    error = last_runtime_error();
    return 0;
  }
  return static_cast<std::size_t>(count);
}

namespace {

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD directories);
using SetDllDirectoryFunction = BOOL(WINAPI*)(const char* directory);

// Every library the system loads for the program from here on (the ones a
// system library brings along, a font's, an input method's) is taken from
// System32 alone, where the system can be told so: Windows 8 and later,
// and 7 and Vista with update KB2533623. Elsewhere SetDllDirectory("")
// takes the current folder out of the search (XP SP1 and later); Windows
// 2000 has neither, and the libraries the programs load themselves come by
// their full system paths (load_system_library) everywhere.
void restrict_library_search() {
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  if (kernel32 == nullptr) return;
  auto set_default_directories =
      find_function<SetDefaultDllDirectoriesFunction>(kernel32, "SetDefaultDllDirectories");
  if (set_default_directories != nullptr && set_default_directories(LOAD_LIBRARY_SEARCH_SYSTEM32))
    return;
  auto set_directory = find_function<SetDllDirectoryFunction>(kernel32, "SetDllDirectoryA");
  if (set_directory != nullptr) set_directory("");
}

}  // namespace

// A Windows socket is never a C runtime descriptor, so nothing can take the
// place of a missing standard stream, and a broken pipe is a failed write.
void prepare_process() { restrict_library_search(); }
