#pragma once

// What the core needs of its platform beyond the Windows interfaces it calls
// by name. Each platform has its own file: win32/platform-win32.cc and
// posix/platform-posix.cc.

#include <cstddef>
#include <string>

#include "failure_code.h"
#include "windows_api.h"

using GetAddrInfoFunction = int(WSAAPI*)(const char* host, const char* service,
                                         const addrinfo* hints, addrinfo** results);
using FreeAddrInfoFunction = void(WSAAPI*)(addrinfo* results);

struct ResolverFunctions {
  GetAddrInfoFunction getaddrinfo;
  FreeAddrInfoFunction freeaddrinfo;
  // Whether a port number past 65535 is refused (as a service the resolver
  // cannot serve) rather than handed to getaddrinfo: glibc would take it
  // modulo 65536, a port nobody named; Windows' resolver has its own rule.
  bool refuses_ports_past_range = false;
};

// The system's resolver, or an IPv4-only one of our own where the system
// has none.
ResolverFunctions find_system_resolver();

// The most one read takes: of standard input in the relay, of a socket in
// quipcatch.
inline constexpr std::size_t kReadBlock = 64 * 1024;

// Reads the next block of standard input, in the platform's text mode.
// Returns the number of bytes read; 0 at the end of input, or after a read
// error, whose number it stores in `error`. Where standard input is a
// Windows console, what is typed is read as characters and given in the
// ANSI code page, as the command line is; files and pipes give their bytes.
std::size_t read_standard_input(char* buffer, std::size_t capacity, FailureCode& error);

// Writes all of `data`, lines of UTF-8, to standard output, in the
// platform's text mode, and returns 0, or the system's number for why it
// could not. A write cut short by a signal goes on, and a non-blocking
// standard output is waited for, as a blocking write would. Where standard
// output is a Windows console, the text goes in as characters (UTF-16), so
// that the console shows them whatever its code page; files and pipes get
// the bytes.
FailureCode write_standard_output(const char* data, std::size_t size);

// Whether standard error is a console that is given characters (Windows'):
// a failure is then written with write_standard_error_console, in the
// system's Unicode text (console_failure_text, failure_text.h), which the
// console shows whatever its code page. A file or a pipe is given
// failure_text's bytes through stderr, as callers that read them rely on.
// Never so on POSIX, whose terminals take the bytes.
bool standard_error_is_console();

// Writes `text`, UTF-8, to the console that standard error is, as
// characters, each line feed as CR LF; returns 0, or the system's number
// for why it could not.
FailureCode write_standard_error_console(const std::string& text);

// The system's number for why the last C runtime input or output call on a
// standard stream failed.
FailureCode last_runtime_error();

// Readies the process, first thing in main: the standard streams are made
// safe to use before any socket exists, and a write to a pipe or connection
// whose reader has gone fails instead of ending the process. On Windows the
// system's search for libraries is kept to System32.
void prepare_process();

// Shows `text` in a message box with no owner window, captioned `caption`,
// with a single OK button, and returns when it is closed. Windows loads
// user32, and the eight libraries it brings, only here, so that a run that
// shows no box does not pay for them at start-up. A box that cannot be shown
// is let be, as a failed MessageBoxA is.
void show_message_box(const char* text, const char* caption);

// The error number of the last failed socket call.
inline FailureCode last_socket_error() { return static_cast<FailureCode>(WSAGetLastError()); }
