/*
 * Runs one worker thread for a subclass and ends it cooperatively. Start launches ThreadEntry,
 * which calls the subclass's Run; Stop and the destructor signal the stop event, which the body
 * sees through WaitForStop, and then wait on the thread handle. A non-null handle is the shared
 * mark that a thread is held, even one whose body has already returned.
 */
#include "common/thread.h"

#include "platform/atl/atlexcept.h"
#include "platform/com/objbase.h"
#include "platform/kernel/error.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/synch.h"
#include "platform/kernel/thread.h"

CThread::CThread(DWORD param)
    : m_hThread(nullptr), m_hStopEvent(nullptr), m_nThreadId(0), m_dwParam(param), m_guidLogicalThreadId{} {
    // Manual reset keeps the event signalled after a stop request, so every later WaitForStop
    // returns at once until Start resets it.
    m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_hStopEvent)
        AtlThrow(HRESULT_FROM_WIN32(GetLastError()));
}

CThread::~CThread() {
    if (m_hThread) {
        SetEvent(m_hStopEvent);
        if (WaitForSingleObject(m_hThread, INFINITE) == WAIT_OBJECT_0) {
            CloseHandle(m_hThread);
            m_hThread = nullptr;
            m_nThreadId = 0;
        }
    }
    CloseHandle(m_hStopEvent);
    if (m_hThread)
        CloseHandle(m_hThread);
}

void CThread::SetParam(DWORD param) {
    m_dwParam = param;
}

BOOL CThread::Start() {
    if (m_hThread)
        return TRUE;
    ResetEvent(m_hStopEvent);
    m_nThreadId = 0;
    // Created suspended so that the handle and id are stored before the body can read them.
    m_hThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, ThreadEntry, this, CREATE_SUSPENDED, &m_nThreadId));
    if (!m_hThread)
        return FALSE;
    ResumeThread(m_hThread);
    return TRUE;
}

BOOL CThread::Stop(DWORD timeout) {
    if (!m_hThread)
        return TRUE;
    SetEvent(m_hStopEvent);
    // Stop has to come from another thread: the worker's handle cannot become signalled while the
    // worker itself waits on it here.
    if (WaitForSingleObject(m_hThread, timeout) != WAIT_OBJECT_0)
        return FALSE;
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_nThreadId = 0;
    return TRUE;
}

BOOL CThread::IsRunning() {
    // A zero wait only polls: a time-out means the thread has not ended yet.
    return m_hThread && WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT;
}

BOOL CThread::WaitForExit(DWORD ms) {
    return !m_hThread || WaitForSingleObject(m_hThread, ms) == WAIT_OBJECT_0;
}

BOOL CThread::SetPriority(int priority) {
    return SetThreadPriority(m_hThread, priority);
}

BOOL CThread::WaitForStop(DWORD ms) {
    return WaitForSingleObjectEx(m_hStopEvent, ms, TRUE) != WAIT_TIMEOUT;
}

unsigned __stdcall CThread::ThreadEntry(void* object) {
    auto* self = static_cast<CThread*>(object);
    CoGetCurrentLogicalThreadId(&self->m_guidLogicalThreadId);
    return self->Run();
}
