#include "escape.h"
#include "windows_api.h"

namespace {

// Each byte 0x80 to 0xFF as the system's ANSI code page reads it; 0 where
// it defines none (MultiByteToWideChar refuses it) or where a byte's
// character lies beyond one UTF-16 unit.
bool read_system_code_page(CodePage& page) {
  CPINFO information;
  if (!GetCPInfo(CP_ACP, &information) || information.MaxCharSize != 1) return false;
  for (int byte = 0x80; byte <= 0xff; ++byte) {
    char narrow = static_cast<char>(byte);
    wchar_t wide = 0;
    int made = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &narrow, 1, &wide, 1);
    page[byte - 0x80] = made == 1 ? static_cast<char32_t>(wide) : 0;
  }
  return true;
}

}  // namespace

// Asked once; nullptr where the ANSI code page takes more than a byte a
// character (Japanese, Chinese, Korean systems), which this mode does not read.
const CodePage* system_code_page() {
  static CodePage page;
  static const bool single_byte = read_system_code_page(page);
  return single_byte ? &page : nullptr;
}
