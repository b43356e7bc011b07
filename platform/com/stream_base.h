// What the stream implementations share: the COM identity, the steps without transactions, and
// CopyTo through Read and Write. The COM layer's own streams and the read-only streams of other
// layers derive from it.
#pragma once

#include <cstdint>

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

protected:
    // The position a Seek asks for, from the current position and size; false when it would be
    // negative, overflow or the origin is unknown.
    static bool SeekTarget(int64_t move, DWORD origin, uint64_t current, uint64_t size, uint64_t* target);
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
