#pragma once

#include <string>
#include <vector>

// The program's arguments, its name first, as the user typed them, in
// UTF-8 where the system keeps them as Unicode text. The platform's own
// file: program_arguments-posix.cc (the argument vector as it is),
// program_arguments-win32.cc (the Unicode command line: the ANSI vector
// the C runtime made is Windows' "best fit" of it, in which a fullwidth
// "１２" reads as "12").
std::vector<std::string> program_arguments(int argument_count, char** arguments);
