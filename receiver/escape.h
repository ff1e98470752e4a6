#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// How bytes are shown as text.
//   Ascii: printable ASCII stays, a backslash doubles, \t \r \n are named,
//          every other byte is \xHH.
//   Utf8:  the same, but for valid UTF-8 beyond ASCII, which stays as it is,
//          except for what could drive a terminal or turn text around (C1
//          controls, bidirectional controls, line and paragraph separators)
//          and the invisible format characters that could hide text (zero
//          width spaces and joiners, the soft hyphen, the byte order mark,
//          tag characters, interlinear annotation), whose bytes are \xHH
//          like those of invalid sequences.
//   Latin1, Cp1252, Ansi: the bytes beyond ASCII read in a code page (ISO
//          8859-1, Windows-1252, or the system's ANSI code page, where a
//          character may take more than one byte, as in Japanese) and shown
//          in UTF-8; a byte that begins no character of the code page, or
//          one whose character could drive a terminal or hide text, keeps
//          its \xHH.
// Either way the text holds no byte that can drive a terminal.
enum class TextMode { Ascii, Utf8, Latin1, Cp1252, Ansi };

// A character at the front of some bytes, as a code page reads it: the bytes
// it takes and its code point; code point 0 where the first byte begins no
// character of the code page, which then takes that byte alone.
struct CodePageCharacter {
  std::size_t length;
  char32_t code_point;
};

// Reads the character at the front of `bytes`, whose first byte is beyond
// ASCII.
using CodePageReader = CodePageCharacter (*)(std::string_view bytes);

// The reader of `mode`'s code page, or nullptr for Ascii and Utf8, and for
// Ansi where the system has no ANSI code page (system_code_page).
CodePageReader code_page_of(TextMode mode);

// The reader of the system's ANSI code page; nullptr where there is none.
// The platform's own file: system_code_page-win32.cc (MultiByteToWideChar's
// reading), system_code_page-posix.cc (none: POSIX systems keep text in the
// locale's encoding, not in an ANSI code page).
CodePageReader system_code_page();

// The bytes as text to show, in `mode` as above.
std::string escape_bytes(std::string_view bytes, TextMode mode = TextMode::Ascii);
// The same, appended to `out`.
void append_escaped_bytes(std::string& out, std::string_view bytes, TextMode mode);

// The bytes as a notification shows them: as escape_bytes does, but for
// line breaks (LF, and CR LF), which break the line there, and tabs, which
// are four spaces; both platforms' notifications show the same.
std::string notice_text(std::string_view bytes, TextMode mode);
// The same, appended to `out`.
void append_notice_text(std::string& out, std::string_view bytes, TextMode mode);

// escape_bytes' text cut to at most `most` bytes (no fewer than the mark's
// three), never inside a character or an escape, and ending in kCutMark
// where it was cut: each part of shown text reads alone.
std::string cut_shown_text(std::string_view shown, std::size_t most);
// How many bytes of escape_bytes' text a cut to at most `most` bytes, the
// mark not counted, keeps: the most that end between two of its characters
// or escapes.
std::size_t shown_beginning(std::string_view shown, std::size_t most);
inline constexpr char kCutMark[] = "\xe2\x80\xa6";  // "…", in UTF-8

// The bytes back from escape_bytes' text; nothing for text it cannot make.
std::optional<std::string> unescape_bytes(std::string_view text);

// A JSON string literal, quotes included, of the bytes read as UTF-8: each
// character as itself, or every one outside printable ASCII as a \uXXXX
// escape, so that the line is ASCII; U+FFFD for each part that is not
// valid UTF-8, as Unicode recommends (so "\xe9" is "\ufffd"). In a code
// page's mode, the bytes are read in that code page instead, U+FFFD for each
// byte that begins no character of it.
std::string json_string(std::string_view bytes, TextMode mode = TextMode::Utf8);
// The same, appended to `out`, each run of bytes that stand as themselves
// at once.
void append_json_string(std::string& out, std::string_view bytes, TextMode mode);

// The bytes in base64 (RFC 4648), padded with "=", in one line.
std::string base64(std::string_view bytes);
// The same, appended to `out`, which grows once.
void append_base64(std::string& out, std::string_view bytes);
