// Runs a program in a console of its own and reads back what it wrote
// there, for the tests:
//   console_reader SECONDS PROGRAM [ARGUMENT...]
// Makes a new console, its window hidden, its code page 437 (US English's
// OEM code page, in which UTF-8 bytes show as other characters) and its
// rows 16,000 columns wide (so that a line of the program's is a row, up to
// that length), and starts PROGRAM, with the rest of the command line as it was typed, its
// standard output the console and its standard input and error the
// reader's own. Once the program has ended, or after SECONDS (when it is
// ended), prints each row of the console's buffer up to the cursor, read
// back as characters (ReadConsoleOutputCharacterW), in UTF-8, without its
// trailing spaces and with a line feed. Exits with the program's status,
// 1 when it did not end in time, 2 for a wrong command line and 3 where
// the console could not be made or the program started.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// What follows the first two arguments of the reader's own command line
// (neither of which holds a quote mark within it): the program's, as typed.
std::wstring program_command_line() {
  const wchar_t* at = GetCommandLineW();
  for (int skipped = 0; skipped < 2; ++skipped) {
    while (*at == L' ' || *at == L'\t') ++at;
    bool quoted = false;
    for (; *at != L'\0' && (quoted || (*at != L' ' && *at != L'\t')); ++at)
      if (*at == L'"') quoted = !quoted;
  }
  while (*at == L' ' || *at == L'\t') ++at;
  return at;
}

std::string utf8(const std::wstring& wide) {
  std::string text(wide.size() * 3, '\0');
  text.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0],
                          static_cast<int>(text.size()), nullptr, nullptr)));
  return text;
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
    rows += utf8(text) + "\n";
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: console_reader SECONDS PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  DWORD limit = static_cast<DWORD>(std::atof(argv[1]) * 1000);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  FreeConsole();
  if (!AllocConsole()) return 3;
  ShowWindow(GetConsoleWindow(), SW_HIDE);
  SetConsoleOutputCP(437);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE || !SetConsoleScreenBufferSize(console, COORD{16000, 100}))
    return 3;
  for (HANDLE handle : {input, error}) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 1);

  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = input;
  start.hStdOutput = console;
  start.hStdError = error;
  PROCESS_INFORMATION process{};
  std::wstring command = program_command_line();
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &process))
    return 3;
  DWORD status = 1;
  if (WaitForSingleObject(process.hProcess, limit) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &status);
  else
    TerminateProcess(process.hProcess, 1);

  std::string rows = console_rows(console);
  DWORD written = 0;
  WriteFile(output, rows.data(), static_cast<DWORD>(rows.size()), &written, nullptr);
  return static_cast<int>(status);
}
