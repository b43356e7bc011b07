// The worker that adds files from the command line to the default play list and plays them, and
// starts playing at start-up when the option asks for it. It talks to the play services from its own
// thread, so the user-interface thread never waits for file parsing; it never touches a window: it
// asks for the main window to come up through the callback it was made with.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CPlayCommandListener {
public:
    // bringUp is called on the listener's thread just before the files are played; it must only post.
    explicit CPlayCommandListener(std::function<void()> bringUp);
    // Waits for the work in hand to finish; later work is dropped.
    ~CPlayCommandListener();
    CPlayCommandListener(const CPlayCommandListener&) = delete;
    CPlayCommandListener& operator=(const CPlayCommandListener&) = delete;

    // From any thread.
    void PostPlayFiles(std::vector<std::u16string> paths);
    void PostAutoPlay();
    // Runs f on the listener's thread after the work posted before it (for tests and shutdown).
    void PostCall(std::function<void()> f);

    // The paths waiting because the play services could not be had (listener thread only).
    const std::vector<std::u16string>& Pending() const { return m_pending; }

private:
    void Run();
    void AddFilesAndPlay();
    void AutoPlayOnStart();

    std::function<void()> m_bringUp;
    std::vector<std::u16string> m_pending;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};
