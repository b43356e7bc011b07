// CCacheStream: a read-only IStream over a cache file that is still being downloaded. It never reads
// beyond the bytes that have arrived.
#pragma once

#include <string>

#include "interfaces/cache.h"
#include "platform/atl/atlcom.h"
#include "platform/com/objidl.h"

namespace vireola::player {

class ATL_NO_VTABLE CCacheStream : public CComObjectRootEx<CComMultiThreadModel>, public IStream {
public:
    BEGIN_COM_MAP(CCacheStream)
    COM_INTERFACE_ENTRY(IStream)
    END_COM_MAP()

    void FinalRelease();

    // Starts (or resumes) the download and opens the cache file at position 0.
    HRESULT Open(ICacheTask* task);

    // Bytes not downloaded yet give E_PENDING (retry later) instead of an error, and a read that
    // reaches the download edge returns what is there, so a slow download never looks like the end.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    ULONGLONG position_ = 0;
    ULONGLONG limit_ = 0;
    CComPtr<ICacheTask> task_;
};

}  // namespace vireola::player
