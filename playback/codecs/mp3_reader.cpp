#include "playback/codecs/mp3_reader.h"

#include <algorithm>
#include <new>
#include <string>

#include "playback/format_helpers.h"

namespace {

constexpr ULONGLONG kTableScanMaxSize = 16 * 1024 * 1024;
// 640 kbit/s, the highest rate of any MPEG audio stream (free format included).
constexpr ULONGLONG kMaxBytesPerSec = 640000 / 8;
// Bytes read at a time while walking frames; far more than the largest frame and its successor's
// header, so each read confirms at least one frame.
constexpr ULONG kWalkWindow = 65536;
// Header, CRC and the largest side information: what a frame holds besides its main data.
constexpr ULONGLONG kFrameOverhead = 4 + 2 + 32;

bool FrameAt(const BYTE* p, const MpegFrameInfo& reference, MpegFrameInfo* frame) {
    DWORD header = 0;
    // The decoder's idea of a frame of this stream: the same version, layer, rate and channels.
    return IsMpegAudioHeader(p, &header) && ParseMpegFrameHeader(header, frame) &&
           frame->version == reference.version && frame->layer == reference.layer &&
           frame->sampleRate == reference.sampleRate && frame->channels == reference.channels;
}

HRESULT SeekTo(IStream* stream, ULONGLONG offset) {
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(offset);
    return stream->Seek(move, STREAM_SEEK_SET, nullptr);
}

}  // namespace

HRESULT CMP3Reader::Open(IStream* stream, DWORD flags) {
    if (!stream) {
        return E_POINTER;
    }
    m_info.Attach(stream);
    m_infoOnly = (flags & SOUND_OPEN_INFO) != 0;
    OpenTags(stream, 0, m_infoOnly);
    // A leading ID3v2 tag is written back, not dropped: it holds pictures and frames that are no
    // properties.
    if (GetFoundKinds() & TAG_KIND_ID3V2)
        SetSaveKinds(TAG_SAVE_KINDS_DEFAULT | TAG_KIND_ID3V2);
    m_audioSize = GetAudioSize();

    ULARGE_INTEGER position{};
    LARGE_INTEGER zero{};
    m_dataStart = SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &position)) ? position.QuadPart : 0;
    m_readPos = 0;

    DWORD minFrames = 16;
    DWORD limit = 2097152;
    MpegWalk walk = MpegWalk::None;
    if ((flags & SOUND_OPEN_DECODE) && m_audioSize <= kTableScanMaxSize) {
        if (m_info.GetFlags() & SOUND_ACCESS_REMOTE) {
            minFrames = 4;
            limit = 65536;
        } else {
            // A reader opened for the length never seeks: the frames are counted, not kept.
            walk = m_infoOnly ? MpegWalk::Count : MpegWalk::Table;
        }
    }
    ULONGLONG first = 0;
    const HRESULT hr = m_scan.Scan(stream, minFrames, limit, walk, &first);
    if (hr == E_OUTOFMEMORY) {
        return hr;
    }
    if (hr != S_OK) {
        return E_FAIL;
    }
    m_dataStart += first;
    m_audioSize = first < m_audioSize ? m_audioSize - first : 0;
    SeekTo(stream, m_dataStart);

    const MpegFrameInfo& ref = m_scan.GetReferenceFrame();
    m_format = {};
    m_format.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    m_format.nChannels = static_cast<WORD>(ref.channels);
    m_format.nSamplesPerSec = ref.sampleRate;
    m_format.nAvgBytesPerSec = ref.bitrate / 8;
    m_format.nBlockAlign = 1;
    m_format.wBitsPerSample = 16;
    m_format.cbSize = 0;

    m_frames.clear();
    m_walkPos = 0;
    m_walkAfterFrame = false;
    m_walkEnded = false;
    m_seekExact = false;
    m_seekSkip = 0;
    m_duration = 0;
    m_timeFromFrames = false;
    if (m_scan.IsVbr() && m_scan.GetFrameCount()) {
        const DWORD duration = m_scan.GetDurationMs();
        const ULONGLONG bytesPerSec = duration ? m_audioSize * 1000 / duration : 0;
        // A frame count that puts more bytes in a second than any MPEG audio stream carries
        // belongs to another stream (or is corrupt); the bit rate tells the time better then.
        if (duration && bytesPerSec <= kMaxBytesPerSec) {
            m_duration = duration;
            m_format.nAvgBytesPerSec = static_cast<DWORD>(bytesPerSec);
            m_timeFromFrames = true;
        }
    }
    if (m_duration == 0) {
        // The parsed bit rate is never 0, so this divides safely.
        m_duration =
            static_cast<DWORD>(std::min<ULONGLONG>(m_audioSize * 1000 / (ref.bitrate / 8), 0xFFFFFFFF));
    }
    m_open = true;
    return S_OK;
}

