// Thread message queues: sent and posted messages, retrieval order and timers. Painting triggers
// are in message_paint.cpp, focus, activation and capture in message_focus.cpp, DefWindowProcW in
// message_defproc.cpp, injected input in message_input.cpp.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/base/utf.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_internal.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_test.h"

namespace vireola::ui {

// With a manual clock the time is whatever State().manualNow holds, so timers and double clicks
// depend on that value alone. Otherwise it comes from the steady clock, which a change of the
// system's date cannot move.
uint64_t NowMs() {
    if (State().manualClock)
        return State().manualNow;
    static const auto start = std::chrono::steady_clock::now();
    // Start well above zero so "time since the last click" arithmetic never sees a negative stamp.
    return 100000 +
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
               .count();
}

static void ThreadExitLocked(const std::shared_ptr<ThreadQueue>& q);

namespace {

// How often a busy queue looks for windows whose pixels can go.
constexpr uint64_t kPixelsWalkMs = 250;
// The queue's owner on its thread: when the thread ends, the destructor takes the lock and removes
// the queue with its windows. A thread that never needed a queue holds null here and skips that.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> q;
    ~QueueHolder() {
        if (q) {
            Guard g(Mutex());
            ThreadExitLocked(q);
        }
    }
};
thread_local QueueHolder t_queue;
// A depth rather than a flag, because a window procedure serving one sent message can wait in
// SendMessageW and serve another. InSendMessage stays true until the outermost one returns.
thread_local int t_inSend = 0;
// The queued message DispatchMessage is handing to a window procedure on this thread.
thread_local const MSG* t_dispatching = nullptr;
// Set by the first call of NextMessage on this thread, even for a peek, and not cleared
// afterwards.
thread_local bool t_runsLoop = false;
}  // namespace

bool RunsMessageLoop() {
    return t_runsLoop;
}

// Makes the calling thread's queue on first use and registers it under the thread id, so other
// threads can find it. The thread's holder and the shared map both own it, so the raw pointer
// stays good on this thread until the thread ends.
ThreadQueue* CurrentQueueLocked() {
    if (!t_queue.q) {
        t_queue.q = std::make_shared<ThreadQueue>();
        t_queue.q->tid = CurrentTid();
        State().queues[t_queue.q->tid] = t_queue.q;
    }
    return t_queue.q.get();
}

// Unlike CurrentQueueLocked this creates nothing. It gives null for a thread that has not used its
// queue yet or has ended, and callers turn that into a failed post or a 0 answer.
ThreadQueue* QueueForThreadLocked(pid_t tid) {
    auto it = State().queues.find(tid);
    return it == State().queues.end() || !it->second->alive ? nullptr : it->second.get();
}

void WakeAllLocked() {
    for (auto& [tid, q] : State().queues)
        q->Wake();
}

// A thread that ends takes its windows with it; senders waiting on it get 0.
static void ThreadExitLocked(const std::shared_ptr<ThreadQueue>& q) {
    q->alive = false;
    // Each record lives on the stack of a sender waiting in SendMessageW. Setting done and waking
    // the sender ends that wait, which no one else would do once this thread is gone.
    for (SentMsg* s : q->sent) {
        s->done = true;
        s->sender->Wake();
    }
    q->sent.clear();
    auto& st = State();
    // The handles are collected first and the windows looked up again one by one, so the map is
    // not changed while it is walked.
    std::vector<HWND> mine;
    for (auto& [h, w] : st.windows) {
        if (w->tid == q->tid)
            mine.push_back(w->hwnd);
    }
    for (HWND h : mine) {
        Window* w = FindWindowLocked(h);
        if (!w)
            continue;
        // A window whose parent is missing from the map is listed among the top-level windows, so
        // that list is the one to clean.
        auto& list =
            w->parent && FindWindowLocked(w->parent) ? FindWindowLocked(w->parent)->children : st.topLevels;
        list.erase(std::remove(list.begin(), list.end(), h), list.end());
        ForgetWindowInputLocked(h);
        if (w->native)
            CurrentBackend().DestroyNativeWindow(w->native);
    }
    // The windows leave the map only after the loop above, because finding a parent's child list
    // and the ancestor walk in ForgetWindowInputLocked both need the entries still there.
    for (HWND h : mine)
        st.windows.erase(reinterpret_cast<uintptr_t>(h));
    st.queues.erase(q->tid);
}

// Drops posted and input messages for the window from every thread's queue. Sent messages are left
// in place: ServeOneSentLocked answers 0 for a window it can't find, so their senders still get
// released.
void PurgeMessagesLocked(HWND h) {
    for (auto& [tid, q] : State().queues) {
        auto& p = q->posted;
        p.erase(std::remove_if(p.begin(), p.end(), [h](const QueuedMsg& m) { return m.msg.hwnd == h; }),
                p.end());
    }
}

