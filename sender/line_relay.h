#pragma once

#include <string_view>

#include "outlet.h"

// Sends every line of standard input as one message, the prefix in front,
// until the end of input or until the outlet has ended. A read error is
// kept in the outlet as its failure.
void relay_standard_input(std::string_view prefix, Outlet& outlet);