HRESULT CMP3Reader::GetAccess(DWORD* flags) {
    // Whether the file could be written is asked of the file system; a reading for the length needs
    // no answer to it.
    return SetOut(flags, m_infoOnly ? m_info.GetFlags() : m_info.GetAccessFlags());
}

HRESULT CMP3Reader::GetDuration(DWORD* ms) {
    if (!ms) {
        return E_POINTER;
    }
    if (m_open) {
        *ms = m_duration;
    }
    return S_OK;
}

HRESULT CMP3Reader::GetFormat(WAVEFORMATEX** format) {
    if (!format) {
        return E_POINTER;
    }
    if (!m_open) {
        *format = nullptr;
        return E_FAIL;
    }
    return CopyWaveFormat(&m_format, format);
}

HRESULT CMP3Reader::GetReadSize(DWORD* bytes) {
    return SetOut(bytes, m_format.nAvgBytesPerSec / 10);
}

HRESULT CMP3Reader::GetCodecName(LPWSTR* name) {
    const MpegFrameInfo& ref = m_scan.GetReferenceFrame();
    std::u16string text = u"MP3|MPEG ";
    text += ref.version == 3 ? u"1" : ref.version == 2 ? u"2" : ref.version == 1 ? u"2.5" : u"";
    text += u" Layer ";
    text += static_cast<char16_t>(u'0' + ref.layer);
    return HandOutText(text.c_str(), name);
}

HRESULT CMP3Reader::GetBitrate(DWORD* bits) {
    if (!bits) {
        return E_POINTER;
    }
    *bits = (m_format.nAvgBytesPerSec * 8) & ~SOUND_BITRATE_VARIABLE;
    if (m_scan.IsVbr()) {
        *bits |= SOUND_BITRATE_VARIABLE;
    }
    return S_OK;
}

HRESULT CMP3Reader::GetBitsPerSample(WORD* bits) {
    return SetOut(bits, 16);
}

HRESULT CMP3Reader::Read(IMediaBuffer* buffer) {
    if (!buffer) {
        return E_POINTER;
    }
    BYTE* data = nullptr;
    DWORD room = 0;
    HRESULT hr = GetBufferRoom(buffer, &data, &room);
    if (FAILED(hr)) {
        return hr;
    }
    const ULONGLONG left = m_readPos < m_audioSize ? m_audioSize - m_readPos : 0;
    const ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(room, left));
    ULONG got = 0;
    if (count > 0 && m_info.GetStream()) {
        const HRESULT read = m_info.GetStream()->Read(data, count, &got);
        if (FAILED(read) && !(read == E_PENDING && got > 0)) {
            buffer->SetLength(0);
            // "Not yet" from a stream still arriving is passed on, so that the caller retries.
            return read == E_PENDING ? E_PENDING : E_FAIL;
        }
        got = std::min(got, count);
    }
    hr = buffer->SetLength(got);
    if (FAILED(hr)) {
        return hr;
    }
    m_readPos += got;
    return got ? S_OK : S_FALSE;
}