void RemoveTimersLocked(HWND h) {
    for (auto& [tid, q] : State().queues) {
        auto& t = q->timers;
        t.erase(std::remove_if(t.begin(), t.end(), [h](const Timer& x) { return x.hwnd == h; }), t.end());
    }
}

void ForgetWindowInputLocked(HWND h) {
    auto& st = State();
    // A window that goes away takes focus, activation and capture from its whole subtree.
    auto inside = [h](HWND x) {
        // Walks from x up through its parents, so it is true for h itself and anything below it.
        // This needs h and the windows between still in the map, so call it before they are
        // erased.
        for (Window* w = FindWindowLocked(x); w; w = w->parent ? FindWindowLocked(w->parent) : nullptr) {
            if (w->hwnd == h)
                return true;
        }
        return false;
    };
    if (st.focus && inside(st.focus))
        st.focus = nullptr;
    if (st.active && inside(st.active))
        st.active = nullptr;
    if (st.capture && inside(st.capture))
        st.capture = nullptr;
    if (st.mouseOver && inside(st.mouseOver))
        st.mouseOver = nullptr;
    // Forgetting the last click keeps a later press from pairing with a click on a window that is
    // gone.
    if (st.lastClickWnd == h)
        st.lastClickWnd = nullptr;
}

// Runs on the thread that owns q, with at least one sent message waiting. The lock is released
// around the window procedure, so callers must look up windows and queue contents again
// afterwards.
static void ServeOneSentLocked(Guard& g, ThreadQueue* q) {
    SentMsg* s = q->sent.front();
    // The record leaves the queue before the lock is released, so a nested wait inside the
    // procedure serves the next message instead of this one again.
    q->sent.pop_front();
    Window* w = FindWindowLocked(s->hwnd);
    WNDPROC proc = w ? w->proc : nullptr;
    g.unlock();
    ++t_inSend;
    LRESULT r = proc ? proc(s->hwnd, s->msg, s->wParam, s->lParam) : 0;
    --t_inSend;
    g.lock();
    // The record belongs to the sender's stack. Once done is set and the lock is released the
    // sender may return, so nothing may touch s after this function.
    s->result = r;
    s->done = true;
    s->sender->Wake();
}

static bool FilterMatches(const MSG& m, HWND filter, UINT min, UINT max) {
    if (min != 0 || max != 0) {
        // A range with min above max wraps around: with min 0x200 and max 0x10, messages 0x05 and
        // 0x300 pass and 0x100 does not. Two zeros mean no range at all.
        if (min <= max ? (m.message < min || m.message > max) : (m.message < min && m.message > max))
            return false;
    }
    // A filter of -1 asks for messages that belong to no window, such as those from
    // PostThreadMessageW.
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
        return m.hwnd == nullptr;
    if (!filter || filter == m.hwnd)
        return true;
    // A window filter also accepts messages for its descendants at any depth.
    for (Window* w = FindWindowLocked(m.hwnd); w && w->parent; w = FindWindowLocked(w->parent)) {
        if (w->parent == filter)
            return true;
    }
    return false;
}

// The same range rule as in FilterMatches, for the messages made on demand (quit, paint, timer),
// whose number is known before a message exists.
static bool RangeHas(UINT msg, UINT min, UINT max) {
    if (min == 0 && max == 0)
        return true;
    return min <= max ? (msg >= min && msg <= max) : (msg >= min || msg <= max);
}

// Searches depth first, a window before its children, so parents paint before what lies on them. A
// hidden window ends the search of its whole subtree. A window of another thread is not returned,
// but its children are still searched.
static Window* FindPaintWindowLocked(Window* w, ThreadQueue* q, HWND filter) {
    if (!(w->style & WS_VISIBLE))
        return nullptr;
    if (w->tid == q->tid && (!w->invalid.Empty() || w->internalPaint)) {
        MSG m{};
        m.hwnd = w->hwnd;
        if (FilterMatches(m, filter, 0, 0))
            return w;
    }
    for (HWND c : w->children) {
        if (Window* cw = FindWindowLocked(c)) {
            if (Window* found = FindPaintWindowLocked(cw, q, filter))
                return found;
        }
    }
    return nullptr;
}

static LPARAM ClientPointLocked(HWND h, POINT screen) {
    Window* w = FindWindowLocked(h);
    if (!w)
        return 0;
    POINT o = ClientOriginOnScreenLocked(w);
    return MAKELPARAM(screen.x - o.x, screen.y - o.y);
}

bool IsMouseMsg(UINT m) {
    return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST;
}
static bool IsButtonDown(UINT m) {
    return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN;
}

// Bit 0x80 means the key is down, bit 0x01 is the toggle. The toggle flips only when the key was
// up, so auto-repeat leaves it alone: from 0x00, press gives 0x81, repeat 0x81, release 0x01, the
// next press 0x80. The callers apply this when a message is removed, so key state follows what the
// thread has read, not what has arrived.
static void ApplyKeyStateLocked(const QueuedMsg& m) {
    if (!m.hasKey)
        return;
    BYTE& k = State().keys[m.vk];
    if (m.keyDown) {
        if (!(k & 0x80))
            k ^= 0x01;
        k |= 0x80;
    } else {
        k &= ~0x80;
    }
}

