// The rule that picks the previous or next song of a list for each play mode.
#pragma once

#include <ctime>

#include "interfaces/player.h"

namespace vireola::player {

// The random source of PLAYLIST_MODE_RAND: 0 to 32767 like the Windows C run time. The default is
// MsvcRand, whose state is per thread: each thread that draws seeds it with the time in seconds at
// its first draw (the timer thread and the callers' threads draw too). Tests install their own
// source; null restores the default.
using RandomSource = int (*)();
void SetRandomSource(RandomSource source);

// The clock that seeds the default source (null: the time in seconds). Setting it makes every
// thread seed again at its next draw.
using SeedClock = std::time_t (*)();
void SetRandomSeedClock(SeedClock clock);

class CPlayMode {
public:
    CPlayMode(LONG index, LONG count, PlayMode mode) : i_(index), n_(count), mode_(mode) {}
    // Each gives an index or -1 (none).
    LONG Prev() const;
    LONG Next(LONG bAuto) const;

private:
    LONG Random() const;

    LONG i_;
    LONG n_;
    PlayMode mode_;
};

}  // namespace vireola::player
