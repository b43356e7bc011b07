// Streams on global memory. Clones share the block and its logical size; each has its own position.
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/com/stream_base.h"
#include "platform/kernel/error.h"

namespace {
// Memory streams stay below 4 GiB, as the 32-bit sizes of their callers expect.
constexpr uint64_t kMaxSize = 0xFFFFFFFFull;

// The state that a stream and its clones share through a shared_ptr. Growing can replace the
// handle, so streams read h from here under the lock instead of keeping their own copy.
struct Memory {
    std::mutex lock;
    HGLOBAL h = nullptr;
    bool deleteOnRelease = false;
    uint64_t size = 0;  // the stream's size; the block may be larger

    // Runs when the last stream sharing the block goes away. Without deleteOnRelease the block
    // stays with whoever supplied it.
    ~Memory() {
        if (deleteOnRelease)
            GlobalFree(h);
    }

    // Makes the block hold at least `bytes` (the caller holds the lock).
    HRESULT Reserve(uint64_t bytes) {
        if (bytes > kMaxSize)
            return STG_E_MEDIUMFULL;
        SIZE_T have = GlobalSize(h);
        if (bytes <= have)
            return S_OK;
        // At least doubles the block so that many small writes don't each reallocate. From 100
        // bytes, a need of 120 gives 200 and a need of 500 gives 500, with kMaxSize as the cap.
        SIZE_T want = SIZE_T(std::min<uint64_t>(kMaxSize, std::max<uint64_t>(bytes, uint64_t(have) * 2)));
        // GMEM_MOVEABLE lets even a fixed or locked block grow, but such a block comes back under
        // a new handle and the old one is freed. If doubling fails, the exact size is tried next.
        HGLOBAL grown = GlobalReAlloc(h, want, GMEM_MOVEABLE);
        if (!grown)
            grown = GlobalReAlloc(h, SIZE_T(bytes), GMEM_MOVEABLE);
        if (!grown)
            return E_OUTOFMEMORY;
        h = grown;
        return S_OK;
    }
};

class MemoryStream final : public vireola::com::StreamBase {
public:
    explicit MemoryStream(std::shared_ptr<Memory> memory, uint64_t pos = 0)
        : mem_(std::move(memory)), pos_(pos) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (HRESULT hr = StartTransfer(pv, pcbRead); FAILED(hr))
            return hr;
        std::lock_guard guard(mem_->lock);
        // The first test keeps the unsigned subtraction from wrapping when the position is past
        // the end. With size 10 and cb 16, position 4 reads 6 bytes and position 12 reads none,
        // still with S_OK.
        ULONG n = pos_ >= mem_->size ? 0 : ULONG(std::min<uint64_t>(cb, mem_->size - pos_));
        if (n) {
            BYTE* data = static_cast<BYTE*>(GlobalLock(mem_->h));
            if (!data)
                return E_OUTOFMEMORY;
            std::memcpy(pv, data + pos_, n);
            GlobalUnlock(mem_->h);
            pos_ += n;
        }
        if (pcbRead)
            *pcbRead = n;
        return S_OK;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (HRESULT hr = StartTransfer(pv, pcbWritten); FAILED(hr))
            return hr;
        // An empty write leaves the size alone, even when the position is past the end.
        if (cb == 0)
            return S_OK;
        std::lock_guard guard(mem_->lock);
        uint64_t end = pos_ + cb;
        // Must come before GlobalLock, because growing may move the data and replace the handle.
        HRESULT hr = mem_->Reserve(end);
        if (FAILED(hr))
            return hr;
        BYTE* data = static_cast<BYTE*>(GlobalLock(mem_->h));
        if (!data)
            return E_OUTOFMEMORY;
        // With size 10, a 5-byte write at position 15 zeroes bytes 10 to 14, fills 15 to 19 and
        // makes the size 20.
        if (pos_ > mem_->size)
            std::memset(data + mem_->size, 0, pos_ - mem_->size);  // a gap reads as zeros
        std::memcpy(data + pos_, pv, cb);
        GlobalUnlock(mem_->h);
        pos_ = end;
        mem_->size = std::max(mem_->size, end);
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
        std::lock_guard guard(mem_->lock);
        return MovePosition(dlibMove, dwOrigin, mem_->size, &pos_, plibNewPosition);
    }

