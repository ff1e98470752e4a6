/*
 * Copies the arguments into strings, the program's name at index 0 included.
 */
#include "program_arguments.h"

std::vector<std::string> program_arguments(int argument_count, char** arguments) {
  return {arguments, arguments + argument_count};
}
