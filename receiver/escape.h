#pragma once

#include <optional>
#include <string>
#include <string_view>

// How bytes are shown as text.
//   Ascii: printable ASCII stays, a backslash doubles, \t \r \n are named,
//          every other byte is \xHH.
//   Utf8:  the same, but for valid UTF-8 beyond ASCII, which stays as it is,
//          except for what could drive a terminal or turn text around (C1
//          controls, bidirectional controls, line and paragraph separators),
//          whose bytes are \xHH like those of invalid sequences.
//   Latin1, Cp1252, Ansi: the bytes beyond ASCII read in a single-byte code
//          page (ISO 8859-1, Windows-1252, or the system's ANSI code page
//          where it is a single-byte one) and shown in UTF-8; a byte the code
//          page does not define, or whose character could drive a terminal,
//          keeps its \xHH.
// Either way the text holds no byte that can drive a terminal.
enum class TextMode { Ascii, Utf8, Latin1, Cp1252, Ansi };

// The characters of bytes 0x80 to 0xFF in a single-byte code page, 0 where
// it defines none.
using CodePage = char32_t[128];

// The code page of `mode`, or nullptr for Ascii and Utf8, and for Ansi where
// the system's ANSI code page is not a single-byte one (system_code_page).
const CodePage* code_page_of(TextMode mode);

// The system's ANSI code page, where it is a single-byte one; nullptr
// elsewhere. The platform's own file: system_code_page-win32.cc (asked of
// MultiByteToWideChar, once), system_code_page-posix.cc (none: POSIX
// systems keep text in the locale's encoding, not in an ANSI code page).
const CodePage* system_code_page();

// The bytes as text to show, in `mode` as above.
std::string escape_bytes(std::string_view bytes, TextMode mode = TextMode::Ascii);
// The same, appended to `out`.
void append_escaped_bytes(std::string& out, std::string_view bytes, TextMode mode);

// The bytes as a notification shows them: as escape_bytes does, but for
// line breaks (LF, and CR LF), which break the line there, and tabs, which
// are four spaces; both platforms' notifications show the same.
std::string notice_text(std::string_view bytes, TextMode mode);

// escape_bytes' text cut to at most `most` bytes (no fewer than the mark's
// three), never inside a character or an escape, and ending in kCutMark
// where it was cut: each part of shown text reads alone.
std::string cut_shown_text(std::string_view shown, std::size_t most);
inline constexpr char kCutMark[] = "\xe2\x80\xa6";  // "…", in UTF-8

// The bytes back from escape_bytes' text; nothing for text it cannot make.
std::optional<std::string> unescape_bytes(std::string_view text);

// A JSON string literal, quotes included, of the bytes read as UTF-8: each
// character as itself, or every one outside printable ASCII as a \uXXXX
// escape, so that the line is ASCII; U+FFFD for each part that is not
// valid UTF-8, as Unicode recommends (so "\xe9" is "\ufffd"). In a code
// page's mode, the bytes are read in that code page instead, U+FFFD for a
// byte it does not define.
std::string json_string(std::string_view bytes, TextMode mode = TextMode::Utf8);

// The bytes in base64 (RFC 4648), padded with "=", in one line.
std::string base64(std::string_view bytes);
