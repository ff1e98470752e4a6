/*
 * Checks both sources of a failure's text: the fallback with the number, and the system.
 */
#include "failure_text.h"

#include <gtest/gtest.h>

#include <string>

#include "windows_api.h"

namespace {

TEST(FailureText, NamesTheNumberWhereTheSystemHasNoText) {
  EXPECT_EQ(std::string(failure_text(0x7ffffff0u).c_str()), "Error 2147483632");
}

TEST(FailureText, GivesTheSystemTextForAKnownNumber) {
  std::string text = failure_text(static_cast<FailureCode>(WSAECONNREFUSED)).c_str();
  EXPECT_FALSE(text.empty());
  // The system's wording varies, so only the fallback's prefix is ruled out.
  EXPECT_EQ(text.find("Error "), std::string::npos) << text;
}

}  // namespace
