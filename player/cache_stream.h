// CCacheStream: a read-only IStream over a cache file that is still being downloaded. It never reads
// beyond the bytes that have arrived.
#pragma once

#include <string>

#include "interfaces/cache.h"
#include "platform/atl/atlbase.h"
#include "platform/com/stream_base.h"

namespace vireola::player {

// Made with one reference held by its maker. Writing and resizing are refused as on any read-only
// stream; Clone is not offered.
class CCacheStream final : public com::ReadOnlyStreamBase {
public:
    // Starts (or resumes) the download and opens the cache file at position 0.
    HRESULT Open(ICacheTask* task);

    // Bytes not downloaded yet give E_PENDING (retry later) instead of an error, and a read that
    // reaches the download edge returns what is there, so a slow download never looks like the end.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    ~CCacheStream() override;

    HANDLE file_ = INVALID_HANDLE_VALUE;
    ULONGLONG position_ = 0;
    ULONGLONG limit_ = 0;
    CComPtr<ICacheTask> task_;
};

}  // namespace vireola::player
