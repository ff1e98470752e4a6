#include "escape.h"

// Text on POSIX systems is in the locale's encoding, not in an ANSI code
// page: --text ansi is Windows'.
CodePageReader system_code_page() { return nullptr; }