// Turns a raw mouse record into the message a window procedure sees: hit test, activation on click,
// WM_SETCURSOR, non-client forms and double clicks. False when the message is eaten.
static bool CookMouseInput(MSG* msg) {
    // The capture is decided when the input is taken, as on Windows: a capture set after the input
    // arrived (a drag loop) still gets it, even input that hit no window.
    HWND cap = GetCapture();
    if (cap && GetWindowThreadProcessId(cap, nullptr) == static_cast<DWORD>(CurrentTid()))
        msg->hwnd = cap;
    HWND h = msg->hwnd;
    if (!h || !IsWindow(h))
        return false;
    bool captured = GetCapture() == h;
    LRESULT ht = HTCLIENT;
    // The wheel goes on with its lParam untouched, without hit test, activation or cursor message.
    // A capture has already redirected it above.
    if (msg->message == WM_MOUSEWHEEL)
        return true;
    // A captured window gets no hit test: ht stays HTCLIENT, so it receives client messages even
    // when the mouse is outside it.
    if (!captured) {
        ht = SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(msg->pt.x, msg->pt.y));
        if (ht == HTTRANSPARENT || ht == HTERROR)
            ht = HTNOWHERE;
    }
    if (IsButtonDown(msg->message) && !captured) {
        HWND top = GetAncestor(h, GA_ROOT);
        bool noActivate = (GetWindowLongPtrW(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0;
        // WM_MOUSEACTIVATE is asked only when the press would change the active window. Answers 1
        // and 2 activate it, while 2 and 4 swallow the press, so the caller looks for another
        // message.
        if (top && top != GetActiveWindow() && !noActivate) {
            LRESULT ma = SendMessageW(h, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                      MAKELPARAM(static_cast<WORD>(ht), msg->message));
            if (ma == MA_ACTIVATE || ma == 2 /*MA_ACTIVATEANDEAT*/)
                ActivateWindow(top, WA_CLICKACTIVE);
            if (ma == 2 || ma == 4 /*MA_NOACTIVATEANDEAT*/)
                return false;
        }
    }
    // The messages sent above ran window procedures, which may have destroyed the window.
    if (!IsWindow(h))
        return false;
    if (!captured)
        SendMessageW(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h),
                     MAKELPARAM(static_cast<WORD>(ht), msg->message));
    // The lock is taken only now, because everything above may send messages. The window is looked
    // up again, as it could have gone in between.
    Guard g(Mutex());
    Window* w = FindWindowLocked(h);
    if (!w)
        return false;
    auto& st = State();
    if (IsButtonDown(msg->message)) {
        // A second press counts as double when it hits the same window with the same button within
        // 500 ms and 2 pixels on each axis. Presses at 1000 and 1400 ms at (10,10) and (12,9)
        // qualify; one at 1501 ms does not. The client area also needs CS_DBLCLKS, other areas
        // don't.
        bool dbl = st.lastClickWnd == h && st.lastClickMsg == msg->message &&
                   msg->time - st.lastClickTime <= GetDoubleClickTime() &&
                   std::abs(msg->pt.x - st.lastClickPt.x) <= 2 &&
                   std::abs(msg->pt.y - st.lastClickPt.y) <= 2 &&
                   ((w->cls->style & CS_DBLCLKS) || ht != HTCLIENT);
        if (dbl) {
            msg->message += 2;  // xBUTTONDOWN -> xBUTTONDBLCLK
            // Clearing the window makes a third quick press start a new pair, so three presses
            // give down, double click, down.
            st.lastClickWnd = nullptr;
        } else {
            st.lastClickWnd = h;
            st.lastClickMsg = msg->message;
            st.lastClickTime = msg->time;
            st.lastClickPt = msg->pt;
        }
    }
    if (ht == HTCLIENT) {
        msg->lParam = ClientPointLocked(h, msg->pt);
    } else {
        // Non-client mouse messages follow the same sequence as the client ones, so shifting the
        // base is enough: WM_LBUTTONDOWN 0x201 becomes WM_NCLBUTTONDOWN 0x0A1. These carry the
        // hit-test code in wParam and screen coordinates in lParam.
        msg->message = msg->message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
        msg->wParam = static_cast<WPARAM>(ht);
        msg->lParam = MAKELPARAM(msg->pt.x, msg->pt.y);
    }
    return true;
}

// Serves one sent message, else runs one task posted to this thread; false when there is neither.
static bool ServeSentOrTaskLocked(Guard& g, ThreadQueue* q) {
    if (!q->sent.empty()) {
        ServeOneSentLocked(g, q);
        return true;
    }
    if (!q->tasks.empty()) {
        // The task is moved out and removed before the lock is released, since it may run a
        // message loop itself and would otherwise find itself again.
        std::function<void()> task = std::move(q->tasks.front());
        q->tasks.pop_front();
        g.unlock();
        task();
        g.lock();
        return true;
    }
    return false;
}

