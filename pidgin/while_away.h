#pragma once

#include <purple.h>

#include <string>

#include "translation.h"

// "While I am away or busy": whether the texts that come get their popups,
// by the user's status (libpurple's saved status, which Pidgin's status
// box sets) and the choice of that preference. A text kept quietly goes to
// the received texts alone (received_texts.h); once the user is back, one
// notice says how many came (showing.h).

struct WhileAwayChoice {
  const char* value;  // the preference's
  const char* label;  // the Configure frame's
};

// The choices, the default first: quiet for Do not disturb, popups while
// merely away.
inline constexpr WhileAwayChoice kWhileAwayChoices[] = {
    {"quiet-when-busy", N_("Quiet when busy")},
    {"popups", N_("Popups")},
    {"quiet", N_("Quiet")},
};

// Whether a text that comes in `status` is kept quietly, by `choice` (one
// of the values above; one that is none of them reads as the default).
bool keeps_quiet(PurpleStatusPrimitive status, const std::string& choice);
