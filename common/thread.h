// CThread: the base of the system's worker threads. A subclass supplies Run; the base owns the
// thread handle and a manual-reset stop event, starts and stops the thread, and offers the waits
// a body needs.
//
// The owner calls Start, Stop, SetPriority and the destructor from one thread at a time; Run and
// WaitForStop run on the worker. A subclass whose Run uses its own members must stop the thread in
// its own destructor: the base destructor runs after those members are gone.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/wintypes.h"

class CThread {
public:
    // Throws CAtlException with the last Win32 error when the stop event cannot be created.
    explicit CThread(DWORD param = 0);
    // Sets the stop event and waits without limit for a thread still held.
    virtual ~CThread();

    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Replaces the user parameter, which the base never reads.
    virtual void SetParam(DWORD param);
    // Starts the thread unless a handle is already held (then a no-op returning TRUE). Resets the
    // stop event first, so a stop request of an earlier run does not end the new one. The body starts
    // only once the handle is stored; Start does not wait for it to begin. FALSE when no thread could
    // be created.
    virtual BOOL Start();
    // Sets the stop event and waits up to `timeout` ms (INFINITE allowed) for the thread to end.
    // TRUE when no thread is held or it ended (the handle is then closed); FALSE on a time-out or a
    // failed wait, keeping the handle for a later Stop or the destructor.
    virtual BOOL Stop(DWORD timeout);
    // TRUE while a thread is held and has not ended. An ended thread that was not stopped reads as
    // not running although its handle is still held (Start stays a no-op until Stop).
    virtual BOOL IsRunning();
    // The thread body; its result is the thread's exit code.
    virtual DWORD Run() = 0;

    // TRUE when no thread is held or it ends within `ms`; the handle stays held.
    BOOL WaitForExit(DWORD ms);
    // SetThreadPriority with a Windows priority value on the held thread; FALSE without one.
    BOOL SetPriority(int priority);
    // The body's sleep: an alertable wait on the stop event. TRUE unless the time ran out, so TRUE
    // also after a queued APC ran or when the wait failed; a body leaves on TRUE.
    BOOL WaitForStop(DWORD ms);

    static unsigned __stdcall ThreadEntry(void* object);

protected:
    HANDLE m_hThread;     // null while no thread is held
    HANDLE m_hStopEvent;  // manual reset, owned for the object's whole life
    unsigned m_nThreadId;
    DWORD m_dwParam;
    GUID m_guidLogicalThreadId;  // filled in by the new thread first thing
};
