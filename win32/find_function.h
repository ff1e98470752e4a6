#pragma once

#include "windows_api.h"

// The function `name` of a loaded system library as a `Function`, or
// nullptr where the library has none: how the programs call what is newer
// than the oldest Windows a build is for, or what they want loaded only
// when it is needed.
template <typename Function>
Function find_function(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}
