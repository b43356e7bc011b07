// CWorkerThread: a worker thread with a stop event, the base of the playback and fade-out threads.
// Start is a no-op while a thread handle is held; Stop sets the stop event and waits.
#pragma once

#include "platform/base/wintypes.h"

class CWorkerThread {
public:
    CWorkerThread();  // throws CAtlException when the stop event cannot be made
    virtual ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // TRUE always; IsRunning tells whether a thread was made.
    virtual BOOL Start();
    // FALSE when the thread did not end within ms (the handle stays held).
    virtual BOOL Stop(DWORD ms);
    virtual BOOL IsRunning();
    BOOL SetPriority(int priority);

protected:
    virtual DWORD Run() = 0;
    // The body's sleep: TRUE when the stop event is set (or an APC ran), FALSE on time-out.
    BOOL WaitForStop(DWORD ms);

private:
    static DWORD WINAPI ThreadEntry(LPVOID self);

    HANDLE m_thread = nullptr;
    HANDLE m_stop = nullptr;
};
