// The frame thread of an animation effect: while a run lasts it posts the frame message to the
// effect's window once per frame interval, measured on the user-interface clock, and waits for the
// window's answer before it posts the next one, so frames never pile up in the queue.
//
// The thread never waits for the user-interface thread: it only posts. Ending a run, stopping and
// destroying are requests that the thread takes up at once, so the destructor joins it without a
// time-out and nothing is ever terminated. A thread that stays idle for 60 seconds ends by itself; the
// next run starts a new one.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/ui/winuser.h"

class BkEffectFrameThread {
public:
    BkEffectFrameThread() = default;
    BkEffectFrameThread(const BkEffectFrameThread&) = delete;
    BkEffectFrameThread& operator=(const BkEffectFrameThread&) = delete;
    ~BkEffectFrameThread();

    // Starts a run: every interval (at least the system's timer minimum) the message is posted to
    // hwnd with wParam = serial and lParam = number. Starts the thread when none is running.
    void BeginRun(HWND hwnd, UINT message, int interval, UINT_PTR serial, LPARAM number);
    // The window's answer to the frame of that run: false ends the run (the thread idles). Answers of
    // another run are ignored.
    void Answer(UINT_PTR serial, bool more);
    // Ends the run before its next frame; the thread then leaves.
    void RequestStop();
    // Whether a thread exists that takes requests.
    bool IsAlive();
    // Whether a run is under way (a frame is due or being answered).
    bool IsRunning();
    // Whether the thread waits for the next frame's time (no frame is out for an answer).
    bool IsWaitingForFrame();

    static constexpr UINT kIdleLimitMs = 60000;

private:
    enum Request : UINT { kWake = WM_APP + 1, kAnswer };
    void Main();
    void PostToThread(UINT message, WPARAM wParam, LPARAM lParam);

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::thread m_thread;
    DWORD m_threadId = 0;
    bool m_alive = false;
    bool m_started = false;
    bool m_quit = false;
    bool m_stop = false;
    bool m_running = false;
    bool m_pending = false;
    // The run asked for and not yet taken up by the thread.
    bool m_runRequested = false;
    HWND m_hwnd = nullptr;
    UINT m_message = 0;
    int m_interval = 0;
    UINT_PTR m_serial = 0;
    LPARAM m_number = 0;
};
