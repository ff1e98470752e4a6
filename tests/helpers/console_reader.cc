// Runs a program in a console of its own and reads back what it wrote
// there, for the tests:
//   console_reader [--input] [--error] [--code-page N] SECONDS PROGRAM [ARGUMENT...]
// Starts itself again in a new console that has no window (so that no
// window comes and goes among the tests' own), as
//   console_reader --in-console [OPTION...] SECONDS PROGRAM [ARGUMENT...]
// which gives the console code page 437 (US English's OEM code page, in
// which UTF-8 bytes show as other characters; --code-page N another, for
// input and output) and rows 16,000 columns wide (so that a line of the
// program's is a row, up to that length), and starts PROGRAM, with the rest
// of the command line as it was typed, its standard output the console and
// its standard input and error the reader's own. With --input its standard
// input is the console too, in which the reader has typed what it read on
// its own standard input (UTF-8, each line feed as Enter); with --error its
// standard error is the console. Once the program has ended, or after SECONDS (when it is
// ended), prints each row of the console's buffer up to the cursor, read
// back as characters (ReadConsoleOutputCharacterW), in UTF-8, without its
// trailing spaces and with a line feed. Exits with the program's status,
// 1 when it did not end in time, 2 for a wrong command line and 3 where
// the console could not be made or the program started.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utf8_text.h"

namespace {

const char kInConsole[] = "--in-console";

// The options before SECONDS.
struct Options {
  bool input = false;
  bool error = false;
  UINT code_page = 437;
  int count = 0;  // of the arguments they took
};

bool read_options(int argc, char** argv, int first, Options& options) {
  for (int at = first; at < argc; ++at, ++options.count) {
    if (std::strcmp(argv[at], "--input") == 0)
      options.input = true;
    else if (std::strcmp(argv[at], "--error") == 0)
      options.error = true;
    else if (std::strcmp(argv[at], "--code-page") == 0 && at + 1 < argc)
      options.code_page = static_cast<UINT>(std::atoi(argv[++at])), ++options.count;
    else
      return std::strncmp(argv[at], "--", 2) != 0;
  }
  return true;
}

// What follows the first `count` arguments of the reader's own command line
// (none of which holds a quote mark within it), as typed.
std::wstring command_line_after(int count) {
  const wchar_t* at = GetCommandLineW();
  for (int skipped = 0; skipped < count; ++skipped) {
    while (*at == L' ' || *at == L'\t') ++at;
    bool quoted = false;
    for (; *at != L'\0' && (quoted || (*at != L' ' && *at != L'\t')); ++at)
      if (*at == L'"') quoted = !quoted;
  }
  while (*at == L' ' || *at == L'\t') ++at;
  return at;
}

// Runs `command` with these standard handles, inherited, and returns its
// status: 1 where it did not end within `limit` milliseconds (it is ended
// then), 3 where it could not start.
DWORD run(std::wstring command, DWORD flags, HANDLE input, HANDLE output, HANDLE error,
          DWORD limit) {
  for (HANDLE handle : {input, output, error}) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 1);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = input;
  start.hStdOutput = output;
  start.hStdError = error;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr, &start,
                      &process))
    return 3;
  DWORD status = 1;
  if (WaitForSingleObject(process.hProcess, limit) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &status);
  else
    TerminateProcess(process.hProcess, 1);
  return status;
}

// The console's rows up to the cursor's, each without its trailing spaces.
std::string console_rows(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO buffer;
  if (!GetConsoleScreenBufferInfo(console, &buffer)) return "";
  SHORT last = buffer.dwCursorPosition.X > 0 ? buffer.dwCursorPosition.Y
                                             : static_cast<SHORT>(buffer.dwCursorPosition.Y - 1);
  std::string rows;
  for (SHORT row = 0; row <= last; ++row) {
    std::wstring text(static_cast<std::size_t>(buffer.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(console, &text[0], static_cast<DWORD>(text.size()), COORD{0, row},
                                &read);
    text.resize(read);
    text.erase(text.find_last_not_of(L' ') + 1);
    rows += utf8_text(text) + "\n";
  }
  return rows;
}

// Types UTF-8 `text` into the console's input as key presses, each line
// feed as Enter.
bool type_into(HANDLE input, const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                                           static_cast<int>(text.size()), &wide[0],
                                                           static_cast<int>(wide.size()))));
  for (wchar_t character : wide) {
    INPUT_RECORD keys[2]{};
    for (INPUT_RECORD& key : keys) {
      key.EventType = KEY_EVENT;
      key.Event.KeyEvent.wRepeatCount = 1;
      key.Event.KeyEvent.uChar.UnicodeChar = character == L'\n' ? L'\r' : character;
      key.Event.KeyEvent.wVirtualKeyCode = character == L'\n' ? VK_RETURN : 0;
    }
    keys[0].Event.KeyEvent.bKeyDown = TRUE;
    DWORD written = 0;
    if (!WriteConsoleInputW(input, keys, 2, &written) || written != 2) return false;
  }
  return true;
}

std::string read_all(HANDLE from) {
  std::string all;
  char block[4096];
  DWORD read = 0;
  while (ReadFile(from, block, sizeof block, &read, nullptr) && read > 0) all.append(block, read);
  return all;
}

// The work, in the console: the program run with it as standard output (and
// input and error, as asked), and its rows printed.
int read_program_in_console(const Options& options, DWORD limit) {
  SetConsoleOutputCP(options.code_page);
  SetConsoleCP(options.code_page);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO buffer;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &buffer) ||
      !SetConsoleScreenBufferSize(console, COORD{16000, buffer.dwSize.Y}))
    return 3;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (options.input) {
    std::string typed = read_all(input);
    input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inherited, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE || !type_into(input, typed)) return 3;
  }
  HANDLE error = options.error ? console : GetStdHandle(STD_ERROR_HANDLE);
  DWORD status = run(command_line_after(3 + options.count), 0, input, console, error, limit);
  std::string rows = console_rows(console);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), rows.data(), static_cast<DWORD>(rows.size()), &written,
            nullptr);
  return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
  bool in_console = argc > 1 && std::strcmp(argv[1], kInConsole) == 0;
  Options options;
  int first = in_console ? 2 : 1;
  if (!read_options(argc, argv, first, options) || argc < first + options.count + 2) {
    std::fputs(
        "usage: console_reader [--input] [--error] [--code-page N] SECONDS PROGRAM "
        "[ARGUMENT...]\n",
        stderr);
    return 2;
  }
  DWORD limit = static_cast<DWORD>(std::atof(argv[first + options.count]) * 1000);
  if (in_console) return read_program_in_console(options, limit);
  wchar_t reader[MAX_PATH];
  if (GetModuleFileNameW(nullptr, reader, MAX_PATH) == 0) return 3;
  std::wstring again = L"\"" + std::wstring(reader) + L"\" --in-console " + command_line_after(1);
  // A little longer than the program itself may take, for the reader's own
  // start and its rows.
  return static_cast<int>(run(again, CREATE_NO_WINDOW, GetStdHandle(STD_INPUT_HANDLE),
                              GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE),
                              limit + 10000));
}
