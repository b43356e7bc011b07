/*
 * Turns a run of MPEG audio bytes into interleaved doubles in three stages: find a header, let the
 * header behind the frame confirm it, decode the frame. DecodeFrames does the first two on the
 * caller's buffer. Its progress survives between calls in m_headerKnown, m_frame and m_confirm, so
 * the caller must pass the unconsumed bytes again at the start of the next buffer. DecodeFrame
 * feeds one frame to libmpg123 and widens its floats; when bytes of the frame are left over, it
 * calls Reset, and the next header has to be confirmed again.
 */
#include "playback/codecs/mpeg_decoder_core.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

std::once_flag g_libraryInit;

// Reads 4 bytes at p, which the caller must have; DecodeFrames has at least 8 there before each
// call.
bool HeaderAt(const BYTE* p, MpegFrameInfo* info) {
    DWORD header = 0;
    return IsMpegAudioHeader(p, &header) && ParseMpegFrameHeader(header, info);
}

// Bit rate and channel mode are not compared, so a VBR stream, or one switching between stereo and
// joint stereo, stays one kind.
bool SameKind(const MpegFrameInfo& a, const MpegFrameInfo& b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate &&
           a.channels == b.channels;
}

}  // namespace

CMpegDecoderCore::~CMpegDecoderCore() {
    if (m_handle) {
        mpg123_delete(m_handle);
    }
}

std::unique_ptr<CMpegDecoderCore> CMpegDecoderCore::Create(DWORD channels) {
    if (channels != 1 && channels != 2) {
        return nullptr;
    }
    // Shared by all cores: the library is initialised once even when several threads create
    // decoders.
    std::call_once(g_libraryInit, [] { mpg123_init(); });
    std::unique_ptr<CMpegDecoderCore> core(new (std::nothrow) CMpegDecoderCore);
    if (!core) {
        return nullptr;
    }
    core->m_channels = channels;
    if (!core->Open()) {
        return nullptr;
    }
    return core;
}

bool CMpegDecoderCore::Open() {
    int error = MPG123_OK;
    m_handle = mpg123_new(nullptr, &error);
    if (!m_handle) {
        return false;
    }
    // Whole frames are fed one at a time, so libmpg123 need not look ahead to confirm a header;
    // the info frame is decoded as the silent frame it is, and no encoder delay is cut, so every
    // frame gives its full count of samples.
    const long flags = MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_IGNORE_INFOFRAME | MPG123_SKIP_ID3V2 |
                       (m_channels == 2 ? MPG123_FORCE_STEREO : MPG123_MONO_MIX);
    if (mpg123_param(m_handle, MPG123_FLAGS, flags, 0) != MPG123_OK ||
        mpg123_format_none(m_handle) != MPG123_OK) {
        return false;
    }
    // mpg123_format_none has cleared the accepted formats. Allowing just 32-bit float at each rate
    // is what lets DecodeFrame read the output as floats.
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    const int channelBits = m_channels == 2 ? MPG123_STEREO : MPG123_MONO;
    for (size_t i = 0; i < count; ++i) {
        if (mpg123_format(m_handle, rates[i], channelBits, MPG123_ENC_FLOAT_32) != MPG123_OK) {
            return false;
        }
    }
    return mpg123_open_feed(m_handle) == MPG123_OK;
}

// m_reference stays, so after a seek only frames of the kind confirmed first are accepted.
void CMpegDecoderCore::Reset() {
    m_headerKnown = false;
    m_confirm = true;
    // Reopening the feed drops buffered bytes, the bit reservoir and the synthesis history.
    mpg123_close(m_handle);
    mpg123_open_feed(m_handle);
}