bool CMP3Reader::WalkTo(DWORD index) {
    IStream* stream = m_info.GetStream();
    if (!stream) {
        return false;
    }
    const MpegFrameInfo& ref = m_scan.GetReferenceFrame();
    std::vector<BYTE> window;
    while (m_frames.size() <= index && !m_walkEnded) {
        if (m_walkPos + 4 > m_audioSize) {
            m_walkEnded = true;
            break;
        }
        const ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(kWalkWindow, m_audioSize - m_walkPos));
        try {
            window.resize(want);
        } catch (const std::bad_alloc&) {
            return false;
        }
        ULONG got = 0;
        if (FAILED(SeekTo(stream, m_dataStart + m_walkPos))) {
            return false;
        }
        const HRESULT hr = stream->Read(window.data(), want, &got);
        if ((FAILED(hr) && !(hr == E_PENDING && got > 0)) || got > want) {
            return false;
        }
        // Only the end of the audio ends the walk: a stream still arriving gives short reads
        // before it, and its frames are walked later.
        const bool toEnd = SUCCEEDED(hr) && m_walkPos + got >= m_audioSize;
        if (got < 4 && !toEnd) {
            return false;
        }
        size_t p = 0;
        bool needMore = false;
        while (m_frames.size() <= index) {
            if (p + 4 > got) {
                needMore = !toEnd;
                break;
            }
            MpegFrameInfo frame;
            if (!FrameAt(window.data() + p, ref, &frame)) {
                ++p;
                m_walkAfterFrame = false;
                continue;
            }
            if (!m_walkAfterFrame) {
                // After junk, a header counts only when the next one confirms it, as in the decoder.
                const size_t next = p + frame.frameSize;
                MpegFrameInfo following;
                if (next + 4 > got) {
                    if (!toEnd) {
                        needMore = true;
                        break;
                    }
                } else if (!FrameAt(window.data() + next, ref, &following)) {
                    ++p;
                    continue;
                }
            }
            m_frames.push_back(m_walkPos + p);
            p += frame.frameSize;
            m_walkAfterFrame = true;
        }
        if (needMore && p == 0) {
            return false;  // the rest of this frame has not arrived
        }
        // p may lie past the window when its last frame runs beyond it: the next frame starts there.
        m_walkPos += p;
        if (!needMore && m_frames.size() <= index) {
            m_walkEnded = true;
        }
    }
    return m_frames.size() > index;
}

DWORD CMP3Reader::FirstFrameFor(DWORD index) const {
    if (index == 0) {
        return 0;
    }
    // The frame before carries the overlap and synthesis history into this one; for layer III its
    // own main data may begin up to the reservoir's size earlier, in the frames before it.
    DWORD first = index - 1;
    const MpegFrameInfo& ref = m_scan.GetReferenceFrame();
    if (ref.layer != 3) {
        return first;
    }
    const ULONGLONG reservoir = ref.version == 3 ? 511 : 255;
    ULONGLONG mainData = 0;
    while (first > 0 && mainData < reservoir) {
        --first;
        const ULONGLONG size = m_frames[first + 1] - m_frames[first];
        mainData += size > kFrameOverhead ? size - kFrameOverhead : 0;
    }
    return first;
}

ULONGLONG CMP3Reader::EstimateOffset(DWORD ms) const {
    if (m_timeFromFrames) {
        return m_scan.TimeToOffset(ms, m_audioSize);
    }
    return static_cast<ULONGLONG>(static_cast<unsigned __int128>(ms) * m_audioSize / m_duration);
}

HRESULT CMP3Reader::Seek(DWORD* ms) {
    if (!ms) {
        return E_POINTER;
    }
    m_seekExact = false;
    m_seekSkip = 0;
    if (!m_open || *ms >= m_duration) {
        m_readPos = m_audioSize;
        return E_INVALIDARG;
    }
    const MpegFrameInfo& ref = m_scan.GetReferenceFrame();
    const ULONGLONG target = static_cast<ULONGLONG>(*ms) * ref.sampleRate / 1000;
    const ULONGLONG frame = ref.samplesPerFrame ? target / ref.samplesPerFrame : 0;
    ULONGLONG offset;
    if (frame < 0xFFFFFFFF && WalkTo(static_cast<DWORD>(frame))) {
        const DWORD first = FirstFrameFor(static_cast<DWORD>(frame));
        offset = m_frames[first];
        m_seekSkip = target - static_cast<ULONGLONG>(first) * ref.samplesPerFrame;
        m_seekExact = true;
    } else {
        offset = EstimateOffset(*ms);
    }
    if (offset >= m_audioSize) {
        offset = m_audioSize ? m_audioSize - 1 : 0;
    }
    m_readPos = offset;
    const HRESULT hr = SeekTo(m_info.GetStream(), m_dataStart + offset);
    if (FAILED(hr)) {
        m_seekExact = false;
        m_seekSkip = 0;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CMP3Reader::GetSeekSkip(ULONGLONG* frames) {
    if (!frames) {
        return E_POINTER;
    }
    *frames = m_seekSkip;
    return m_seekExact ? S_OK : S_FALSE;
}
