// Controls of the DirectSound layer for tests and tools. Not part of the Windows interface.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dsound/dsound.h"
#include "platform/dsound/sink.h"

namespace vireola::dsound {

enum class Pace {
    Realtime,  // the backend consumes at the format's rate
    Fast,      // the backend consumes whatever was written as soon as it is written (benchmarks)
    Manual,    // nothing is consumed until test::Advance
};

// Chooses the backend for buffers that start playing from now on: "alsa", "null" or "wav:PATH".
// Unknown names fall back to "null". The initial choice comes from VIREOLA_AUDIO and
// VIREOLA_AUDIO_PACE (realtime|fast).
void SetBackend(const std::string& spec, Pace pace = Pace::Realtime);

namespace test {
// Consumes `ms` milliseconds of sound from every playing buffer (only with Pace::Manual).
void Advance(DWORD ms);
// Marks a buffer as lost: Lock and Play fail with DSERR_BUFFERLOST and GetStatus reports
// DSBSTATUS_BUFFERLOST until Restore.
void LoseBuffer(IDirectSoundBuffer* buffer);
// Number of bytes the backend has consumed as silence because nothing had been written there.
ULONGLONG UnderrunBytes(IDirectSoundBuffer* buffer);
// The same, summed over every buffer of the process since it started.
ULONGLONG TotalUnderrunBytes();
// Makes the sinks of buffers that start playing from now on (with Pace::Realtime), in place of the
// backend's; an empty function restores the backend's.
void SetSinkFactory(std::function<std::unique_ptr<Sink>(const WAVEFORMATEX&)> factory);
}  // namespace test

}  // namespace vireola::dsound
