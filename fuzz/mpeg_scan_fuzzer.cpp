// The frame scan of MPEG audio: a walk that counts the frames finds what one that keeps their offsets
// finds, and a stream that hands out its bytes in short reads gives the same as one that does not.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/com/stream_base.h"
#include "playback/codecs/mpeg_stream_scan.h"

namespace {

// The bytes as a stream whose reads hand out at most `chunk` bytes each.
class ChunkStream final : public vireola::com::ReadOnlyStreamBase {
public:
    ChunkStream(const uint8_t* data, size_t size, size_t chunk) : data_(data), size_(size), chunk_(chunk) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        if (HRESULT hr = StartTransfer(pv, read); FAILED(hr))
            return hr;
        const size_t n = std::min<size_t>({cb, chunk_, size_ - pos_});
        if (n)
            std::memcpy(pv, data_ + pos_, n);
        pos_ += n;
        if (read)
            *read = static_cast<ULONG>(n);
        return n == cb ? S_OK : S_FALSE;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        return MovePosition(move, origin, size_, &pos_, position);
    }
    HRESULT Stat(STATSTG* stat, DWORD flags) override {
        if (HRESULT hr = CheckStat(stat, flags); FAILED(hr))
            return hr;
        FillStat(stat, size_, STGM_READ);
        return S_OK;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t chunk_;
    uint64_t pos_ = 0;
};

struct Result {
    HRESULT hr = E_FAIL;
    ULONGLONG first = 0;
    MpegFrameInfo reference{};
    bool vbr = false;
    DWORD frames = 0, ms = 0;
    std::vector<DWORD> table;

    bool SameFound(const Result& o) const {
        return hr == o.hr && first == o.first && vbr == o.vbr && frames == o.frames && ms == o.ms &&
               reference.version == o.reference.version && reference.layer == o.reference.layer &&
               reference.sampleRate == o.reference.sampleRate && reference.channels == o.reference.channels &&
               reference.bitrate == o.reference.bitrate && reference.frameSize == o.reference.frameSize;
    }
};

Result Scan(const uint8_t* data, size_t size, size_t chunk, MpegWalk walk) {
    auto* stream = new ChunkStream(data, size, chunk);
    CMpegStreamScan scan;
    Result r;
    r.hr = scan.Scan(stream, 16, 2097152, walk, &r.first);
    stream->Release();
    r.reference = scan.GetReferenceFrame();
    r.vbr = scan.IsVbr();
    r.frames = scan.GetFrameCount();
    r.ms = scan.GetDurationMs();
    r.table = scan.GetFrameTable();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t whole = SIZE_MAX;
    const size_t chunk = 1 + (size ? data[size - 1] : 0) % 1500;
    const Result table = Scan(data, size, whole, MpegWalk::Table);
    const Result counted = Scan(data, size, whole, MpegWalk::Count);
    if (!counted.SameFound(table) || !counted.table.empty())
        std::abort();
    // The offsets of a walked table ascend from the first frame and lie inside the data.
    if (!table.table.empty()) {
        if (table.table.size() != table.frames || table.table[0] != 0)
            std::abort();
        for (size_t i = 1; i < table.table.size(); ++i)
            if (table.table[i] <= table.table[i - 1] || table.first + table.table[i] >= size)
                std::abort();
    }
    for (MpegWalk walk : {MpegWalk::None, MpegWalk::Table}) {
        const Result a = walk == MpegWalk::Table ? table : Scan(data, size, whole, walk);
        const Result b = Scan(data, size, chunk, walk);
        if (!a.SameFound(b) || a.table != b.table)
            std::abort();
    }
    return 0;
}
