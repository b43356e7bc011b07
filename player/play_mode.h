// The rule that picks the previous or next song of a list for each play mode.
#pragma once

#include "interfaces/player.h"

namespace vireola::player {

// The random source of PLAYLIST_MODE_RAND: 0 to 32767 like the Windows C run time. The default is
// MsvcRand seeded once per process with the time in seconds. Tests install their own; null restores
// the default.
using RandomSource = int (*)();
void SetRandomSource(RandomSource source);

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