int CMpegDecoderCore::DecodeFrame(const BYTE* frame, DWORD size, BYTE* out, DWORD maxSamples,
                                  DWORD* samples) {
    *samples = 0;
    if (mpg123_feed(m_handle, frame, size) != MPG123_OK) {
        Reset();
        return kMpegFrameError;
    }
    off_t number = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    int ret;
    // libmpg123 announces a new format before it hands out samples; asking again gets the audio of
    // the same frame.
    do {
        ret = mpg123_decode_frame(m_handle, &number, &audio, &bytes);
    } while (ret == MPG123_NEW_FORMAT);

    long fill = 0;
    double unused = 0;
    if (mpg123_getstate(m_handle, MPG123_BUFFERFILL, &fill, &unused) != MPG123_OK || fill != 0) {
        // libmpg123 read the bytes differently from us (a damaged frame); start it afresh so the
        // next frame is not mixed with what it kept.
        Reset();
        m_headerKnown = false;
        return kMpegFrameError;
    }
    // MPG123_NEED_MORE with nothing left in the buffer means the frame was taken in but gave no
    // audio: it counts as consumed, and *samples stays 0.
    if (ret != MPG123_OK) {
        return ret == MPG123_NEED_MORE ? kMpegGoOn : kMpegFrameError;
    }
    // Counts samples over all channels: a stereo frame of 1152 gives 2304 floats, 9216 bytes.
    const size_t count = std::min<size_t>(bytes / sizeof(float), maxSamples);
    for (size_t i = 0; i < count; ++i) {
        float sample;
        std::memcpy(&sample, audio + i * sizeof(float), sizeof(float));
        const double wide = sample;
        // The caller's buffer need not be aligned for doubles.
        std::memcpy(out + i * sizeof(double), &wide, sizeof(double));
    }
    *samples = static_cast<DWORD>(count);
    return kMpegGoOn;
}

int CMpegDecoderCore::DecodeFrames(const BYTE* data, DWORD size, BYTE* out, DWORD room, DWORD* consumed,
                                   DWORD* produced) {
    *consumed = 0;
    *produced = 0;
    int status = kMpegGoOn;
    if (size < 8) {
        return kMpegNeedInput;
    }
    const BYTE* p = data;
    DWORD r = size;
    // Junk breaks the chain of frames, so the next header found must be confirmed afresh.
    auto skipByte = [&] {
        ++p;
        --r;
        ++*consumed;
        m_headerKnown = false;
        m_confirm = true;
    };
    while (true) {
        if (!m_headerKnown) {
            if (!HeaderAt(p, &m_frame) || (m_hasReference && !SameKind(m_frame, m_reference))) {
                skipByte();
                if (r > 8) {
                    continue;
                }
                break;
            }
            m_headerKnown = true;
        }
        if (m_confirm) {
            // A 417-byte frame (128 kbit/s at 44100 Hz) needs 425 bytes here. m_headerKnown stays
            // set, so the next call takes up the same frame without parsing it again.
            if (r < m_frame.frameSize + 8) {
                status = kMpegNeedInput;
                break;
            }
            MpegFrameInfo next;
            if (!HeaderAt(p + m_frame.frameSize, &next) || !SameKind(next, m_frame)) {
                skipByte();
                if (r > 8) {
                    continue;
                }
                break;
            }
            m_confirm = false;
            if (!m_hasReference) {
                m_reference = m_frame;
                m_hasReference = true;
            }
        }
        if (r < m_frame.frameSize + 8) {
            status = kMpegNeedInput;
            break;
        }
        const DWORD frameBytes = m_channels * m_frame.samplesPerFrame * sizeof(double);
        // Checked before anything is fed, because decoding moves libmpg123's carried state on and
        // the frame could not simply be repeated. A stereo frame of 1152 samples needs 2 * 1152 *
        // 8 = 18432 bytes.
        if (room - *produced < frameBytes) {
            break;
        }
        DWORD samples = 0;
        const DWORD frameSize = m_frame.frameSize;
        // m_frame describes this frame only. m_confirm stays false, so the next frame needs just a
        // header of the reference's kind, unless DecodeFrame resets.
        m_headerKnown = false;
        status = DecodeFrame(p, frameSize, out + *produced, frameBytes / sizeof(double), &samples);
        // A damaged frame is stepped over whole as well, and the loop goes on behind it.
        p += frameSize;
        r -= frameSize;
        *consumed += frameSize;
        if (status >= 0) {
            *produced += samples * sizeof(double);
        }
        if (r <= 8) {
            break;
        }
    }
    // Output already made outranks a later lack of input or a damaged frame, so the caller takes
    // its samples first.
    if (*produced > 0) {
        status = kMpegGoOn;
    }
    return status;
}
