/*
 * Runs a derived class's Run on a single thread and asks it to end through an event. Stop only
 * signals and waits; the body has to notice the event, usually through WaitForStop, and return by
 * itself.
 */
#include "playback/worker_thread.h"

#include "platform/atl/atlexcept.h"
#include "platform/kernel/error.h"
#include "platform/kernel/synch.h"
#include "platform/kernel/thread.h"

CWorkerThread::CWorkerThread() {
    // Manual reset: once set, the event stays signalled for every later wait until Start clears
    // it.
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_stop == nullptr)
        AtlThrow(HRESULT_FROM_WIN32(GetLastError()));
}

CWorkerThread::~CWorkerThread() {
    if (m_thread != nullptr) {
        SetEvent(m_stop);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    CloseHandle(m_stop);
}

BOOL CWorkerThread::Start() {
    if (m_thread != nullptr)
        return TRUE;
    // Without this, a thread started after a Stop would see the old stop signal at once.
    ResetEvent(m_stop);
    m_thread = CreateThread(nullptr, 0, &CWorkerThread::ThreadEntry, this, 0, nullptr);
    return TRUE;
}

BOOL CWorkerThread::Stop(DWORD ms) {
    if (m_thread == nullptr)
        return TRUE;
    SetEvent(m_stop);
    // On a time-out the event remains set, so Stop can simply be called again.
    if (WaitForSingleObject(m_thread, ms) != WAIT_OBJECT_0)
        return FALSE;
    CloseHandle(m_thread);
    m_thread = nullptr;
    return TRUE;
}

BOOL CWorkerThread::IsRunning() {
    return m_thread != nullptr && WaitForSingleObject(m_thread, 0) == WAIT_TIMEOUT;
}

BOOL CWorkerThread::SetPriority(int priority) {
    return m_thread != nullptr && SetThreadPriority(m_thread, priority);
}

BOOL CWorkerThread::WaitForStop(DWORD ms) {
    return WaitForSingleObjectEx(m_stop, ms, TRUE) != WAIT_TIMEOUT;
}

DWORD WINAPI CWorkerThread::ThreadEntry(LPVOID self) {
    return static_cast<CWorkerThread*>(self)->Run();
}
