#pragma once

// UTF-16 text, as Windows' wide functions give it, in UTF-8, as the test
// helpers print it; for the Windows helpers, after <windows.h>.

#include <string>

// `wide` in UTF-8, every character of it: sized by asking first.
inline std::string utf8_text(const std::wstring& wide) {
  int wide_length = static_cast<int>(wide.size());
  int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  if (length > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, &text[0], length, nullptr, nullptr);
  return text;
}