// What a look at one source of messages found.
enum class Taken { kNone, kMessage, kLookAgain };

// The first posted or input message that passes the filter, its input state applied when it is removed.
static Taken TakePostedLocked(Guard& g, ThreadQueue* q, MSG* out, HWND filter, UINT min, UINT max,
                              bool remove) {
    // A key goes to the window that has the focus when the key is read, as a key typed just after
    // a click that moves the focus (opening a list) belongs to where the click put it.
    const auto retargeted = [&](const QueuedMsg& m) {
        MSG msg = m.msg;
        if (m.toFocus) {
            // Without a focus window the key goes to the active window. If the one found belongs
            // to another thread or is gone, the key keeps the window it was queued with.
            const HWND now = State().focus ? State().focus : State().active;
            const Window* w = FindWindowLocked(now);
            if (w && w->tid == q->tid)
                msg.hwnd = now;
        }
        return msg;
    };
    // The filter sees the window the key would go to now, not the one stored in the queue.
    auto it = std::find_if(q->posted.begin(), q->posted.end(), [&](const QueuedMsg& m) {
        return FilterMatches(retargeted(m), filter, min, max);
    });
    if (it == q->posted.end())
        return Taken::kNone;
    // A copy, because the queue can change while CookMouseInput runs without the lock, and an
    // iterator into it would no longer hold.
    QueuedMsg m = *it;
    m.msg = retargeted(m);
    if (remove)
        q->posted.erase(it);
    if (m.input && IsMouseMsg(m.msg.message)) {
        if (remove) {
            // Button state is updated before cooking, so the window procedures called there
            // already see the button down or up.
            ApplyKeyStateLocked(m);
            g.unlock();
            bool keep = CookMouseInput(&m.msg);
            g.lock();
            if (!keep)
                return Taken::kLookAgain;
        } else {
            // A peek that leaves the message in place sends nothing and activates nothing. It only
            // fills in client coordinates, so the same press can still turn into a double click or
            // non-client message when it is removed.
            m.msg.lParam = ClientPointLocked(m.msg.hwnd, m.msg.pt);
        }
    } else if (remove) {
        ApplyKeyStateLocked(m);
    }
    *out = m.msg;
    q->last = m.msg;
    // Text delivered with a key is kept beside q->last, where TranslateMessage finds it if it is
    // given this same message.
    if (remove && m.input && (m.msg.message == WM_KEYDOWN || m.msg.message == WM_SYSKEYDOWN)) {
        q->lastHasText = m.hasText;
        q->lastText = m.text;
    }
    return Taken::kMessage;
}

static bool TakeQuitLocked(ThreadQueue* q, MSG* out, UINT min, UINT max, bool remove) {
    // Quit is a flag, not a queue entry, so it waits until no matching posted message is left. The
    // window filter does not apply to it. Several PostQuitMessage calls give one WM_QUIT with the
    // last code.
    if (!q->quit || !RangeHas(WM_QUIT, min, max))
        return false;
    *out = MSG{nullptr,       WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, static_cast<DWORD>(NowMs()),
               State().cursor};
    if (remove)
        q->quit = false;
    q->last = *out;
    return true;
}

// WM_PAINT for the first window of this thread that needs painting.
static bool TakePaintLocked(ThreadQueue* q, MSG* out, HWND filter, UINT min, UINT max) {
    // When paintLooked equals the epoch, a full search has found nothing since the last
    // invalidation, and the walk over the windows is skipped.
    if (!RangeHas(WM_PAINT, min, max) || q->paintLooked == State().paintEpoch)
        return false;
    for (HWND h : State().topLevels) {
        Window* w = FindWindowLocked(h);
        if (!w)
            continue;
        if (Window* pw = FindPaintWindowLocked(w, q, filter)) {
            // Only the internal request is cleared here. The invalid region stays, so WM_PAINT
            // comes again until something validates the window.
            pw->internalPaint = false;
            *out = MSG{pw->hwnd, WM_PAINT, 0, 0, static_cast<DWORD>(NowMs()), State().cursor};
            q->last = *out;
            return true;
        }
    }
    // A filtered search may have passed over windows that need painting, so only an unfiltered one
    // may record that there are none.
    if (!filter)
        q->paintLooked = State().paintEpoch;
    return false;
}

