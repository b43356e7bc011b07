// Hands calls from worker threads to the user-interface thread: a call posted from any thread runs
// later on the thread that made the poster, from its message loop. The main program's objects that
// hear events on other threads use it, so that they only ever change on their own thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/ui/winuser.h"

class CUiPoster : public std::enable_shared_from_this<CUiPoster> {
public:
    // On the thread the calls are for; null when its message window cannot be made.
    static std::shared_ptr<CUiPoster> Create();
    // Calls still queued are dropped. May go on any thread.
    ~CUiPoster();
    CUiPoster(const CUiPoster&) = delete;
    CUiPoster& operator=(const CUiPoster&) = delete;

    // From any thread: the call runs on the poster's thread, in the order posted, unless the poster
    // is gone by then.
    void Post(std::function<void()> call);

private:
    CUiPoster() = default;
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void RunQueued();

    HWND m_window = nullptr;
    DWORD m_thread = 0;
    std::mutex m_lock;
    std::deque<std::function<void()>> m_queue;
};
