// Records and enumerations of the Playback library shared with its callers.
#pragma once

#include "platform/base/wintypes.h"

// The equaliser setting passed from the player to the sound core: ten band gains in decibels,
// lowest band first, and a pre-amplifier in decibels added to every band.
typedef struct tagEQ_DATA {
    LONG nEqfactor[10];
    LONG nPreamp;
} EQ_DATA;
static_assert(sizeof(EQ_DATA) == 44);
