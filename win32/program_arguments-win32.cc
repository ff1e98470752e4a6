#include "program_arguments.h"

#include "find_function.h"
#include "windows_api.h"

namespace {

std::string utf8(const wchar_t* wide) {
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return "";
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], size, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(size - 1));
  return text;
}

using SplitFunction = LPWSTR*(WINAPI*)(LPCWSTR command_line, int* count);

}  // namespace

// CommandLineToArgvW is shell32's: looked up, so that the program imports
// nothing of it and loads it only here, from the system folder. Where it cannot be had, the C
// runtime's vector stands.
std::vector<std::string> program_arguments(int argument_count, char** arguments) {
  HMODULE shell32 = load_system_library("shell32.dll");
  auto split = shell32 ? find_function<SplitFunction>(shell32, "CommandLineToArgvW") : nullptr;
  int count = 0;
  LPWSTR* wide = split ? split(GetCommandLineW(), &count) : nullptr;
  if (wide == nullptr) return {arguments, arguments + argument_count};
  std::vector<std::string> typed;
  for (int i = 0; i < count; ++i) typed.push_back(utf8(wide[i]));
  LocalFree(wide);
  return typed;
}
