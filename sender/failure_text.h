#pragma once

#include <string>

#include "failure_code.h"

// The system's message text for a failure number, used unchanged. The system
// allocates it; it is released with LocalFree when this object goes. Where
// the system has no text for the number, the text names the number instead:
// "Error 10040".
class FailureText {
 public:
  explicit FailureText(FailureCode code);
  ~FailureText();
  FailureText(const FailureText&) = delete;
  FailureText& operator=(const FailureText&) = delete;

  const char* c_str() const;

 private:
  char* system_text_ = nullptr;
  std::string fallback_;
};

inline FailureText failure_text(FailureCode code) { return FailureText(code); }
