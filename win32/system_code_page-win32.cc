#include "escape.h"
#include "windows_api.h"

namespace {

// The most bytes a character of the ANSI code page takes: 1 on Western and
// most other systems, 2 on Japanese, Chinese and Korean ones.
UINT longest_character = 0;

// The character that `bytes` make in the ANSI code page, or 0 where they
// make none, or more than one. (No ANSI code page has a character beyond
// one UTF-16 unit.)
char32_t one_character(std::string_view bytes) {
  wchar_t wide[2];
  int made = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(),
                                 static_cast<int>(bytes.size()), wide, 2);
  return made == 1 && (wide[0] < 0xd800 || wide[0] > 0xdfff) ? wide[0] : 0;
}

// The fewest bytes at the front of `bytes` that make a character: a lead
// byte alone makes none, so a character of two bytes is found at the second
// try, and a lead byte that the next byte cannot follow begins none.
// Windows' tables give the C1 control of the same number for a byte that a
// code page leaves undefined (1252's 0x81, 0x8D, 0x8F, 0x90 and 0x9D), and
// none of its ANSI code pages defines a C1 control: one read is no
// character.
CodePageCharacter read_with_system(std::string_view bytes) {
  for (std::size_t length = 1; length <= longest_character && length <= bytes.size(); ++length) {
    char32_t c = one_character(bytes.substr(0, length));
    if (c >= 0x80 && c <= 0x9f) break;
    if (c != 0) return {length, c};
  }
  return {1, 0};
}

// Where a character is a byte: each byte's, read once.
char32_t single_byte_characters[128];

CodePageCharacter read_single_byte(std::string_view bytes) {
  return {1, single_byte_characters[static_cast<unsigned char>(bytes[0]) - 0x80]};
}

CodePageReader make_reader() {
  CPINFO information;
  if (!GetCPInfo(CP_ACP, &information)) return nullptr;
  longest_character = information.MaxCharSize;
  if (longest_character > 1) return read_with_system;
  for (int byte = 0x80; byte <= 0xff; ++byte) {
    const char narrow = static_cast<char>(byte);
    single_byte_characters[byte - 0x80] = read_with_system({&narrow, 1}).code_point;
  }
  return read_single_byte;
}

}  // namespace

// Made once, when the options first ask for it.
CodePageReader system_code_page() {
  static const CodePageReader reader = make_reader();
  return reader;
}
