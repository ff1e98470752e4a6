#pragma once

#include <string>

#include "windows_api.h"

// The function `name` of a loaded system library as a `Function`, or
// nullptr where the library has none: how the programs call what is newer
// than the oldest Windows a build is for, or what they want loaded only
// when it is needed.
template <typename Function>
Function find_function(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// A system library, loaded from the system folder (System32) by its full
// path, and its own libraries from there too: never from the program's
// folder, the current one or PATH, where someone else's DLL of that name
// could have been put. nullptr where the system has none of that name (as
// wship6.dll, which only some Windows 2000 systems have).
inline HMODULE load_system_library(const char* name) {
  char folder[MAX_PATH];
  UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::string path = std::string(folder, length) + "\\" + name;
  return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