// WM_TIMER for the timer most overdue at now; *next becomes the time the first timer is due.
static bool TakeTimerLocked(ThreadQueue* q, MSG* out, HWND filter, UINT min, UINT max, bool remove,
                            uint64_t now, uint64_t* next) {
    Timer* due = nullptr;
    if (RangeHas(WM_TIMER, min, max)) {
        for (Timer& t : q->timers) {
            MSG m{};
            m.hwnd = t.hwnd;
            if (!FilterMatches(m, filter, 0, 0))
                continue;
            // Choosing the earliest due time keeps a short timer that is always due from starving
            // the others.
            if (t.due <= now && (!due || t.due < due->due))
                due = &t;
            *next = std::min(*next, t.due);
        }
    }
    if (!due)
        return false;
    *out = MSG{due->hwnd,     WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), static_cast<DWORD>(now),
               State().cursor};
    // The next due time counts from now, so missed ticks merge into one. A 100 ms timer due at
    // 1000 and read at 1350 fires once and is next due at 1450.
    if (remove)
        due->due = now + due->elapse;
    q->last = *out;
    return true;
}

// Nothing to do: the work kept for such a moment runs now (it may post or paint: look again).
static bool RunIdleWorkLocked(Guard& g, ThreadQueue* q, HWND filter, UINT min, UINT max) {
    // Idle work runs only for an unfiltered look, since a filtered one finding nothing does not
    // mean the queue is empty.
    if (q->idle.empty() || State().idleWorkHeld || filter || min != 0 || max != 0)
        return false;
    // The list is taken whole before it runs, so work added by a task waits for the next idle
    // moment instead of changing the list being walked.
    std::vector<std::function<void()>> idle = std::move(q->idle);
    q->idle.clear();
    g.unlock();
    CurrentBackend().WaitUntilShown();
    for (auto& task : idle)
        task();
    g.lock();
    return true;
}

// Waits for a post or a wake-up, the timer due next at the latest (at now), and the deadline.
static void WaitLocked(Guard& g, ThreadQueue* q, DWORD timeoutMs,
                       std::chrono::steady_clock::time_point deadline, uint64_t now, uint64_t next) {
    // Under a manual clock, real time says nothing about when a timer is due, so only a wake-up or
    // the caller's deadline ends the wait.
    if (State().manualClock || next == UINT64_MAX) {
        if (timeoutMs == INFINITE) {
            q->cv.wait(g);
        } else {
            q->cv.wait_until(g, deadline);
        }
    } else {
        // A timer due at 5000, seen at 4700, gives a wait of 300 ms, shortened if the deadline
        // comes first.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(next - now);
        q->cv.wait_until(g, std::min(until, deadline));
    }
}

// The retrieval order: sent messages are served first, then posted and input messages in order,
// then WM_QUIT, then WM_PAINT, then WM_TIMER.
static bool NextMessage(MSG* out, HWND filter, UINT min, UINT max, UINT flags, bool wait,
                        DWORD timeoutMs = INFINITE) {
    t_runsLoop = true;
    CurrentBackend().FlushRestacks();
    Guard g(Mutex());
    ThreadQueue* q = CurrentQueueLocked();
    bool remove = (flags & PM_REMOVE) != 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Whether the backend was pumped since the last scan: the queue is scanned once more under the
    // lock before waiting, so a post, timer or clock change made while it was unlocked is not lost.
    bool pumped = false;
    for (;;) {
        // Every step that releases the lock restarts the scan from here, so messages sent
        // meanwhile are served before anything lower in the order.
        if (ServeSentOrTaskLocked(g, q))
            continue;
        const Taken posted = TakePostedLocked(g, q, out, filter, min, max, remove);
        if (posted == Taken::kLookAgain)
            continue;
        if (posted == Taken::kMessage || TakeQuitLocked(q, out, min, max, remove) ||
            TakePaintLocked(q, out, filter, min, max))
            return true;
        uint64_t now = NowMs();
        uint64_t next = UINT64_MAX;
        if (TakeTimerLocked(q, out, filter, min, max, remove, now, &next))
            return true;
        // A display backend turns its pending native events into queued input here.
        if (!pumped) {
            g.unlock();
            CurrentBackend().FlushRestacks();
            CurrentBackend().PumpEvents(0);
            g.lock();
            pumped = true;
            continue;
        }
        // Reset so that the next round, after a wake-up, pumps the backend again before it waits.
        pumped = false;
        if (RunIdleWorkLocked(g, q, filter, min, max))
            continue;
        // The queue has nothing to do: pixels of windows that have long shown the same go back. The
        // walk over the windows is not made at every wake of a busy queue (an animation's frames):
        // at most every kPixelsWalkMs, a skipped one made up by a wake of its own.
        if (!filter && min == 0 && max == 0) {
            const uint64_t at = NowMs();
            // After a walk at 1000 the next is set for 1250, and a wake at 1100 only limits the
            // wait to that time. If the clock goes back to 500, the gap of 750 exceeds
            // kPixelsWalkMs and the walk is made at once.
            if (at >= q->pixelsWalk || q->pixelsWalk - at > kPixelsWalkMs) {  // (a clock set back)
                q->pixelsWalk = at + kPixelsWalkMs;
                next = std::min(next, ReleaseIdlePixelsLocked(q->tid, at));
            } else {
                next = std::min(next, q->pixelsWalk);
            }
        }
        // A peek gives up only here, after native events were pumped and idle work was run.
        if (!wait)
            return false;
        if (timeoutMs != INFINITE && std::chrono::steady_clock::now() >= deadline)
            return false;
        WaitLocked(g, q, timeoutMs, deadline, now, next);
    }
}

