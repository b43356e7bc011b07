// Where a playing buffer's sound goes: the output side of the DirectSound layer.
#pragma once

#include <memory>
#include <string>

#include "platform/base/mmreg.h"

namespace vireola::dsound {

class Sink {
public:
    enum class Result {
        Done,         // the device took the bytes
        Interrupted,  // Interrupt ended the wait for room; the rest was dropped
        Gone,         // the device failed for good; the rest was dropped
    };
    virtual ~Sink() = default;
    // True when Write waits until the device has room, so the caller needs no clock of its own.
    virtual bool SelfPaced() const = 0;
    // Bytes the device takes at a time (its period), for a self-paced sink.
    virtual size_t PeriodBytes() const { return 0; }
    // True when the sound is thrown away, so nobody needs to prepare it.
    virtual bool Discards() const { return false; }
    // Takes bytes in the buffer's format (whole frames), volume and pan already applied. A
    // self-paced sink sleeps until the device has room (a stalled device: until Interrupt).
    virtual Result Write(const BYTE* data, size_t bytes) = 0;
    // Ends a wait of Write, now or, when none runs, the next one; any thread may call it.
    virtual void Interrupt() {}
    // Bytes handed to the device that it has not played yet.
    virtual size_t LatencyBytes() { return 0; }
};

// Opens the sink named by spec ("alsa", "null", "wav:PATH") for a format. Never fails: a sink that
// cannot open falls back to the null sink, saying so once on standard error.
std::unique_ptr<Sink> OpenSink(const std::string& spec, const WAVEFORMATEX& format);

}  // namespace vireola::dsound
