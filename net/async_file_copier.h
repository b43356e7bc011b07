// CAsyncFileCopier: copies one file on a thread of its own to a usable, free name and reports the
// outcome by polling.
//
// The destination must be an absolute path without "." or ".." components whose folder exists; its
// file name is cleaned (CleanFileName). An existing file is never overwritten: the
// copy creates its target exclusively and goes on to name(1).ext, name(2).ext ... when a name is
// taken, also when another copy takes it in the meantime.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "common/thread.h"
#include "interfaces/net.h"
#include "platform/atl/atlcom.h"

namespace vireola::net {

// The path to try after `path` for the counter `i`: "(i)" before the extension of the file name,
// replacing a number of one or two digits in parentheses that already stands there.
std::u16string NumberedPath(const std::u16string& path, int i);

class ATL_NO_VTABLE CAsyncFileCopier : public CComObjectRootEx<CComMultiThreadModel>,
                                       public CComCoClass<CAsyncFileCopier, &CLSID_AsyncFileCopier>,
                                       public IAsyncFileCopier {
public:
    BEGIN_COM_MAP(CAsyncFileCopier)
    COM_INTERFACE_ENTRY(IAsyncFileCopier)
    END_COM_MAP()

    // Stops a running copy and waits for its thread.
    void FinalRelease();

    // Cancels and awaits a copy still running, then starts a new one. A thread that cannot start
    // ends in ACOPY_STATE_ERROR at once.
    void StartCopy(LPWSTR sourcePath, LPWSTR destPath) override;
    // The running copy ends in ACOPY_STATE_ERROR with ERROR_REQUEST_ABORTED (1235); the state reads
    // ACOPY_STATE_NOTSTART until then.
    void Cancel() override;
    HRESULT GetFinalDestPath(LPWSTR* destPath) override;
    HRESULT GetState(AsyncFileCopierState* state) override;
    HRESULT GetErrorInfo(LONG* errNum, LPWSTR* descrip) override;

private:
    class Worker : public CThread {
    public:
        explicit Worker(CAsyncFileCopier* owner) : m_owner(owner) {}
        DWORD Run() override { return m_owner->Run(); }
        HANDLE StopEvent() const { return m_hStopEvent; }

    private:
        CAsyncFileCopier* m_owner;
    };

    struct Failure {
        LONG number;
        std::u16string text;
    };

    DWORD Run();
    // The destination's folder and cleaned name; throws Failure for a destination it refuses.
    std::u16string UsableDestination(const std::u16string& dest);
    // Copies to the first free numbered name and returns it; throws Failure.
    std::u16string CopyToFreeName(const std::u16string& source, const std::u16string& first);
    static DWORD CALLBACK Progress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                                   HANDLE, HANDLE, LPVOID data);

    std::u16string m_source;  // written only while no copy thread runs
    std::mutex m_resultLock;  // the copy thread's results
    std::u16string m_dest;
    std::u16string m_errorText;
    LONG m_errorNumber = 0;
    std::atomic<LONG> m_state{ACOPY_STATE_NOTSTART};
    Worker m_worker{this};
};

}  // namespace vireola::net
