#pragma once

// Our imitation of the few Windows interfaces that the core uses, so that
// it reads the same on POSIX systems (win32/windows_api.h is the real one).
// Sockets are file descriptors; an error number is an errno value, or a
// negative resolver (EAI_*) value, in one number space; message texts come
// from strerror and gai_strerror; a message box goes to syslog. They need
// glibc: strerrorname_np (2.32) tells which numbers have a text, and the
// resolver's numbers are glibc's EAI_* values (HACKING.md lists what else
// posix/ needs of it).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>

#define WSAAPI
#define MAKEWORD(low, high) static_cast<WORD>(((low)&0xff) | (((high)&0xff) << 8))

using SOCKET = int;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using HWND = void*;
using HLOCAL = void*;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
};

constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;
constexpr int SD_BOTH = SHUT_RDWR;

constexpr int WSAEINTR = EINTR;
constexpr int WSAECONNREFUSED = ECONNREFUSED;
constexpr int WSAECONNRESET = ECONNRESET;
constexpr int WSAECONNABORTED = ECONNABORTED;
constexpr int WSAEWOULDBLOCK = EWOULDBLOCK;
constexpr int WSAEMSGSIZE = EMSGSIZE;
constexpr int WSAEINVAL = EINVAL;
constexpr int WSAEADDRINUSE = EADDRINUSE;
constexpr int WSA_NOT_ENOUGH_MEMORY = ENOMEM;
constexpr int WSANO_DATA = EAI_NODATA;
constexpr int WSATYPE_NOT_FOUND = EAI_SERVICE;

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
constexpr DWORD LANG_USER_DEFAULT = 0x400;
constexpr UINT MB_OK = 0;
constexpr int IDOK = 1;

// Sockets need no starting here; a write to a connection the peer has closed
// fails as on Windows once prepare_process() has run.
int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
int closesocket(SOCKET socket);

// Only the system-text form: with FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer`
// is really a char** that receives text to be released with LocalFree.
// Returns the text's length, 0 when the system has no text for the number.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD message_id, DWORD language_id,
                     char* buffer, DWORD size, va_list* arguments);
HLOCAL LocalFree(HLOCAL memory);

// There is no window to show; the text goes to syslog under the caption.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

// A pointer to a system call as a plain function pointer: glibc declares
// some of its calls noexcept in C++ and some not, which a table of them
// (SocketFunctions) need not know.
template <typename Function>
struct PlainFunction;
template <typename Result, typename... Arguments>
struct PlainFunction<Result (*)(Arguments...)> {
  using type = Result (*)(Arguments...);
};
template <typename Result, typename... Arguments>
struct PlainFunction<Result (*)(Arguments...) noexcept> {
  using type = Result (*)(Arguments...);
};
