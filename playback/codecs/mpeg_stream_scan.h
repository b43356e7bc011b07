// Finds the first real frame of an MPEG audio stream and what the stream says about its length:
// a constant or variable bit rate, a Xing or VBRI header, or a table of frame offsets built by
// walking the frames.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/objidl.h"
#include "playback/codecs/mpeg_frame.h"

// How far a scan walks a local stream with neither header: not past its first frames, to its end to
// count the frames (its length), or keeping each frame's offset as well (to seek by time).
enum class MpegWalk { None, Count, Table };

class CMpegStreamScan {
public:
    // Scans from the stream's current position. `minFrames` consistent frames must follow each
    // other before the first one counts; without a first frame within `limit` bytes the scan gives
    // up. A walk other than None asks for more consistent frames of a low-rate stream, and walks a
    // VBR stream that has neither header to its end (Table keeps the offsets of its frames). Returns
    // S_OK with *firstFrame (relative to where the scan began), S_FALSE when no frame was found,
    // E_OUTOFMEMORY, or E_FAIL when the stream fails before anything was read.
    HRESULT Scan(IStream* stream, DWORD minFrames, DWORD limit, MpegWalk walk, ULONGLONG* firstFrame);

    bool IsVbr() const { return m_vbr; }
    const MpegFrameInfo& GetReferenceFrame() const { return m_reference; }
    const XingHeader* GetXing() const { return m_xing.get(); }
    const VbriHeader* GetVbri() const { return m_vbri.get(); }
    const std::vector<DWORD>& GetFrameTable() const { return m_table; }

    // Frames told by the Xing header, else the VBRI header, else those walked; 0 when unknown.
    DWORD GetFrameCount() const;
    // Duration of GetFrameCount() frames of the reference kind; 0 when unknown.
    DWORD GetDurationMs() const;
    // Byte offset (from the first frame) of the time `ms` for a VBR stream with a known frame
    // count; `total` is the audio size, or 0 to take the size a header tells.
    ULONGLONG TimeToOffset(DWORD ms, ULONGLONG total) const;

private:
    bool SyncFrame(MpegFrameInfo* frame);
    bool FinalFrame(MpegFrameInfo* frame);
    HRESULT Refill(IStream* stream);
    HRESULT AppendFrameOffset(DWORD offset);
    void CheckVbrHeaders(const MpegFrameInfo& frame);
    // Gives the buffer to the thread's next scan.
    void ReleaseBuffer();

    bool m_vbr = false;
    // Only the m_left bytes from m_pos are ever looked at: the buffer is not cleared.
    std::unique_ptr<BYTE[]> m_buffer;
    size_t m_bufferSize = 0;      // bytes a scan reads into m_buffer
    size_t m_bufferRoom = 0;      // bytes m_buffer holds (a reused one may hold more)
    size_t m_pos = 0;             // read position in m_buffer
    size_t m_left = 0;            // bytes left from m_pos
    size_t m_fillStep = 0;        // the most the next refill reads
    ULONGLONG m_bufferStart = 0;  // stream offset of m_buffer[0], relative to where the scan began
    bool m_ended = false;
    std::vector<DWORD> m_table;
    DWORD m_walked = 0;  // frames of the reference kind walked past the first
    std::unique_ptr<XingHeader> m_xing;
    std::unique_ptr<VbriHeader> m_vbri;
    MpegFrameInfo m_reference{};
    bool m_hasReference = false;
};