    HRESULT SetSize(ULARGE_INTEGER libNewSize) override {
        std::lock_guard guard(mem_->lock);
        uint64_t size = libNewSize.QuadPart;
        HRESULT hr = mem_->Reserve(size);
        if (FAILED(hr))
            return hr;
        // The block may still hold old bytes beyond the logical size. After shrinking from 100 to
        // 20 and growing back, bytes 20 to 99 must read as zeros. Shrinking itself keeps the block
        // as it is.
        if (size > mem_->size) {
            BYTE* data = static_cast<BYTE*>(GlobalLock(mem_->h));
            if (!data)
                return E_OUTOFMEMORY;
            std::memset(data + mem_->size, 0, size - mem_->size);
            GlobalUnlock(mem_->h);
        }
        mem_->size = size;
        return S_OK;
    }

    HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
        if (HRESULT hr = CheckStat(pstatstg, grfStatFlag); FAILED(hr))
            return hr;
        std::lock_guard guard(mem_->lock);
        FillStat(pstatstg, mem_->size, STGM_READWRITE);
        return S_OK;
    }

    HRESULT Clone(IStream** ppstm) override {
        if (!ppstm)
            return STG_E_INVALIDPOINTER;
        // The memory's lock also guards pos_, so the clone starts at a settled position. After
        // that the two positions move independently.
        std::lock_guard guard(mem_->lock);
        *ppstm = new (std::nothrow) MemoryStream(mem_, pos_);
        return *ppstm ? S_OK : E_OUTOFMEMORY;
    }

    // The result can go stale: a later write or SetSize that grows the block may replace the
    // handle.
    HGLOBAL Handle() {
        std::lock_guard guard(mem_->lock);
        return mem_->h;
    }

private:
    std::shared_ptr<Memory> mem_;
    uint64_t pos_;
};
}  // namespace

HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
    if (!ppstm)
        return E_INVALIDARG;
    *ppstm = nullptr;
    auto memory = std::make_shared<Memory>();
    if (hGlobal) {
        // GlobalSize returns 0 both for an empty block and for an unknown handle. Clearing the
        // last error first lets the check below tell them apart.
        SetLastError(NO_ERROR);
        memory->size = GlobalSize(hGlobal);
        if (memory->size == 0 && GetLastError() == ERROR_INVALID_HANDLE)
            return E_INVALIDARG;
    } else {
        hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!hGlobal)
            return E_OUTOFMEMORY;
    }
    // Set after the handle has been accepted, so the early returns above can't free the caller's
    // block.
    memory->h = hGlobal;
    memory->deleteOnRelease = fDeleteOnRelease;
    auto* stream = new (std::nothrow) MemoryStream(std::move(memory));
    if (!stream)
        return E_OUTOFMEMORY;
    *ppstm = stream;
    return S_OK;
}

HRESULT WINAPI GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
    if (!phglobal)
        return E_INVALIDARG;
    *phglobal = nullptr;
    // Streams of other kinds, and a null pointer, give null here and are refused.
    auto* stream = dynamic_cast<MemoryStream*>(pstm);
    if (!stream)
        return E_INVALIDARG;
    *phglobal = stream->Handle();
    return S_OK;
}

IStream* WINAPI SHCreateMemStream(const BYTE* pInit, UINT cbInit) {
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)))
        return nullptr;
    ULONG written = 0;
    // A null pInit is accepted when cbInit is 0 and gives an empty stream.
    if (cbInit && (!pInit || FAILED(stream->Write(pInit, cbInit, &written)))) {
        stream->Release();
        return nullptr;
    }
    // The initial write left the position at cbInit, so rewind to let the caller read from the
    // start.
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}