void InvalidateLocked(Window* w, const Region* rgn, bool erase, bool children) {
    // Pixels that were let go come back blank: the window is invalidated whole, so it paints in the
    // usual order, parents before their children.
    if (Window* top = TopLevelOfLocked(w); top && top->pixelsReleased && !top->surface) {
        RemakePixelsLocked(top);
        return;
    }
    RECT client = ClientRectOf(w);
    Region add(client);
    if (rgn)
        add.Intersect(*rgn);
    // Also ends the recursion for children that the invalid area does not touch.
    if (add.Empty())
        return;
    w->invalid.Union(add);
    // A new epoch makes every thread's TakePaintLocked search again.
    ++State().paintEpoch;
    if (erase)
        w->erasePending = true;
    if (ThreadQueue* q = QueueForThreadLocked(w->tid))
        q->Wake();
    if (!children)
        return;
    for (HWND c : w->children) {
        Window* cw = FindWindowLocked(c);
        if (!cw || !(cw->style & WS_VISIBLE))
            continue;
        Region sub = add;
        // The region moves from this window's client coordinates to the child's. With the child at
        // x 20 and its client area 2 further in, x 50 becomes 28.
        sub.Offset(-(cw->rect.left + cw->client.left), -(cw->rect.top + cw->client.top));
        InvalidateLocked(cw, &sub, erase, true);
    }
}

}  // namespace vireola::ui

using namespace vireola::ui;

// ---- Sending and posting ----

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return 0;
    // On its own thread a send is a plain call that bypasses the queue. The lock is released
    // first, as the procedure may call back into these functions.
    if (w->tid == CurrentTid()) {
        WNDPROC proc = w->proc;
        g.unlock();
        return proc(hwnd, msg, wParam, lParam);
    }
    ThreadQueue* target = QueueForThreadLocked(w->tid);
    if (!target)
        return 0;
    ThreadQueue* me = CurrentQueueLocked();
    // The record stays on this stack while the target's queue points to it, so the function must
    // not return before done is set.
    SentMsg sm{hwnd, msg, wParam, lParam};
    sm.sender = me;
    target->sent.push_back(&sm);
    target->Wake();
    // While waiting for the answer, serve what is sent to this thread, so two threads that send to
    // each other do not deadlock.
    while (!sm.done) {
        // Only sent messages are served here. Posted messages, input and tasks wait until the
        // thread is back in its loop.
        if (!me->sent.empty()) {
            ServeOneSentLocked(g, me);
            continue;
        }
        me->cv.wait(g);
    }
    return sm.result;
}

BOOL vireola::ui::PostToQueueLocked(ThreadQueue* q, const QueuedMsg& m) {
    if (!q)
        return FALSE;
    q->posted.push_back(m);
    q->Wake();
    return TRUE;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Guard g(Mutex());
    QueuedMsg m;
    m.msg = MSG{hwnd, msg, wParam, lParam, static_cast<DWORD>(NowMs()), State().cursor};
    // Without a window the message goes to the calling thread's own queue.
    if (!hwnd)
        return PostToQueueLocked(CurrentQueueLocked(), m);
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    return PostToQueueLocked(QueueForThreadLocked(w->tid), m);
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    Guard g(Mutex());
    QueuedMsg m;
    m.msg = MSG{nullptr, msg, wParam, lParam, static_cast<DWORD>(NowMs()), State().cursor};
    // Fails for a thread that has no queue yet, because one is made only when that thread itself
    // first needs it.
    return PostToQueueLocked(QueueForThreadLocked(static_cast<pid_t>(threadId)), m);
}

void PostQuitMessage(int exitCode) {
    Guard g(Mutex());
    ThreadQueue* q = CurrentQueueLocked();
    q->quit = true;
    q->quitCode = exitCode;
    q->Wake();
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg)
        return -1;
    // The error result -1 is not zero, so a loop that tests only for non-zero would keep running
    // on a bad window handle.
    if (hwnd && hwnd != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) && !IsWindow(hwnd))
        return -1;
    NextMessage(msg, hwnd, filterMin, filterMax, PM_REMOVE, true);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg)
        return FALSE;
    return NextMessage(msg, hwnd, filterMin, filterMax, removeFlags, false) ? TRUE : FALSE;
}

