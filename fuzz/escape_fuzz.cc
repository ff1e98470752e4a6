// Any bytes, escaped in either mode, hold no byte that can drive a terminal
// and unescape to the same bytes; the JSON form holds no control byte.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "escape.h"

namespace {

bool only_printable_ascii(const std::string& text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) return false;
  }
  return true;
}

// Valid UTF-8 with no C0, DEL or C1 control, read by a second, plainer
// decoder: the lead byte's length, then the code point's range.
bool only_shown_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80       ? 1
                         : lead >> 5 == 6  ? 2
                         : lead >> 4 == 14 ? 3
                         : lead >> 3 == 30 ? 4
                                           : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t code_point = length == 1 ? lead : lead & (0xff >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if (next >> 6 != 2) return false;
      code_point = code_point << 6 | (next & 0x3f);
    }
    static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kLeast[length] || code_point > 0x10ffff) return false;
    if (code_point >= 0xd800 && code_point <= 0xdfff) return false;
    if (code_point < 0x20 || (code_point >= 0x7f && code_point <= 0x9f)) return false;
    if (code_point == 0x202e || code_point == 0x2067 || code_point == 0x200b) return false;
    if (code_point >= 0xe0000 && code_point <= 0xe007f) return false;  // tags
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string shown = escape_bytes(bytes);
  if (!only_printable_ascii(shown)) std::abort();
  if (unescape_bytes(shown) != bytes) std::abort();
  std::string shown_utf8 = escape_bytes(bytes, TextMode::Utf8);
  if (!only_shown_utf8(shown_utf8)) std::abort();
  if (unescape_bytes(shown_utf8) != bytes) std::abort();
  if (!only_printable_ascii(json_string(bytes))) std::abort();
  if (base64(bytes).size() != (size + 2) / 3 * 4) std::abort();
  // Text from anywhere: refused, or bytes that show as printable text again.
  if (auto back = unescape_bytes(bytes)) {
    if (!only_printable_ascii(escape_bytes(*back))) std::abort();
  }
  return 0;
}
