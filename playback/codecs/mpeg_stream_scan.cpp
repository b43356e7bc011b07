#include "playback/codecs/mpeg_stream_scan.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/base/muldiv.h"

namespace {

// Unread bytes below which the buffer is refilled: more than the largest frame plus the 8 bytes
// that synchronisation looks beyond it.
constexpr size_t kRefillBelow = 2560;
// The first read of a scan: the frames that confirm a stream of up to 192 kbit/s, and the margin
// after them. Each later read may be twice as long, up to the buffer: a long file is not read
// further than its first frames need.
constexpr size_t kFirstFill = 12 * 1024;
constexpr size_t kBytesPerMinFrame = 2048;
constexpr size_t kInitialTableRoom = 4096;

// The buffer of the thread's last scan: files read one after another (a list of added files) reuse
// it rather than asking the heap for tens of kilobytes each time.
struct SpareBuffer {
    std::unique_ptr<BYTE[]> data;
    size_t size = 0;
};
thread_local SpareBuffer t_spare;

bool SameKind(const MpegFrameInfo& a, const MpegFrameInfo& b) {
    return a.version == b.version && a.channelMode == b.channelMode && a.layer == b.layer &&
           a.sampleRate == b.sampleRate;
}

}  // namespace

HRESULT CMpegStreamScan::Refill(IStream* stream) {
    if (m_pos > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_pos, m_left);
        m_bufferStart += m_pos;
        m_pos = 0;
    }
    const size_t target = std::min(m_bufferSize, m_left + m_fillStep);
    m_fillStep = std::min(m_fillStep * 2, m_bufferSize);
    while (m_left < target) {
        ULONG got = 0;
        const HRESULT hr = stream->Read(m_buffer.get() + m_left, static_cast<ULONG>(target - m_left), &got);
        if (FAILED(hr) || got == 0) {
            m_ended = true;
            return FAILED(hr) ? hr : S_FALSE;
        }
        m_left += got;
    }
    return S_OK;
}

bool CMpegStreamScan::SyncFrame(MpegFrameInfo* frame) {
    if (m_left < 8) {
        return false;
    }
    const BYTE* p = m_buffer.get() + m_pos;
    DWORD header = 0;
    if (p[0] != 0xFF || p[1] < 0x20 || !IsMpegAudioHeader(p, &header) ||
        !ParseMpegFrameHeader(header, frame)) {
        return false;
    }
    if (frame->frameSize < 1 || m_left < size_t(frame->frameSize) + 8) {
        return false;
    }
    return IsMpegAudioHeader(p + frame->frameSize, nullptr);
}

// The stream's last frame has no header after it to confirm it: it counts when it is of the stream's
// kind, whole, and followed by nothing or by a trailing tag.
bool CMpegStreamScan::FinalFrame(MpegFrameInfo* frame) {
    if (!m_ended || !m_hasReference || m_left < 4) {
        return false;
    }
    const BYTE* p = m_buffer.get() + m_pos;
    DWORD header = 0;
    if (p[0] != 0xFF || !IsMpegAudioHeader(p, &header) || !ParseMpegFrameHeader(header, frame) ||
        !SameKind(*frame, m_reference) || frame->frameSize < 4 || size_t(frame->frameSize) > m_left) {
        return false;
    }
    const BYTE* rest = p + frame->frameSize;
    const size_t left = m_left - frame->frameSize;
    const auto starts = [&](const char* tag) {
        const size_t n = std::strlen(tag);
        return left >= n && std::memcmp(rest, tag, n) == 0;
    };
    return left == 0 || starts("TAG") || starts("APETAGEX") || starts("LYRICSBEGIN") || starts("ID3");
}