static bool HasPendingLocked(ThreadQueue* q, DWORD mask) {
    // Posted tasks count as sent messages here, as both are served at the same step of the loop.
    if ((mask & QS_SENDMESSAGE) && (!q->sent.empty() || !q->tasks.empty()))
        return true;
    for (auto& m : q->posted) {
        if (m.input ? (mask & QS_INPUT) : (mask & QS_POSTMESSAGE))
            return true;
    }
    // A waiting quit counts as a posted message, though it is not in the posted list.
    if ((mask & QS_POSTMESSAGE) && q->quit)
        return true;
    if (mask & QS_PAINT) {
        for (auto& [h, w] : State().windows) {
            if (w->tid == q->tid && (w->style & WS_VISIBLE) && (!w->invalid.Empty() || w->internalPaint))
                return true;
        }
    }
    if (mask & QS_TIMER) {
        uint64_t now = NowMs();
        for (auto& t : q->timers) {
            if (t.due <= now)
                return true;
        }
    }
    return false;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE*, BOOL, DWORD milliseconds, DWORD wakeMask) {
    // Waiting on handles is not supported. With a count of 0, WAIT_OBJECT_0 means that a message
    // is pending; nothing is served or removed here.
    if (count != 0)
        return WAIT_FAILED;
    Guard g(Mutex());
    ThreadQueue* q = CurrentQueueLocked();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (HasPendingLocked(q, wakeMask))
            return WAIT_OBJECT_0 + count;
        if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline)
            return WAIT_TIMEOUT;
        uint64_t next = UINT64_MAX, now = NowMs();
        if ((wakeMask & QS_TIMER) && !State().manualClock) {
            for (auto& t : q->timers)
                next = std::min(next, t.due);
        }
        // The largest time point stands for no limit and is replaced by a plain wait below, so it
        // never reaches wait_until.
        auto until = milliseconds == INFINITE ? std::chrono::steady_clock::time_point::max() : deadline;
        if (next != UINT64_MAX)
            until = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(next - now));
        if (until == std::chrono::steady_clock::time_point::max()) {
            q->cv.wait(g);
        } else {
            q->cv.wait_until(g, until);
        }
    }
}

BOOL WaitMessage() {
    Guard g(Mutex());
    ThreadQueue* q = CurrentQueueLocked();
    while (!HasPendingLocked(q, QS_ALLINPUT)) {
        uint64_t next = UINT64_MAX, now = NowMs();
        if (!State().manualClock) {
            for (auto& t : q->timers)
                next = std::min(next, t.due);
        }
        if (next == UINT64_MAX) {
            q->cv.wait(g);
        } else {
            q->cv.wait_for(g, std::chrono::milliseconds(next - now));
        }
    }
    return TRUE;
}

DWORD GetQueueStatus(UINT flags) {
    Guard g(Mutex());
    ThreadQueue* q = CurrentQueueLocked();
    DWORD s = 0;
    for (DWORD bit :
         {QS_KEY, QS_MOUSEMOVE, QS_MOUSEBUTTON, QS_POSTMESSAGE, QS_TIMER, QS_PAINT, QS_SENDMESSAGE}) {
        if ((flags & bit) && HasPendingLocked(q, bit))
            s |= bit;
    }
    // Both words hold what is pending now; no record is kept of what is new since the last call.
    return MAKELONG(s, s);
}

BOOL InSendMessage() {
    return t_inSend > 0;
}

DWORD GetMessageTime() {
    Guard g(Mutex());
    // A message that was only peeked at also updates last, so this may refer to one still in the
    // queue.
    return CurrentQueueLocked()->last.time;
}

DWORD GetMessagePos() {
    Guard g(Mutex());
    POINT p = CurrentQueueLocked()->last.pt;
    return MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

WCHAR vireola::ui::CharForKey(UINT vk, bool shift, bool caps, bool ctrl) {
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl)
            return static_cast<WCHAR>(vk - 'A' + 1);
        // Shift and Caps Lock cancel each other out. With Ctrl the letters give control codes
        // instead: A gives 1, Z gives 26.
        return static_cast<WCHAR>((shift != caps) ? vk : vk - 'A' + 'a');
    }
    if (ctrl)
        return 0;
    // The string holds the shifted digits of a US keyboard, indexed by digit: Shift+1 gives '!',
    // Shift+0 gives ')'.
    if (vk >= '0' && vk <= '9')
        return static_cast<WCHAR>(shift ? u")!@#$%^&*("[vk - '0'] : vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return static_cast<WCHAR>('0' + vk - VK_NUMPAD0);
    switch (vk) {
        case VK_SPACE:
            return u' ';
        case VK_RETURN:
            return u'\r';
        case VK_BACK:
            return 8;
        case VK_TAB:
            return u'\t';
        case VK_ESCAPE:
            return 27;
        case VK_OEM_PLUS:
            return shift ? u'+' : u'=';
        case VK_OEM_MINUS:
            return shift ? u'_' : u'-';
        case VK_OEM_COMMA:
            return shift ? u'<' : u',';
        case VK_OEM_PERIOD:
            return shift ? u'>' : u'.';
        case VK_OEM_1:
            return shift ? u':' : u';';
        case VK_OEM_2:
            return shift ? u'?' : u'/';
        case VK_ADD:
            return u'+';
        case VK_SUBTRACT:
            return u'-';
        case VK_MULTIPLY:
            return u'*';
        case VK_DIVIDE:
            return u'/';
        case VK_DECIMAL:
            return u'.';
        default:
            return 0;
    }
}

