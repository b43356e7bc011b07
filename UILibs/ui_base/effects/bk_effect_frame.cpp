/*
 * Paces the frames of one effect from a thread of its own. Callers leave a run or a stop in fields
 * under m_mutex and wake the thread with a message; Main reads those fields before each wait. On a
 * timer tick it posts the frame message, then skips ticks until Answer arrives. The thread leaves
 * on quit, on stop or after idling, and BeginRun starts a new one when needed.
 */
#include "UILibs/ui_base/effects/bk_effect_frame.h"

#include "platform/kernel/thread.h"

BkEffectFrameThread::~BkEffectFrameThread() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_quit = true;
    const bool alive = m_alive;
    lock.unlock();
    // The wake makes GetMessageW return so that the loop sees m_quit; without it the join could
    // wait for a timer.
    if (alive)
        PostToThread(kWake, 0, 0);
    if (m_thread.joinable())
        m_thread.join();
}

void BkEffectFrameThread::PostToThread(UINT message, WPARAM wParam, LPARAM lParam) {
    // A thread that has just left has no queue any more; the post then fails and changes nothing.
    PostThreadMessageW(m_threadId, message, wParam, lParam);
}

void BkEffectFrameThread::BeginRun(HWND hwnd, UINT message, int interval, UINT_PTR serial, LPARAM number) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_hwnd = hwnd;
    m_message = message;
    m_interval = interval;
    m_serial = serial;
    m_number = number;
    m_runRequested = true;
    // Cancels a stop the thread has not seen yet, so a Stop followed at once by a Start keeps the
    // same thread.
    m_stop = false;
    if (m_alive) {
        lock.unlock();
        PostToThread(kWake, 0, 0);
        return;
    }
    // A thread that left on its own (idle, or after a stop) is joined before the next one starts.
    std::thread old = std::move(m_thread);
    // The leaving thread takes the mutex once more at the end of Main, so joining it with the lock
    // held would deadlock.
    lock.unlock();
    if (old.joinable())
        old.join();
    lock.lock();
    m_alive = true;
    m_started = false;
    m_thread = std::thread(&BkEffectFrameThread::Main, this);
    // Waits until the new thread has its queue and has published its id; PostToThread needs both.
    m_ready.wait(lock, [this] { return m_started; });
}

void BkEffectFrameThread::Answer(UINT_PTR serial, bool more) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_alive)
        return;
    lock.unlock();
    PostToThread(kAnswer, serial, more ? 1 : 0);
}

void BkEffectFrameThread::RequestStop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Also drops a run that was requested but not yet picked up. The caller does not wait for the
    // thread to leave.
    m_runRequested = false;
    m_stop = true;
    if (!m_alive)
        return;
    lock.unlock();
    PostToThread(kWake, 0, 0);
}

bool BkEffectFrameThread::IsAlive() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_alive;
}

bool BkEffectFrameThread::IsRunning() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

bool BkEffectFrameThread::IsWaitingForFrame() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running && !m_pending;
}

void BkEffectFrameThread::Main() {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here on
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threadId = GetCurrentThreadId();
        m_started = true;
    }
    m_ready.notify_all();

    HWND hwnd = nullptr;
    UINT message = 0;
    UINT_PTR serial = 0;
    LPARAM number = 0;
    UINT_PTR frameTimer = 0;
    UINT_PTR idleTimer = SetTimer(nullptr, 0, kIdleLimitMs, nullptr);
    auto setPending = [this](bool pending) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending = pending;
    };
    // Takes the mutex itself, so it must be called without it. Zeroing frameTimer makes ticks and
    // answers still queued count for nothing.
    auto endRun = [&] {
        KillTimer(nullptr, frameTimer);
        frameTimer = 0;
        idleTimer = SetTimer(nullptr, 0, kIdleLimitMs, nullptr);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        m_pending = false;
    };
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_quit || m_stop) {
                // Cleared under the same lock as the check, so BeginRun sees either a thread that
                // will read its request or one it must replace.
                m_alive = false;
                break;
            }
            if (m_runRequested) {
                m_runRequested = false;
                hwnd = m_hwnd;
                message = m_message;
                serial = m_serial;
                number = m_number;
                KillTimer(nullptr, idleTimer);
                idleTimer = 0;
                // A timer still running is replaced under its id. Negative intervals become 0, as
                // -5 cast to UINT would be 4294967291 ms.
                frameTimer = SetTimer(nullptr, frameTimer, static_cast<UINT>(m_interval > 0 ? m_interval : 0),
                                      nullptr);
                m_running = true;
                // A frame of the previous run may never be answered, and must not hold up this
                // one.
                m_pending = false;
            }
        }
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_alive = false;
            break;
        }
        if (msg.message == kAnswer) {
            if (frameTimer && msg.wParam == serial) {
                setPending(false);
                if (msg.lParam == 0)
                    endRun();
            }
        } else if (msg.message == WM_TIMER && frameTimer && msg.wParam == frameTimer) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_pending)
                continue;  // the last frame is still being answered: this one is skipped
            lock.unlock();
            if (PostMessageW(hwnd, message, serial, number)) {
                // Set after the post without a race: the answer is a message to this same thread
                // and cannot be read before the next GetMessageW.
                setPending(true);
            } else {
                endRun();  // the window is gone
            }
        } else if (msg.message == WM_TIMER && idleTimer && msg.wParam == idleTimer) {
            // Leaving is decided under the lock, so a run asked for meanwhile is never lost.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_runRequested) {
                m_alive = false;
                break;
            }
        }
    }
    KillTimer(nullptr, frameTimer);
    KillTimer(nullptr, idleTimer);
    // The loop can be left in mid-run, so the flags are reset here for IsRunning and
    // IsWaitingForFrame.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_pending = false;
}
