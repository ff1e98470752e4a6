/*
 * Turns an error number into the system's message, or into one naming the number where there is
 * none.
 */
#include "failure_text.h"

#include "windows_api.h"

FailureText::FailureText(FailureCode code) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores the address of its own buffer in
  // system_text_, hence the cast.
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<char*>(&system_text_), 0, nullptr);
  if (length == 0) {
    if (system_text_ != nullptr) LocalFree(system_text_);
    system_text_ = nullptr;
    fallback_ = unknown_failure_text(code);
  }
}

FailureText::~FailureText() {
  if (system_text_ != nullptr) LocalFree(system_text_);
}

const char* FailureText::c_str() const {
  return system_text_ != nullptr ? system_text_ : fallback_.c_str();
}

std::string unknown_failure_text(FailureCode code) { return "Error " + std::to_string(code); }

std::string failure_text_line(FailureCode code) {
  // The temporary FailureText lives until the whole expression ends, so its text is copied into
  // the parameter before LocalFree releases it.
  return without_line_end(failure_text(code).c_str());
}

std::string without_line_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}