static bool SameMessage(const MSG& a, const MSG& b) {
    return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam &&
           a.time == b.time;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    Guard g(Mutex());
    std::u16string chars;
    ThreadQueue* mine = CurrentQueueLocked();
    // The stored text belongs to the last key read. The comparison keeps it from being used for a
    // message that was built by hand or read earlier.
    if (mine->lastHasText && SameMessage(*msg, mine->last)) {
        // The display system's keyboard layout (or input method) already made the text of this key.
        chars = mine->lastText;
    } else {
        auto& k = State().keys;
        bool ctrl = (k[VK_CONTROL] & 0x80) != 0;
        // Ctrl together with Alt is not treated as Ctrl, so such a combination gives the plain
        // character rather than a control code.
        WCHAR ch = CharForKey(static_cast<UINT>(msg->wParam), (k[VK_SHIFT] & 0x80) != 0,
                              (k[VK_CAPITAL] & 1) != 0, ctrl && !(k[VK_MENU] & 0x80));
        if (ch)
            chars.assign(1, ch);
    }
    if (chars.empty())
        return FALSE;
    Window* w = FindWindowLocked(msg->hwnd);
    ThreadQueue* q = w ? QueueForThreadLocked(w->tid) : nullptr;
    if (!q)
        return FALSE;
    // Posted, so they come before any input still waiting, as on Windows.
    auto it = std::find_if(q->posted.begin(), q->posted.end(), [](const QueuedMsg& x) { return x.input; });
    for (char16_t c : chars) {
        QueuedMsg m;
        m.msg = *msg;
        m.msg.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
        m.msg.wParam = c;
        // Advancing past each inserted message keeps the characters in order, so text "ab" arrives
        // as a, then b.
        it = q->posted.insert(it, m) + 1;
    }
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg)
        return 0;
    // A timer with its own procedure is called directly, with no window lookup, so it also works
    // for thread timers without a window.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    Guard g(Mutex());
    Window* w = FindWindowLocked(msg->hwnd);
    if (!w)
        return 0;
    if (w->tid != CurrentTid()) {
        g.unlock();
        return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    }
    WNDPROC proc = w->proc;
    g.unlock();
    // The outer message is put back afterwards, because the procedure may run a loop of its own
    // that dispatches others.
    const MSG* outer = std::exchange(t_dispatching, msg);
    LRESULT result = proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    t_dispatching = outer;
    return result;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// ---- Timers ----

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    Guard g(Mutex());
    ThreadQueue* q;
    if (hwnd) {
        Window* w = FindWindowLocked(hwnd);
        if (!w || w->tid != CurrentTid())
            return 0;
        q = QueueForThreadLocked(w->tid);
    } else {
        q = CurrentQueueLocked();
    }
    if (!q)
        return 0;
    elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    if (!hwnd) {
        // A thread timer keeps the given id only if it replaces an existing one. Otherwise it gets
        // a fresh id, which the caller must take from the result.
        bool exists = id && std::any_of(q->timers.begin(), q->timers.end(),
                                        [&](const Timer& t) { return !t.hwnd && t.id == id; });
        if (!exists)
            id = State().nextThreadTimer++;
    }
    uint64_t due = NowMs() + elapse;
    // Setting an existing timer replaces its procedure and starts its period anew instead of
    // adding a second one.
    for (Timer& t : q->timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.elapse = elapse;
            t.due = due;
            t.proc = proc;
            q->Wake();
            return hwnd ? (id ? id : 1) : id;
        }
    }
    q->timers.push_back({hwnd, id, elapse, due, proc});
    q->Wake();
    // 0 would mean failure, so a window timer with id 0 reports 1, while the timer itself keeps id
    // 0.
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    Guard g(Mutex());
    ThreadQueue* q = CurrentQueueLocked();
    if (hwnd) {
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
        // The window's own queue is searched, so a window timer can be stopped from another
        // thread, although SetTimer accepts only windows of the calling thread.
        q = QueueForThreadLocked(w->tid);
        if (!q)
            return FALSE;
    }
    auto& t = q->timers;
    auto it = std::find_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd && x.id == id; });
    if (it == t.end())
        return FALSE;
    t.erase(it);
    // A WM_TIMER already taken by PeekMessage(PM_NOREMOVE) is not recalled; nothing else is pending.
    return TRUE;
}

DWORD GetTickCountForUi() {
    Guard g(Mutex());
    return static_cast<DWORD>(NowMs());
}

DWORD GetDoubleClickTime() {
    return 500;
}

namespace vireola::ui::test {

// Compares with the innermost message DispatchMessageW is handing to a procedure on this thread.
// Timer procedures and messages passed on to another thread are not recorded.
bool Dispatching(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const MSG* m = t_dispatching;
    return m && m->hwnd == hwnd && m->message == message && m->wParam == wParam && m->lParam == lParam;
}

}  // namespace vireola::ui::test
