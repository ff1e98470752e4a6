#pragma once

// The test helpers' way of saying what happened: one JSON object of string
// fields a line on standard output, flushed at once, which the Python tests
// read as it comes.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "escape.h"

// Writes {"name":"value",...} and a line feed, in the order given.
inline void report(const std::vector<std::pair<const char*, std::string>>& fields) {
  std::string line = "{";
  for (const auto& [name, value] : fields) {
    if (line.size() > 1) line += ",";
    line += std::string("\"") + name + "\":" + json_string(value);
  }
  line += "}\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}
