// The frame loop of the MPEG audio decoder over libmpg123. Frames are found and confirmed here
// (so junk and the middle of a frame after a seek are skipped the same way every time) and each
// whole frame is handed to libmpg123, which keeps the state carried between frames (the layer III
// bit reservoir, the synthesis history).
//
// The core cannot be guarded against processor faults the way a structured-exception guard
// would; it relies on libmpg123's own checks of damaged frames.
#pragma once

#include <memory>

#include "playback/codecs/mpeg_frame.h"

struct mpg123_handle_struct;

enum MpegDecodeStatus : int {
    kMpegGoOn = 0,
    kMpegNeedInput = 1,
    kMpegFrameError = -1,
};

class CMpegDecoderCore {
public:
    ~CMpegDecoderCore();

    // A core producing interleaved 64-bit float samples in `channels` channels (1 or 2; streams
    // with the other count are mixed down or doubled). Null when libmpg123 cannot be set up.
    static std::unique_ptr<CMpegDecoderCore> Create(DWORD channels);

    // Forgets the current header and what is carried from one frame to the next. The next frame is
    // decoded only once the header after it confirms it: after a seek the bytes met first can form
    // a header by chance.
    void Reset();

    // Decodes whole frames from `data` into `out` (room in bytes) and tells how many input bytes
    // were consumed and output bytes produced. A frame is decoded only when 8 bytes follow it. The
    // first confirmed frame fixes the stream's version, layer, sample rate and channel count; a
    // header of another kind is passed over as junk.
    // Returns kMpegGoOn when output was produced or the room is full, kMpegNeedInput when more
    // input is needed, or a negative status when the last frame was damaged.
    int DecodeFrames(const BYTE* data, DWORD size, BYTE* out, DWORD room, DWORD* consumed, DWORD* produced);

    DWORD GetChannels() const { return m_channels; }

private:
    CMpegDecoderCore() = default;
    bool Open();
    int DecodeFrame(const BYTE* frame, DWORD size, BYTE* out, DWORD maxSamples, DWORD* samples);

    mpg123_handle_struct* m_handle = nullptr;
    DWORD m_channels = 0;
    bool m_headerKnown = false;
    bool m_confirm = true;
    MpegFrameInfo m_frame{};
    bool m_hasReference = false;
    MpegFrameInfo m_reference{};
};
