// What the stream implementations share: the COM identity, the steps without transactions, and
// CopyTo through Read and Write. The COM layer's own streams and the read-only streams of other
// layers derive from it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/objbase.h"
#include "platform/com/object.h"
#include "platform/com/streams.h"

namespace vireola::com {

class StreamBase : public Counted<Implements<IStream>, IStream, ISequentialStream> {
public:
    HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) override;
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    // No copies with a position of their own, unless the stream offers them.
    HRESULT Clone(IStream** ppstm) override {
        if (ppstm)
            *ppstm = nullptr;
        return E_NOTIMPL;
    }

protected:
    // The position a Seek asks for, from the current position and size; false when it would be
    // negative, overflow or the origin is unknown.
    static bool SeekTarget(int64_t move, DWORD origin, uint64_t current, uint64_t size, uint64_t* target);
    // A whole Seek over `position` in a stream of `size` bytes: moves it and tells where it went,
    // or answers STG_E_INVALIDFUNCTION and leaves it.
    static HRESULT MovePosition(LARGE_INTEGER move, DWORD origin, uint64_t size, uint64_t* position,
                                ULARGE_INTEGER* newPosition);
    // The start of a Read or Write: no bytes moved yet, and a buffer is needed.
    static HRESULT StartTransfer(const void* buffer, ULONG* count) {
        if (count)
            *count = 0;
        return buffer ? S_OK : STG_E_INVALIDPOINTER;
    }
    // The checks of a Stat that knows its flags: an answer to fill and no flag beyond
    // STATFLAG_NONAME and STATFLAG_NOOPEN.
    static HRESULT CheckStat(const STATSTG* stat, DWORD flags);
    // A Stat's answer for a stream of `size` bytes opened with `mode`; the rest cleared.
    static void FillStat(STATSTG* stat, uint64_t size, DWORD mode);
    // Gives the answer a copy of `name` (the caller's to free) unless the flags ask for none.
    static HRESULT StatName(STATSTG* stat, DWORD flags, std::u16string_view name);
};

// A stream that can only be read: writing and resizing are refused.
class ReadOnlyStreamBase : public StreamBase {
public:
    HRESULT Write(const void*, ULONG, ULONG* pcbWritten) override {
        if (pcbWritten)
            *pcbWritten = 0;
        return STG_E_ACCESSDENIED;
    }
    HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
};

}  // namespace vireola::com
