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

// The same text as one line, for a message that goes on after it: without
// the line end and the blanks Windows' texts end in ("...refused. \r\n").
std::string failure_text_line(FailureCode code);
std::string without_line_end(std::string text);

// What stands for the system's text where it has none for `code`: "Error
// 10040".
std::string unknown_failure_text(FailureCode code);

// The system's text for `code` in UTF-8, for a console that is given
// characters (platform.h, standard_error_is_console): on Windows made from
// its Unicode text (FormatMessageW), since failure_text's bytes are in the
// ANSI code page, which a console shows as its own OEM one ("Connexion
// refus\u00dae."). Elsewhere failure_text's. Each platform has its own, in
// its platform file.
std::string console_failure_text(FailureCode code);
