#include "player/play_mode.h"

#include <atomic>
#include <ctime>
#include <mutex>

#include "platform/base/msvc_rand.h"

namespace vireola::player {
namespace {

std::atomic<RandomSource> g_source{nullptr};

int DefaultRandom() {
    static std::once_flag seeded;
    std::call_once(seeded, [] { MsvcSrand(static_cast<unsigned>(std::time(nullptr))); });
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
            return n_ > 0 ? (i_ + n_ - 1) % n_ : -1;
        case PLAYLIST_MODE_RAND:
            return n_ > 0 ? Random() : -1;
    }
    return -1;
}

LONG CPlayMode::Next(LONG bAuto) const {
    if (n_ <= 0)
        return -1;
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
