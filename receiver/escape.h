#pragma once

#include <optional>
#include <string>
#include <string_view>

// Shows bytes as text that cannot drive a terminal: printable ASCII stays,
// a backslash doubles, \t \r \n are named, every other byte is \xHH.
std::string escape_bytes(std::string_view bytes);

// The bytes back from escape_bytes' text; nothing for text it cannot make.
std::optional<std::string> unescape_bytes(std::string_view text);

// A JSON string literal, quotes included, holding each byte as the code
// point of the same number (so 0xE9 is "\u00e9").
std::string json_string(std::string_view bytes);

std::string base64(std::string_view bytes);
