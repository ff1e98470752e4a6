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
// Either way the text holds no byte that can drive a terminal.
enum class TextMode { Ascii, Utf8 };

// The bytes as text to show, in `mode` as above.
std::string escape_bytes(std::string_view bytes, TextMode mode = TextMode::Ascii);
// The same, appended to `out`.
void append_escaped_bytes(std::string& out, std::string_view bytes, TextMode mode);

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
// valid UTF-8, as Unicode recommends (so "\xe9" is "\ufffd").
std::string json_string(std::string_view bytes);

// The bytes in base64 (RFC 4648), padded with "=", in one line.
std::string base64(std::string_view bytes);