HRESULT CMpegStreamScan::AppendFrameOffset(DWORD offset) {
    try {
        if (m_table.capacity() == 0) {
            m_table.reserve(kInitialTableRoom);
        } else if (m_table.size() + 1 >= m_table.capacity()) {
            m_table.reserve(m_table.capacity() + m_table.capacity() / 2);
        }
        m_table.push_back(offset);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CMpegStreamScan::CheckVbrHeaders(const MpegFrameInfo& frame) {
    const BYTE* p = m_buffer.get() + m_pos;
    const DWORD size = static_cast<DWORD>(std::min<size_t>(frame.frameSize, m_left));
    VbriHeader vbri;
    if (ReadVbriHeader(p, size, &vbri)) {
        m_vbri = std::make_unique<VbriHeader>(std::move(vbri));
        return;
    }
    XingHeader xing;
    if (ReadXingHeader(p, size, frame, &xing)) {
        m_xing = std::make_unique<XingHeader>(xing);
    }
}

HRESULT CMpegStreamScan::Scan(IStream* stream, DWORD minFrames, DWORD limit, MpegWalk walk,
                              ULONGLONG* firstFrame) {
    if (!stream || !firstFrame) {
        return E_POINTER;
    }
    const bool walks = walk != MpegWalk::None;
    const bool buildTable = walk == MpegWalk::Table;
    m_vbr = false;
    m_table.clear();
    m_walked = 0;
    m_xing.reset();
    m_vbri.reset();
    m_reference = {};
    m_hasReference = false;
    m_pos = m_left = 0;
    m_bufferStart = 0;
    m_ended = false;
    m_fillStep = kFirstFill;
    m_bufferSize = size_t(minFrames) * kBytesPerMinFrame;
    if (t_spare.data && t_spare.size >= m_bufferSize) {
        m_buffer = std::move(t_spare.data);
        m_bufferRoom = t_spare.size;
    } else {
        m_buffer.reset(new (std::nothrow) BYTE[m_bufferSize]);
        m_bufferRoom = m_bufferSize;
    }
    if (!m_buffer) {
        m_bufferSize = m_bufferRoom = 0;
        return E_OUTOFMEMORY;
    }
    Refill(stream);
    if (m_left <= 4) {
        return S_FALSE;
    }

    DWORD m = minFrames;
    ULONGLONG first = 0;
    DWORD matched = 0;
    DWORD seen = 0;
    bool lowRateChecked = false;
    while (m_left > 4) {
        if (m_left < kRefillBelow && !m_ended) {
            if (!m_hasReference && m_bufferStart + m_pos >= limit) {
                break;
            }
            Refill(stream);
        }
        MpegFrameInfo f;
        if (!SyncFrame(&f) && !FinalFrame(&f)) {
            ++m_pos;
            --m_left;
            continue;
        }
        if (!m_xing && !m_vbri) {
            CheckVbrHeaders(f);
        }
        if (m_hasReference && SameKind(f, m_reference)) {
            if (f.bitrate != m_reference.bitrate) {
                m_vbr = true;
            }
            if (buildTable) {
                const HRESULT hr = AppendFrameOffset(static_cast<DWORD>(m_bufferStart + m_pos - first));
                if (FAILED(hr)) {
                    return hr;
                }
            }
            ++m_walked;
            ++matched;
        } else if (matched < m) {
            // A new reference starts the stream afresh: what was counted belonged to frames of
            // another kind (a false start). The table starts with the reference itself and holds
            // real offsets from it, so that entry k is where frame k starts.
            first = m_bufferStart + m_pos;
            matched = 0;
            m_vbr = false;
            m_table.clear();
            m_walked = 1;
            if (buildTable) {
                const HRESULT hr = AppendFrameOffset(0);
                if (FAILED(hr)) {
                    return hr;
                }
            }
            m_reference = f;
            m_hasReference = true;
        }
        if (walks && !m_vbr && !lowRateChecked && f.bitrate && f.channels) {
            lowRateChecked = true;
            if (f.bitrate / f.channels < 40000 && f.samplesPerFrame) {
                // Low-rate streams are short on bytes per frame, so junk can imitate a run of
                // them more easily: ask for a buffer's worth of consistent frames.
                const DWORD n = DWORD(m_bufferSize * 8 / f.bitrate) * f.sampleRate / f.samplesPerFrame;
                m = std::max(m, n);
            }
        }
        ++seen;
        if (seen >= m && (!m_vbr || !walks)) {
            break;
        }
        m_pos += f.frameSize;
        m_left -= f.frameSize;
    }

    if (!walks || !m_vbr || m_xing || m_vbri) {
        m_table.clear();
        m_table.shrink_to_fit();
        m_walked = 0;
    }
    if (m_xing || m_vbri) {
        m_vbr = true;
    }
    ReleaseBuffer();
    if (!m_hasReference || m_reference.sampleRate == 0) {
        return S_FALSE;
    }
    *firstFrame = first;
    return S_OK;
}

// Only at a scan's end, never from a destructor: a scan kept by a static object may go after the
// thread's own objects.
void CMpegStreamScan::ReleaseBuffer() {
    if (m_buffer && m_bufferRoom >= t_spare.size) {
        t_spare.data = std::move(m_buffer);
        t_spare.size = m_bufferRoom;
    }
    m_buffer.reset();
    m_bufferSize = m_bufferRoom = 0;
}

DWORD CMpegStreamScan::GetFrameCount() const {
    if (m_xing) {
        return m_xing->frames;
    }
    if (m_vbri) {
        return m_vbri->frames;
    }
    return m_walked;
}

DWORD CMpegStreamScan::GetDurationMs() const {
    const DWORD frames = GetFrameCount();
    if (frames == 0 || frames > 0x7FFFFFFF || m_reference.sampleRate == 0) {
        return 0;
    }
    const LONG ms = MulDiv(static_cast<LONG>(frames), static_cast<LONG>(m_reference.samplesPerFrame * 1000),
                           static_cast<LONG>(m_reference.sampleRate));
    return ms < 0 ? 0 : static_cast<DWORD>(ms);
}

ULONGLONG CMpegStreamScan::TimeToOffset(DWORD ms, ULONGLONG total) const {
    if (total == 0) {
        total = m_xing ? m_xing->bytes : m_vbri ? m_vbri->bytes : 0;
    }
    const DWORD duration = GetDurationMs();
    if (duration == 0 || ms > 0x7FFFFFFF) {
        return 0;
    }
    if (m_xing) {
        const LONG p = MulDiv(static_cast<LONG>(ms), 100, static_cast<LONG>(duration));
        if (p >= 100) {
            return total;
        }
        const int index = std::max<LONG>(p, 0);
        const double a = m_xing->toc[index];
        const double b = index == 99 ? 256.0 : m_xing->toc[index + 1];
        const double x = std::max(0.0, double(ms) * 100.0 / duration);
        const double offset = (a + (x - index) * (b - a)) * double(total) / 256.0;
        return offset <= 0 ? 0 : std::min<ULONGLONG>(static_cast<ULONGLONG>(offset), total);
    }
    const LONG scaled = MulDiv(static_cast<LONG>(ms), static_cast<LONG>(m_reference.sampleRate), 1000);
    const DWORD frameIndex = scaled <= 0 ? 0 : DWORD(scaled) / m_reference.samplesPerFrame;
    if (m_vbri) {
        ULONGLONG sum = 0;
        DWORD framesSoFar = 0;
        for (DWORD bytes : m_vbri->table) {
            if (framesSoFar + m_vbri->framesPerEntry > frameIndex) {
                return sum + MulDiv(static_cast<LONG>(frameIndex - framesSoFar),
                                    static_cast<LONG>(std::min<DWORD>(bytes, 0x7FFFFFFF)),
                                    m_vbri->framesPerEntry);
            }
            sum += bytes;
            framesSoFar += m_vbri->framesPerEntry;
        }
        return total;
    }
    return frameIndex < m_table.size() ? m_table[frameIndex] : total;
}
