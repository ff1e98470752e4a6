// Any bytes, escaped, hold no byte that can drive a terminal, and unescape
// to the same bytes; the JSON form holds no control byte either.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string shown = escape_bytes(bytes);
  if (!only_printable_ascii(shown)) std::abort();
  if (unescape_bytes(shown) != bytes) std::abort();
  if (!only_printable_ascii(json_string(bytes))) std::abort();
  if (base64(bytes).size() != (size + 2) / 3 * 4) std::abort();
  // Text from anywhere: refused, or bytes that show as printable text again.
  if (auto back = unescape_bytes(bytes)) {
    if (!only_printable_ascii(escape_bytes(*back))) std::abort();
  }
  return 0;
}
