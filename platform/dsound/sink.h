// Where a playing buffer's sound goes: the output side of the DirectSound layer.
#pragma once

#include <memory>
#include <string>

#include "platform/base/mmreg.h"

namespace vireola::dsound {

class Sink {
public:
    virtual ~Sink() = default;
    // True when Write blocks until the device has room, so the caller needs no clock of its own.
    virtual bool SelfPaced() const = 0;
    // Takes bytes in the buffer's format (whole frames), volume and pan already applied.
    virtual void Write(const BYTE* data, size_t bytes) = 0;
    // Bytes handed to the device that it has not played yet.
    virtual size_t LatencyBytes() { return 0; }
};

// Opens the sink named by spec ("alsa", "null", "wav:PATH") for a format. Never fails: a sink that
// cannot open falls back to the null sink, saying so once on standard error.
std::unique_ptr<Sink> OpenSink(const std::string& spec, const WAVEFORMATEX& format);

}  // namespace vireola::dsound
