/*
 * Checks the message queue and the input built on it: the order in which posted messages, paints,
 * timers and idle work come out, sends, posts and wakes between threads, and the mouse, keyboard,
 * focus and activation messages that synthetic input leads to. A typical test makes windows,
 * drains their start-up messages, starts watching chosen messages in the shared log, then injects
 * input, drains again and compares the log. Tests about time switch to the manual clock before
 * setting timers or clicking. Those that install their own display backend put the headless one
 * back at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/kernel/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/dialog_hooks.h"
#include "platform/ui/tests/ui_test_support.h"
#include "platform/ui/winuser_extras.h"

using namespace uitest;
namespace uit = vireola::ui::test;

namespace {

class MessageTest : public UiTest {};

// Empties the queue without waiting. The watch list narrows what is returned and not what is
// dispatched. TranslateMessage may post a WM_CHAR, which a later round picks up. The last, empty
// peek is unfiltered and so counts as an idle moment: idle work that is due runs here.
std::vector<UINT> Drain(std::vector<UINT>* watch = nullptr) {
    std::vector<UINT> got;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (!watch || std::find(watch->begin(), watch->end(), m.message) != watch->end())
            got.push_back(m.message);
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return got;
}

TEST_F(MessageTest, PostedMessagesKeepOrderAndHonourFilters) {
    HWND top = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    HWND child = MakeWindow(WS_CHILD, 0, 0, 5, 5, top);
    HWND other = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    PostMessageW(top, WM_USER + 1, 0, 0);
    PostMessageW(other, WM_USER + 2, 0, 0);
    PostMessageW(child, WM_USER + 3, 0, 0);
    PostMessageW(nullptr, WM_USER + 4, 0, 0);
    PostQuitMessage(3);
    MSG m;
    // The range lets through the message of child and that of the thread; the older one is
    // returned, and PM_NOREMOVE leaves it for the later peek by window.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 3, WM_USER + 4, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 3u);
    ASSERT_TRUE(PeekMessageW(&m, top, 0, 0, PM_REMOVE));  // a window filter takes its children too
    EXPECT_EQ(m.message, WM_USER + 1u);
    ASSERT_TRUE(PeekMessageW(&m, top, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, child);
    ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));  // thread messages only
    EXPECT_EQ(m.message, WM_USER + 4u);
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, WM_USER + 2u);
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);  // WM_QUIT only after the posted messages
    // The exit code given to PostQuitMessage. The quit is reported once, so the next peek finds
    // nothing.
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageTest, PostedBeforePaintBeforeTimer) {
    uit::UseManualClock();
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    // Takes away the first paint of the new window, so the one seen later comes from the
    // InvalidateRect below.
    Drain();
    SetTimer(h, 1, 10, nullptr);
    // The three are made due in the reverse of the expected order, so the result must come from
    // their priority: posted, then paint, then timer.
    uit::AdvanceClock(10);
    InvalidateRect(h, nullptr, FALSE);
    PostMessageW(h, WM_USER, 0, 0);
    std::vector<UINT> watch{WM_USER, WM_PAINT, WM_TIMER};
    MSG m;
    std::vector<UINT> got;
    for (int i = 0; i < 3 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        got.push_back(m.message);
        DispatchMessageW(&m);
    }
    EXPECT_EQ(got, watch);
}

TEST_F(MessageTest, IdleWorkRunsOnlyOnceNothingIsLeftToDo) {
    uit::UseManualClock();
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    Drain();
    std::vector<UINT> got;
    constexpr UINT kIdle = 0;
    SetTimer(h, 1, 10, nullptr);
    uit::AdvanceClock(10);
    InvalidateRect(h, nullptr, FALSE);
    PostMessageW(h, WM_USER, 0, 0);
    // The work posts a message of its own, so the peek that runs it has something to return after
    // all. That fourth peek therefore adds kIdle and then WM_USER + 1, and the fifth finds
    // nothing.
    ASSERT_TRUE(vireola::ui::RunWhenIdle(h, [&] {
        got.push_back(kIdle);
        PostMessageW(h, WM_USER + 1, 0, 0);
    }));
    MSG m;
    // A filtered look that finds nothing is no idle moment.
    EXPECT_FALSE(PeekMessageW(&m, h, WM_USER + 5, WM_USER + 5, PM_REMOVE));
    EXPECT_TRUE(got.empty());
    for (int i = 0; i < 6 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        got.push_back(m.message);
        DispatchMessageW(&m);
    }
    KillTimer(h, 1);
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER, WM_PAINT, WM_TIMER, kIdle, WM_USER + 1}));
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));  // it ran once

    DestroyWindow(h);
    EXPECT_FALSE(vireola::ui::RunWhenIdle(h, [] {}));
}

// Held, idle work waits through idle moments; the hold's end wakes a thread waiting for messages.
TEST_F(MessageTest, HeldIdleWorkWaitsForTheHoldsEnd) {
    HWND h = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    Drain();
    vireola::ui::HoldIdleWork(true);
    int ran = 0;
    ASSERT_TRUE(vireola::ui::RunWhenIdle(h, [&] { ++ran; }));
    MSG m;
    // This peek is an idle moment, yet the work stays queued while the hold lasts.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(ran, 0);
    vireola::ui::HoldIdleWork(false);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(ran, 1);
    DestroyWindow(h);

    // The hold is set before the thread starts and applies to it too, so its work cannot run until
    // this thread lets go.
    vireola::ui::HoldIdleWork(true);
    std::promise<void> waiting;
    std::promise<void> done;
    std::thread other([&] {
        HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
        vireola::ui::RunWhenIdle(w, [&] {
            done.set_value();
            PostQuitMessage(0);
        });
        // Tells that the work is registered. The thread may or may not be inside GetMessage when
        // the hold ends; the work has to run either way.
        waiting.set_value();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        DestroyWindow(w);
    });
    waiting.get_future().wait();
    vireola::ui::HoldIdleWork(false);
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    other.join();
}

TEST_F(MessageTest, TimersUnderManualClock) {
    uit::UseManualClock();
    HWND h = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    int anchor = 0;
    UINT_PTR id = reinterpret_cast<UINT_PTR>(&anchor);  // element addresses are used as ids
    EXPECT_EQ(SetTimer(h, id, 0, nullptr), id);
    MSG m;
    uit::AdvanceClock(9);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));  // 0 ms is raised to 10
    uit::AdvanceClock(1);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(m.wParam, id);
    uit::AdvanceClock(1000);  // late timers do not pile up
    EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_TRUE(KillTimer(h, id));
    EXPECT_FALSE(KillTimer(h, id));
    uit::AdvanceClock(50);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));

    // Static because a timer callback is a plain function pointer and the lambda can capture
    // nothing; set to 0 again for repeated runs of the test.
    static int fired;
    fired = 0;
    // Without a window the id passed in is ignored and a new one is returned, which KillTimer
    // needs. The callback is run by the DispatchMessage inside Drain.
    UINT_PTR threadTimer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) { ++fired; });
    EXPECT_NE(threadTimer, 0u);
    uit::AdvanceClock(30);
    Drain();
    EXPECT_EQ(fired, 1);
    KillTimer(nullptr, threadTimer);

    // A destroyed window's timers go with it.
    SetTimer(h, 5, 10, nullptr);
    DestroyWindow(h);
    uit::AdvanceClock(20);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(MessageTest, GetMessageWakesForTimerOnManualClock) {
    uit::UseManualClock();
    HWND h = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    SetTimer(h, 9, 100, nullptr);
    // The clock may move before or after this thread starts to wait. In the first case the timer
    // is already due, in the second the advance has to wake the wait.
    std::thread ticker([] { uit::AdvanceClock(100); });
    MSG m;
    ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    ticker.join();
}

TEST_F(MessageTest, CrossThreadSendIsServedWhileTargetWaits) {
    HWND h = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // Runs on the thread that owns the window, while that thread is inside GetMessage: a sent
    // message is served there and is not returned to the loop.
    TheLog().hooks[h] = [](UINT m, WPARAM w, LPARAM, LRESULT* r) {
        if (m != WM_USER)
            return false;
        *r = static_cast<LRESULT>(w * 2);
        // Since the loop does not see the send, the quit posted here is what ends it.
        if (w == 21)
            PostQuitMessage(0);
        return true;
    };
    std::atomic<LRESULT> answer{0};
    std::thread sender([&] { answer = SendMessageW(h, WM_USER, 21, 0); });
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0))
        DispatchMessageW(&m);
    sender.join();
    EXPECT_EQ(answer.load(), 42);
}

// The main thread sends WM_USER to the worker's window, whose hook sends WM_USER + 1 back before
// it answers. The main thread must serve that while it waits for its own send; it gives 10, the
// worker adds 1 and the outer send returns 11. If waiting threads did not serve sends, both would
// stand still.
TEST_F(MessageTest, SendsBetweenTwoThreadsDoNotDeadlock) {
    HWND mine = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    std::atomic<HWND> theirs{nullptr};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
        TheLog().hooks[w] = [mine](UINT m, WPARAM, LPARAM, LRESULT* r) {
            if (m != WM_USER)
                return false;
            *r = SendMessageW(mine, WM_USER + 1, 0, 0) + 1;  // calls back while the first send waits
            return true;
        };
        // Published after the hook is in place, so the main thread cannot send too early. Its own
        // hook is added after it has seen the handle, which keeps the two writes to the hook table
        // apart.
        theirs = w;
        MSG msg;
        // Setting stop wakes nobody, so the wait is cut into slices of 20 ms to notice it.
        while (!stop) {
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            else
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        DestroyWindow(w);
    });
    while (!theirs)
        std::this_thread::yield();
    TheLog().hooks[mine] = [](UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_USER + 1)
            return false;
        *r = 10;
        return true;
    };
    EXPECT_EQ(SendMessageW(theirs, WM_USER, 0, 0), 11);
    stop = true;
    worker.join();
    EXPECT_FALSE(IsWindow(theirs));
    TheLog().hooks.clear();
}

TEST_F(MessageTest, WindowsOfAnEndedThreadAreGone) {
    HWND orphan = nullptr;
    std::thread t([&] { orphan = MakeWindow(WS_POPUP, 0, 0, 10, 10); });
    t.join();
    EXPECT_FALSE(IsWindow(orphan));
    EXPECT_EQ(SendMessageW(orphan, WM_USER, 0, 0), 0);
}

TEST_F(MessageTest, PostThreadMessageReachesThatThread) {
    std::atomic<DWORD> tid{0};
    std::atomic<UINT> got{0};
    std::thread t([&] {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
        // Published after the peek, because a post to a thread that has no queue yet fails.
        tid = GetCurrentThreadId();
        GetMessageW(&m, nullptr, 0, 0);
        got = m.message;
    });
    while (!tid)
        std::this_thread::yield();
    EXPECT_TRUE(PostThreadMessageW(tid, WM_APP + 5, 0, 0));
    t.join();
    EXPECT_EQ(got.load(), WM_APP + 5u);
    EXPECT_FALSE(PostThreadMessageW(tid, WM_APP, 0, 0));  // the thread is gone
}

// A display whose event poll lets another thread post to the polling thread, once.
class PostingBackend : public StubBackend {
public:
    explicit PostingBackend(DWORD target) : target_(target) {}
    bool PumpEvents(int) override {
        // The exchange lets one poll do the posting, however many follow. The join makes sure that
        // the message is queued before the poll returns, so it arrives in the middle of the poll
        // and not at some time after it.
        if (!posted_.exchange(true))
            std::thread([this] { PostThreadMessageW(target_, WM_APP + 1, 0, 0); }).join();
        return false;
    }

private:
    DWORD target_;
    std::atomic<bool> posted_{false};
};

TEST_F(MessageTest, PostFromAnotherThreadDuringTheEventPollWakesTheWait) {
    ASSERT_TRUE(vireola::ui::InstallBackend(std::make_unique<PostingBackend>(GetCurrentThreadId())));
    // A wait that missed the post would sleep for good: a watchdog wakes it and says so.
    std::mutex m;
    std::condition_variable cv;
    bool done = false, woken = false;
    DWORD self = GetCurrentThreadId();
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        // The predicate covers a test that finishes before the watchdog starts to wait, as well as
        // spurious wake-ups. It gives false after 30 seconds without done.
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
            woken = true;
            PostThreadMessageW(self, WM_APP + 2, 0, 0);
        }
    });
    MSG msg;
    EXPECT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, WM_APP + 1u);
    {
        // done changes under the mutex, otherwise the watchdog could check it, miss the
        // notification and sleep out its time.
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    EXPECT_FALSE(woken);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    ASSERT_TRUE(vireola::ui::InstallBackend(vireola::ui::MakeHeadlessBackend()));
}

// A display whose first look at the restacks waits until a worker has ended.
class SlowStartBackend : public StubBackend {
public:
    void FlushRestacks() override {
        std::unique_lock lock(m);
        // The first call blocks, for 10 seconds at most; later ones pass. The wait gives up the
        // mutex, so the work can take it to set workEnded.
        if (!waited_.exchange(true))
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return workEnded; });
    }
    std::mutex m;
    std::condition_variable cv;
    bool workEnded = false;

private:
    std::atomic<bool> waited_{false};
};

// A thread that has not used its message queue yet waits beside a work that ends before the thread
// first looks at the queue (a display connection still being made): the work's wake is not lost.
TEST_F(MessageTest, AWorkThatEndsBeforeItsThreadFirstWaitsStillWakesIt) {
    auto owned = std::make_unique<SlowStartBackend>();
    // Ownership goes to InstallBackend, so a plain pointer is kept for the work to reach the mutex
    // and the flag. It is used while this backend is installed.
    SlowStartBackend* backend = owned.get();
    ASSERT_TRUE(vireola::ui::InstallBackend(std::move(owned)));
    std::atomic<DWORD> tid{0};
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    std::thread waiter([&] {
        tid = GetCurrentThreadId();
        vireola::ui::RunBeside(nullptr, [&](const std::function<void()>&) {
            std::lock_guard lock(backend->m);
            backend->workEnded = true;
            backend->cv.notify_all();
        });
        returned.set_value();
    });
    // A lost wake would leave the thread waiting for good: it is woken by hand and the test fails.
    bool woken = false;
    // Waits 30 seconds for the proper wake, then posts once a second. WM_NULL asks for nothing and
    // just wakes the thread; it is repeated because one post may come to nothing, for example
    // before the queue exists.
    while (done.wait_for(std::chrono::seconds(woken ? 1 : 30)) != std::future_status::ready) {
        woken = true;
        PostThreadMessageW(tid, WM_NULL, 0, 0);
    }
    waiter.join();
    EXPECT_FALSE(woken);
    ASSERT_TRUE(vireola::ui::InstallBackend(vireola::ui::MakeHeadlessBackend()));
}

// A key goes to the window with the focus when it is read, not when it was typed: a key typed right
// after a click that moves the focus (a list opened by it) belongs to the list.
TEST_F(MessageTest, AKeyGoesToTheFocusOfWhenItIsRead) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND a = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
    HWND b = MakeWindow(WS_CHILD | WS_VISIBLE, 50, 0, 50, 50, top);
    SetActiveWindow(top);
    SetFocus(a);
    Drain();
    TheLog().Watch({WM_KEYDOWN, WM_KEYUP, WM_CHAR});
    uit::Key('Q', true);
    SetFocus(b);
    uit::Key('Q', false);
    Drain();
    // WM_CHAR is posted by TranslateMessage inside Drain when the press is read, yet it comes
    // ahead of the release that was typed earlier.
    EXPECT_EQ(TheLog().Sequence(), (std::vector<Msg>{Posted(WM_KEYDOWN, 'Q').To(b), Posted(WM_CHAR).To(b),
                                                     Posted(WM_KEYUP, 'Q').To(b)}));
}

// A window whose invalid part could not be painted while it was hidden is painted once it shows,
// whichever way it comes to show: its style, its parent, or an internal paint.
TEST_F(MessageTest, AWindowThatComesToShowWithSomethingToPaintIsPainted) {
    HWND shown = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND hidden = MakeWindow(WS_POPUP, 0, 0, 100, 100);
    HWND a = MakeWindow(WS_POPUP, 0, 0, 20, 20);
    // b has the visible style itself; what hides it is its parent.
    HWND b = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, hidden);
    Drain();
    InvalidateRect(a, nullptr, FALSE);
    InvalidateRect(b, nullptr, FALSE);
    TheLog().Watch({WM_PAINT});
    Drain();  // nothing shows that needs painting
    EXPECT_TRUE(TheLog().Sequence().empty());
    SetWindowLongPtrW(a, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    Drain();
    EXPECT_EQ(TheLog().Messages(a).size(), 1u);
    SetParent(b, shown);
    Drain();
    EXPECT_EQ(TheLog().Messages(b).size(), 1u);
    const size_t before = TheLog().Messages(shown).size();
    RedrawWindow(shown, nullptr, nullptr, RDW_INTERNALPAINT);
    Drain();
    EXPECT_EQ(TheLog().Messages(shown).size(), before + 1);
}

TEST_F(MessageTest, PaintCoalescesAndErases) {
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    Drain();
    TheLog().Watch({WM_PAINT, WM_ERASEBKGND});
    // The bounds of the update region join both: left and top 0 from a, right 60 and bottom 70
    // from b. The wish to erase joins as well, so TRUE for b holds for the whole paint.
    RECT a{0, 0, 10, 10}, b{50, 50, 60, 70};
    InvalidateRect(h, &a, FALSE);
    InvalidateRect(h, &b, TRUE);
    RECT upd;
    ASSERT_TRUE(GetUpdateRect(h, &upd, FALSE));
    EXPECT_EQ(upd.right, 60);
    EXPECT_EQ(upd.bottom, 70);
    PAINTSTRUCT ps{};
    TheLog().hooks[h] = [&](UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_PAINT)
            return false;
        // BeginPaint sends WM_ERASEBKGND, which is why it follows the paint in the log, and takes
        // the invalid region away. Without that the paint would be reported again and Drain would
        // not end.
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        *r = 0;
        return true;
    };
    Drain();
    EXPECT_EQ(TheLog().Sequence(), (std::vector<Msg>{Posted(WM_PAINT, 0, 0), Sent(WM_ERASEBKGND)}));
    EXPECT_EQ(ps.rcPaint.left, 0);
    EXPECT_EQ(ps.rcPaint.bottom, 70);
    EXPECT_TRUE(ps.fErase);  // the class has no brush, so erasing is left to the painter
    EXPECT_FALSE(GetUpdateRect(h, &upd, FALSE));

    TheLog().Clear();
    InvalidateRect(h, nullptr, FALSE);
    ValidateRect(h, nullptr);
    Drain();
    EXPECT_TRUE(TheLog().entries.empty());

    InvalidateRect(h, &a, FALSE);
    // The paint goes straight to the window procedure, hence Sent and not Posted; with no erase
    // asked for, no WM_ERASEBKGND follows.
    UpdateWindow(h);  // synchronous
    EXPECT_EQ(TheLog().Sequence(), std::vector<Msg>{Sent(WM_PAINT, 0, 0)});

    TheLog().Clear();
    ShowWindow(h, SW_HIDE);
    InvalidateRect(h, nullptr, FALSE);
    Drain();
    EXPECT_TRUE(TheLog().entries.empty());  // hidden windows are not painted
    TheLog().hooks.clear();
}

TEST_F(MessageTest, ClickActivatesSetsCursorAndDoubleClicks) {
    uit::UseManualClock();
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top);
    HWND other = MakeWindow(WS_POPUP | WS_VISIBLE, 600, 600, 50, 50);
    ASSERT_EQ(GetActiveWindow(), other);
    Drain();
    TheLog().Watch(
        {WM_MOUSEACTIVATE, WM_ACTIVATE, WM_SETCURSOR, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK});
    // The child's corner is at 110, 110 on the screen, so this point is 5, 10 in its client area.
    uit::MouseMove(115, 120);
    uit::MouseButton(uit::Button::Left, true);
    Drain();
    std::vector<std::pair<HWND, UINT>> got;
    for (auto& e : TheLog().entries)
        got.emplace_back(e.hwnd, e.msg);
    // DefWindowProc passes WM_SETCURSOR and WM_MOUSEACTIVATE up to the parent first.
    std::vector<std::pair<HWND, UINT>> expected = {
        {child, WM_SETCURSOR},   {top, WM_SETCURSOR},  {child, WM_MOUSEACTIVATE},
        {top, WM_MOUSEACTIVATE}, {other, WM_ACTIVATE}, {top, WM_ACTIVATE},
        {child, WM_SETCURSOR},   {top, WM_SETCURSOR},  {child, WM_LBUTTONDOWN}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(TheLog().entries.back().lParam, MAKELPARAM(5, 10));
    EXPECT_EQ(TheLog().entries.back().wParam, static_cast<WPARAM>(MK_LBUTTON));
    EXPECT_EQ(GetActiveWindow(), top);

    struct Case {
        uint64_t wait;
        UINT expect;
    } cases[] = {{100, WM_LBUTTONDBLCLK}, {100, WM_LBUTTONDOWN}, {600, WM_LBUTTONDOWN}};
    // Time counts from the previous press. 100 ms after the first press gives a double click; the
    // next one, 100 ms later, starts anew because the pair is used up; 600 ms is longer than the
    // double-click time.
    for (auto& c : cases) {
        uit::MouseButton(uit::Button::Left, false);
        uit::AdvanceClock(c.wait);
        TheLog().Clear();
        uit::MouseButton(uit::Button::Left, true);
        Drain();
        EXPECT_EQ(TheLog().Messages(child).back(), c.expect) << c.wait;
    }
}

TEST_F(MessageTest, DisabledOwnerGetsNoClicksDuringAModalLoop) {
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND dialog = MakeWindow(WS_POPUP | WS_VISIBLE, 200, 0, 50, 50, owner);
    // Disabling the owner is what a modal dialog does while it is open. The click at 10, 10
    // vanishes; the one at 210, 10 reaches the dialog, whose left edge is at 200, as 10, 10.
    EnableWindow(owner, FALSE);
    Drain();
    TheLog().Watch({WM_LBUTTONDOWN});
    uit::MouseMove(10, 10);
    uit::MouseButton(uit::Button::Left, true);
    uit::MouseButton(uit::Button::Left, false);
    uit::MouseMove(210, 10);
    uit::MouseButton(uit::Button::Left, true);
    Drain();
    EXPECT_EQ(TheLog().Sequence(),
              std::vector<Msg>{Posted(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10)).To(dialog)});
    uit::MouseButton(uit::Button::Left, false);
}

TEST_F(MessageTest, CaptureKeepsTheMouseAndReportsItsLoss) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND a = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
    HWND b = MakeWindow(WS_CHILD | WS_VISIBLE, 50, 0, 50, 50, top);
    Drain();
    TheLog().Watch({WM_MOUSEMOVE, WM_CAPTURECHANGED, WM_LBUTTONUP});
    SetCapture(a);
    uit::MouseMove(500, 20);  // far outside: still to the capture, in its client coordinates
    Drain();
    EXPECT_EQ(TheLog().Sequence(a), std::vector<Msg>{Posted(WM_MOUSEMOVE, 0, MAKELPARAM(500, 20))});
    TheLog().Clear();
    // a is told that b takes over; releasing then tells b with a null handle. Both messages are
    // sent directly, so no Drain is needed before the check.
    SetCapture(b);
    ReleaseCapture();
    EXPECT_EQ(TheLog().Sequence(),
              (std::vector<Msg>{Sent(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(b)).To(a),
                                Sent(WM_CAPTURECHANGED, 0, 0).To(b)}));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(MessageTest, MouseLeaveIsPostedOnceWhenTheCursorLeaves) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND a = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
    Drain();
    TheLog().Watch({WM_MOUSEMOVE, WM_MOUSELEAVE});
    uit::MouseMove(10, 10);
    // The request holds for one leave. The move to 20, 20 stays inside a; the one to 70, 70 leaves
    // it and uses the request up, so 80, 80 brings no second WM_MOUSELEAVE.
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, a, HOVER_DEFAULT};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    uit::MouseMove(20, 20);
    uit::MouseMove(70, 70);
    uit::MouseMove(80, 80);
    Drain();
    EXPECT_EQ(TheLog().Sequence(), (std::vector<Msg>{Posted(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10)).To(a),
                                                     Posted(WM_MOUSEMOVE, 0, MAKELPARAM(20, 20)).To(a),
                                                     Posted(WM_MOUSELEAVE, 0, 0).To(a),
                                                     Posted(WM_MOUSEMOVE, 0, MAKELPARAM(70, 70)).To(top),
                                                     Posted(WM_MOUSEMOVE, 0, MAKELPARAM(80, 80)).To(top)}));
    TheLog().Clear();
    TrackMouseEvent(&tme);  // cursor already elsewhere: the leave comes at once
    Drain();
    EXPECT_EQ(TheLog().Sequence(a), std::vector<Msg>{Posted(WM_MOUSELEAVE, 0, 0)});
}

TEST_F(MessageTest, FocusAndActivationFollowWindowsOrder) {
    HWND first = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND edit = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, first);
    HWND second = MakeWindow(WS_POPUP, 200, 0, 100, 100);
    SetFocus(edit);
    Drain();
    TheLog().Watch({WM_NCACTIVATE, WM_ACTIVATE, WM_ACTIVATEAPP, WM_SETFOCUS, WM_KILLFOCUS});
    ShowWindow(second, SW_SHOW);
    // Each side is told of the other; KILLFOCUS names the gainer, SETFOCUS the loser.
    EXPECT_EQ(TheLog().Sequence(),
              (std::vector<Msg>{Sent(WM_NCACTIVATE, FALSE).To(first),
                                Sent(WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(second)).To(first),
                                Sent(WM_NCACTIVATE, TRUE).To(second),
                                Sent(WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(first)).To(second),
                                Sent(WM_KILLFOCUS, reinterpret_cast<WPARAM>(second), 0).To(edit),
                                Sent(WM_SETFOCUS, reinterpret_cast<WPARAM>(edit), 0).To(second)}));
    EXPECT_EQ(GetFocus(), second);

    TheLog().Clear();
    SetFocus(edit);  // focusing a child of an inactive window activates its root first
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_EQ(GetFocus(), edit);
    // One WM_SETFOCUS and no back and forth, although the activation of the root comes first.
    EXPECT_EQ(TheLog().Sequence(edit), std::vector<Msg>{Sent(WM_SETFOCUS)});

    // WS_EX_NOACTIVATE keeps the new window from taking activation when shown, and from receiving
    // it when first is destroyed.
    HWND noact = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, WS_EX_NOACTIVATE);
    EXPECT_EQ(GetActiveWindow(), first);
    DestroyWindow(first);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_TRUE(IsWindow(noact));
}

TEST_F(MessageTest, HidingAnActiveOwnedPopupGivesActivationBackToItsOwner) {
    HWND dialog = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND box = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, dialog);
    HWND other = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 0, 100, 100);
    SetActiveWindow(dialog);
    // A drop-down list of the box: owned through it by the dialog, focused while it is open.
    HWND list = MakeWindow(WS_POPUP | WS_VISIBLE, 10, 30, 50, 80, box);
    SetFocus(list);
    ASSERT_EQ(GetActiveWindow(), list);
    Drain();
    TheLog().Watch({WM_ACTIVATE, WM_ACTIVATEAPP});
    // other is visible and could be activated too, so the owner must be preferred over the next
    // window in the stacking order.
    ShowWindow(list, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), dialog);
    // The program never stopped being the active one, and the other window was not activated.
    EXPECT_EQ(TheLog().Sequence(),
              (std::vector<Msg>{Sent(WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(dialog)).To(list),
                                Sent(WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(list)).To(dialog)}));
    // Without an owner that can take it, activation goes to nobody.
    SetActiveWindow(other);
    ShowWindow(other, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(MessageTest, ShowingAShownWindowAgainActivatesItOnlyForTheCommandsThatRestore) {
    HWND shown = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND other = MakeWindow(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    const struct {
        int cmd;
        bool activates;
    } cases[] = {{SW_SHOW, false},
                 {SW_SHOWNA, false},
                 {SW_SHOWNOACTIVATE, false},
                 {SW_SHOWNORMAL, true},
                 {SW_RESTORE, true}};
    for (const auto& c : cases) {
        SetActiveWindow(other);
        EXPECT_TRUE(ShowWindow(shown, c.cmd));
        EXPECT_EQ(GetActiveWindow(), c.activates ? shown : other) << "command " << c.cmd;
    }
}

TEST_F(MessageTest, KeysGoToFocusWithStateAndCharacters) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND target = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    SetFocus(target);
    Drain();
    TheLog().Watch({WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN});
    // The whole sequence is typed before anything is read, so Shift is up again on the keyboard
    // when the A is taken from the queue.
    uit::Key(VK_SHIFT, true);
    uit::Key('A', true);
    uit::Key('A', false);
    uit::Key(VK_SHIFT, false);
    uit::Key('B', true);
    MSG m;
    std::vector<std::pair<UINT, WPARAM>> got;
    SHORT shiftWhileA = 0;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_KEYDOWN && m.wParam == 'A')
            shiftWhileA = GetKeyState(VK_SHIFT);
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    for (auto& e : TheLog().entries) {
        EXPECT_EQ(e.hwnd, target);
        got.emplace_back(e.msg, e.wParam);
    }
    std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'}, {WM_KEYUP, 'A'},
        {WM_KEYUP, VK_SHIFT},   {WM_KEYDOWN, 'B'}, {WM_CHAR, 'b'}};
    EXPECT_EQ(got, expected);
    // GetKeyState follows the messages read so far: negative means down, so Shift counted as held
    // when A was read. GetAsyncKeyState tells the state at this moment, and B has not been
    // released.
    EXPECT_LT(shiftWhileA, 0);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetAsyncKeyState('B'), 0);
    uit::Key('B', false);

    // Alt+F4 closes the top-level window through WM_SYSCOMMAND.
    uit::Key(VK_MENU, true);
    uit::Key(VK_F4, true);
    Drain();
    EXPECT_FALSE(IsWindow(top));
    uit::Key(VK_F4, false);
    uit::Key(VK_MENU, false);
}

TEST_F(MessageTest, WheelCarriesScreenPointAndDelta) {
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
    Drain();
    TheLog().Watch({WM_MOUSEWHEEL});
    uit::MouseMove(30, 40);
    uit::MouseWheel(-WHEEL_DELTA);
    Drain();
    ASSERT_EQ(TheLog().entries.size(), 1u);
    EXPECT_EQ(TheLog().entries[0].hwnd, h);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(TheLog().entries[0].wParam), -WHEEL_DELTA);
    // Wheel messages carry screen coordinates: in client coordinates of this window the point
    // would be 20, 30.
    EXPECT_EQ(TheLog().entries[0].lParam, MAKELPARAM(30, 40));
}

TEST_F(MessageTest, CaptionAndBorderDragsMoveAndSize) {
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 100);
    Drain();
    static LRESULT hit;
    // The answer to the hit test makes any point of the window act as the caption or the corner,
    // as the case asks. WM_SIZING changes the proposed rectangle in place and returns false, so
    // the ordinary handling goes on.
    TheLog().hooks[h] = [](UINT m, WPARAM w, LPARAM l, LRESULT* r) {
        if (m == WM_NCHITTEST) {
            *r = hit;
            return true;
        }
        if (m == WM_SIZING) {
            auto* rc = reinterpret_cast<RECT*>(l);
            // In the second case the right edge is dragged from 320 by 71 to 391, a width of 271;
            // 271 / 50 * 50 = 250, so it ends at 370.
            rc->right = rc->left + (rc->right - rc->left) / 50 * 50;  // snaps the width to steps of 50
        }
        return false;
    };
    TheLog().Watch({WM_ENTERSIZEMOVE, WM_MOVING, WM_SIZING, WM_EXITSIZEMOVE});
    // The cases build on each other: the first moves the window by 20, 40 to 120, 140, and the
    // second sizes it from there.
    struct Case {
        LRESULT hit;
        POINT from, to;
        RECT expect;
        std::vector<Msg> messages;
    } cases[] = {
        {HTCAPTION,
         {110, 110},
         {130, 150},
         {120, 140, 320, 240},
         {Sent(WM_ENTERSIZEMOVE, 0, 0), Sent(WM_MOVING, 0), Sent(WM_EXITSIZEMOVE, 0, 0)}},
        {HTBOTTOMRIGHT,
         {319, 239},
         {390, 249},
         {120, 140, 370, 250},
         {Sent(WM_ENTERSIZEMOVE, 0, 0), Sent(WM_SIZING, WMSZ_BOTTOMRIGHT), Sent(WM_EXITSIZEMOVE, 0, 0)}},
    };
    for (auto& c : cases) {
        hit = c.hit;
        TheLog().Clear();
        uit::MouseMove(c.from.x, c.from.y);
        uit::MouseButton(uit::Button::Left, true);
        uit::MouseMove(c.to.x, c.to.y);
        // The release must be queued before Drain, since the press starts a modal loop inside
        // DispatchMessage that runs until the button comes up.
        uit::MouseButton(uit::Button::Left, false);
        Drain();
        RECT rc;
        GetWindowRect(h, &rc);
        EXPECT_TRUE(EqualRect(&rc, &c.expect))
            << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;
        EXPECT_EQ(TheLog().Sequence(), c.messages);
        EXPECT_EQ(GetCapture(), nullptr);
    }
    // A late request, after the button came up, starts nothing.
    SendMessageW(h, WM_SYSCOMMAND, SC_MOVE + HTCAPTION, 0);
    TheLog().hooks.clear();
}

TEST_F(MessageTest, NestedLoopInsideAHandler) {
    HWND h = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    std::vector<int> order;
    TheLog().hooks[h] = [&](UINT m, WPARAM w, LPARAM, LRESULT* r) {
        if (m != WM_USER)
            return false;
        order.push_back(static_cast<int>(w));
        if (w == 1) {
            // A modal loop: runs until its own end marker, serving everything else meanwhile.
            MSG msg;
            // Dispatching 2 enters this same hook again, so 2 is recorded before the outer call
            // for 1 goes on. WM_APP ends the loop, -1 is added, and 3 is left for Drain: 1, 2, -1,
            // 3.
            while (GetMessageW(&msg, nullptr, 0, 0)) {
                if (msg.message == WM_APP)
                    break;
                DispatchMessageW(&msg);
            }
            order.push_back(-1);
        }
        *r = 0;
        return true;
    };
    PostMessageW(h, WM_USER, 1, 0);
    PostMessageW(h, WM_USER, 2, 0);
    PostMessageW(h, WM_APP, 0, 0);
    PostMessageW(h, WM_USER, 3, 0);
    Drain();
    EXPECT_EQ(order, (std::vector<int>{1, 2, -1, 3}));
    TheLog().hooks.clear();
}

}  // namespace
