/*
 * Picks the neighbouring index for each play mode and supplies the random numbers behind the
 * shuffle mode. Draw takes the installed source if there is one, otherwise the C run-time
 * generator, which DefaultRandom seeds per thread. The source, the seed clock and the seed
 * generation are atomics, as several threads may draw while a setter runs.
 */
#include "player/play_mode.h"

#include <atomic>
#include <ctime>

#include "platform/base/msvc_rand.h"

namespace vireola::player {
namespace {

std::atomic<RandomSource> g_source{nullptr};
std::atomic<SeedClock> g_seedClock{nullptr};
// Raised by each new seed clock; a thread whose seed is older seeds again.
std::atomic<unsigned> g_seedGeneration{1};

int DefaultRandom() {
    // Starts at 0 while the generation starts at 1, so a thread's first draw seeds.
    thread_local unsigned seeded = 0;
    const unsigned generation = g_seedGeneration.load();
    if (seeded != generation) {
        SeedClock clock = g_seedClock.load();
        MsvcSrand(static_cast<unsigned>(clock ? clock() : std::time(nullptr)));
        seeded = generation;
    }
    return MsvcRand();
}

int Draw() {
    RandomSource source = g_source.load();
    return source ? source() : DefaultRandom();
}

}  // namespace

void SetRandomSource(RandomSource source) {
    g_source.store(source);
}

void SetRandomSeedClock(SeedClock clock) {
    // The clock is stored before the generation goes up, so a thread that sees the new generation
    // also reads the new clock.
    g_seedClock.store(clock);
    ++g_seedGeneration;
}

// Scales a draw to the list: with 10 songs, 16384 / 32767 * 10 gives index 5. The current index is
// drawn again, except in a list of one, where the loop could not end.
LONG CPlayMode::Random() const {
    LONG candidate;
    do {
        candidate = static_cast<LONG>(static_cast<double>(Draw()) / kMsvcRandMax * n_);
    } while (candidate == i_ && n_ > 1);
    // Reduced only after the comparison, so r = 32767 may give 0 even when i is 0.
    if (n_ != 0 && candidate >= n_)
        candidate %= n_;
    return candidate;
}

LONG CPlayMode::Prev() const {
    switch (mode_) {
        case PLAYLIST_MODE_SINGLE:
        case PLAYLIST_MODE_SINGLECIRCLE:
        case PLAYLIST_MODE_NEXT:
            return i_ > 0 ? i_ - 1 : i_;
        case PLAYLIST_MODE_CIRCLE:
            // Adding n_ keeps the dividend from going negative: index 0 of 5 gives (0 + 5 - 1) % 5
            // = 4.
            return n_ > 0 ? (i_ + n_ - 1) % n_ : -1;
        case PLAYLIST_MODE_RAND:
            return n_ > 0 ? Random() : -1;
    }
    return -1;
}

LONG CPlayMode::Next(LONG bAuto) const {
    if (n_ <= 0)
        return -1;
    // Exactly 1 means the song ended by itself; other values count as a user's step.
    bool automatic = bAuto == 1;
    switch (mode_) {
        case PLAYLIST_MODE_SINGLE:
            if (automatic)
                return -1;
            return i_ + 1 < n_ ? i_ + 1 : i_;
        case PLAYLIST_MODE_SINGLECIRCLE:
            if (automatic)
                return i_;
            return i_ + 1 < n_ ? i_ + 1 : i_;
        case PLAYLIST_MODE_NEXT:
            if (automatic)
                return i_ + 1 < n_ ? i_ + 1 : -1;
            return i_ + 1 < n_ ? i_ + 1 : i_;
        case PLAYLIST_MODE_CIRCLE:
            return (i_ + 1) % n_;
        case PLAYLIST_MODE_RAND:
            return Random();
    }
    return -1;
}

}  // namespace vireola::player
