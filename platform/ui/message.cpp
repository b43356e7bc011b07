// Thread message queues: sent and posted messages, retrieval order, timers, painting triggers,
// DefWindowProcW, focus, activation, capture and injected input.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/base/utf.h"
#include "platform/ui/backend.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_test.h"

namespace vireola::ui {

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
thread_local int t_inSend = 0;
// The queued message DispatchMessage is handing to a window procedure on this thread.
thread_local const MSG* t_dispatching = nullptr;
}  // namespace

ThreadQueue* CurrentQueueLocked() {
    if (!t_queue.q) {
        t_queue.q = std::make_shared<ThreadQueue>();
        t_queue.q->tid = CurrentTid();
        State().queues[t_queue.q->tid] = t_queue.q;
    }
    return t_queue.q.get();
}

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
    for (SentMsg* s : q->sent) {
        s->done = true;
        s->sender->Wake();
    }
    q->sent.clear();
    auto& st = State();
    std::vector<HWND> mine;
    for (auto& [h, w] : st.windows) {
        if (w->tid == q->tid)
            mine.push_back(w->hwnd);
    }
    for (HWND h : mine) {
        Window* w = FindWindowLocked(h);
        if (!w)
            continue;
        auto& list =
            w->parent && FindWindowLocked(w->parent) ? FindWindowLocked(w->parent)->children : st.topLevels;
        list.erase(std::remove(list.begin(), list.end(), h), list.end());
        ForgetWindowInputLocked(h);
        if (w->native)
            CurrentBackend().DestroyNativeWindow(w->native);
    }
    for (HWND h : mine)
        st.windows.erase(reinterpret_cast<uintptr_t>(h));
    st.queues.erase(q->tid);
}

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
    if (st.lastClickWnd == h)
        st.lastClickWnd = nullptr;
}

static void ServeOneSentLocked(Guard& g, ThreadQueue* q) {
    SentMsg* s = q->sent.front();
    q->sent.pop_front();
    Window* w = FindWindowLocked(s->hwnd);
    WNDPROC proc = w ? w->proc : nullptr;
    g.unlock();
    ++t_inSend;
    LRESULT r = proc ? proc(s->hwnd, s->msg, s->wParam, s->lParam) : 0;
    --t_inSend;
    g.lock();
    s->result = r;
    s->done = true;
    s->sender->Wake();
}

static bool FilterMatches(const MSG& m, HWND filter, UINT min, UINT max) {
    if (min != 0 || max != 0) {
        if (min <= max ? (m.message < min || m.message > max) : (m.message < min && m.message > max))
            return false;
    }
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
        return m.hwnd == nullptr;
    if (!filter || filter == m.hwnd)
        return true;
    for (Window* w = FindWindowLocked(m.hwnd); w && w->parent; w = FindWindowLocked(w->parent)) {
        if (w->parent == filter)
            return true;
    }
    return false;
}

static bool RangeHas(UINT msg, UINT min, UINT max) {
    if (min == 0 && max == 0)
        return true;
    return min <= max ? (msg >= min && msg <= max) : (msg >= min || msg <= max);
}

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

static bool IsMouseMsg(UINT m) {
    return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST;
}
static bool IsButtonDown(UINT m) {
    return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN;
}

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
    if (msg->message == WM_MOUSEWHEEL)
        return true;
    if (!captured) {
        ht = SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(msg->pt.x, msg->pt.y));
        if (ht == HTTRANSPARENT || ht == HTERROR)
            ht = HTNOWHERE;
    }
    if (IsButtonDown(msg->message) && !captured) {
        HWND top = GetAncestor(h, GA_ROOT);
        bool noActivate = (GetWindowLongPtrW(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0;
        if (top && top != GetActiveWindow() && !noActivate) {
            LRESULT ma = SendMessageW(h, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                      MAKELPARAM(static_cast<WORD>(ht), msg->message));
            if (ma == MA_ACTIVATE || ma == 2 /*MA_ACTIVATEANDEAT*/)
                ActivateWindow(top, WA_CLICKACTIVE);
            if (ma == 2 || ma == 4 /*MA_NOACTIVATEANDEAT*/)
                return false;
        }
    }
    if (!IsWindow(h))
        return false;
    if (!captured)
        SendMessageW(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h),
                     MAKELPARAM(static_cast<WORD>(ht), msg->message));
    Guard g(Mutex());
    Window* w = FindWindowLocked(h);
    if (!w)
        return false;
    auto& st = State();
    if (IsButtonDown(msg->message)) {
        bool dbl = st.lastClickWnd == h && st.lastClickMsg == msg->message &&
                   msg->time - st.lastClickTime <= GetDoubleClickTime() &&
                   std::abs(msg->pt.x - st.lastClickPt.x) <= 2 &&
                   std::abs(msg->pt.y - st.lastClickPt.y) <= 2 &&
                   ((w->cls->style & CS_DBLCLKS) || ht != HTCLIENT);
        if (dbl) {
            msg->message += 2;  // xBUTTONDOWN -> xBUTTONDBLCLK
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
        msg->message = msg->message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
        msg->wParam = static_cast<WPARAM>(ht);
        msg->lParam = MAKELPARAM(msg->pt.x, msg->pt.y);
    }
    return true;
}

// The retrieval order: sent messages are served first, then posted and input messages in order,
// then WM_QUIT, then WM_PAINT, then WM_TIMER.
static bool NextMessage(MSG* out, HWND filter, UINT min, UINT max, UINT flags, bool wait,
                        DWORD timeoutMs = INFINITE) {
    Guard g(Mutex());
    ThreadQueue* q = CurrentQueueLocked();
    bool remove = (flags & PM_REMOVE) != 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Whether the backend was pumped since the last scan: the queue is scanned once more under the
    // lock before waiting, so a post, timer or clock change made while it was unlocked is not lost.
    bool pumped = false;
    for (;;) {
        if (!q->sent.empty()) {
            ServeOneSentLocked(g, q);
            continue;
        }
        if (!q->tasks.empty()) {
            std::function<void()> task = std::move(q->tasks.front());
            q->tasks.pop_front();
            g.unlock();
            task();
            g.lock();
            continue;
        }
        auto it = std::find_if(q->posted.begin(), q->posted.end(),
                               [&](const QueuedMsg& m) { return FilterMatches(m.msg, filter, min, max); });
        if (it != q->posted.end()) {
            QueuedMsg m = *it;
            if (remove)
                q->posted.erase(it);
            if (m.input && IsMouseMsg(m.msg.message)) {
                if (remove) {
                    ApplyKeyStateLocked(m);
                    g.unlock();
                    bool keep = CookMouseInput(&m.msg);
                    g.lock();
                    if (!keep)
                        continue;
                } else {
                    m.msg.lParam = ClientPointLocked(m.msg.hwnd, m.msg.pt);
                }
            } else if (remove) {
                ApplyKeyStateLocked(m);
            }
            *out = m.msg;
            q->last = m.msg;
            if (remove && m.input && (m.msg.message == WM_KEYDOWN || m.msg.message == WM_SYSKEYDOWN)) {
                q->lastHasText = m.hasText;
                q->lastText = m.text;
            }
            return true;
        }
        if (q->quit && RangeHas(WM_QUIT, min, max)) {
            *out =
                MSG{nullptr,       WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, static_cast<DWORD>(NowMs()),
                    State().cursor};
            if (remove)
                q->quit = false;
            q->last = *out;
            return true;
        }
        if (RangeHas(WM_PAINT, min, max)) {
            for (HWND h : State().topLevels) {
                Window* w = FindWindowLocked(h);
                if (!w)
                    continue;
                if (Window* pw = FindPaintWindowLocked(w, q, filter)) {
                    pw->internalPaint = false;
                    *out = MSG{pw->hwnd, WM_PAINT, 0, 0, static_cast<DWORD>(NowMs()), State().cursor};
                    q->last = *out;
                    return true;
                }
            }
        }
        uint64_t now = NowMs();
        Timer* due = nullptr;
        uint64_t next = UINT64_MAX;
        if (RangeHas(WM_TIMER, min, max)) {
            for (Timer& t : q->timers) {
                MSG m{};
                m.hwnd = t.hwnd;
                if (!FilterMatches(m, filter, 0, 0))
                    continue;
                if (t.due <= now && (!due || t.due < due->due))
                    due = &t;
                next = std::min(next, t.due);
            }
        }
        if (due) {
            *out = MSG{due->hwnd,
                       WM_TIMER,
                       due->id,
                       reinterpret_cast<LPARAM>(due->proc),
                       static_cast<DWORD>(now),
                       State().cursor};
            if (remove)
                due->due = now + due->elapse;
            q->last = *out;
            return true;
        }
        // A display backend turns its pending native events into queued input here.
        if (!pumped) {
            g.unlock();
            CurrentBackend().PumpEvents(0);
            g.lock();
            pumped = true;
            continue;
        }
        pumped = false;
        if (!wait)
            return false;
        if (timeoutMs != INFINITE && std::chrono::steady_clock::now() >= deadline)
            return false;
        if (State().manualClock || next == UINT64_MAX) {
            if (timeoutMs == INFINITE) {
                q->cv.wait(g);
            } else {
                q->cv.wait_until(g, deadline);
            }
        } else {
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(next - now);
            q->cv.wait_until(g, std::min(until, deadline));
        }
    }
}

void InvalidateLocked(Window* w, const Region* rgn, bool erase, bool children) {
    RECT client = ClientRectOf(w);
    Region add(client);
    if (rgn)
        add.Intersect(*rgn);
    if (add.Empty())
        return;
    w->invalid.Union(add);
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
    if (w->tid == CurrentTid()) {
        WNDPROC proc = w->proc;
        g.unlock();
        return proc(hwnd, msg, wParam, lParam);
    }
    ThreadQueue* target = QueueForThreadLocked(w->tid);
    if (!target)
        return 0;
    ThreadQueue* me = CurrentQueueLocked();
    SentMsg sm{hwnd, msg, wParam, lParam};
    sm.sender = me;
    target->sent.push_back(&sm);
    target->Wake();
    // While waiting for the answer, serve what is sent to this thread, so two threads that send to
    // each other do not deadlock.
    while (!sm.done) {
        if (!me->sent.empty()) {
            ServeOneSentLocked(g, me);
            continue;
        }
        me->cv.wait(g);
    }
    return sm.result;
}

static BOOL PostToQueueLocked(ThreadQueue* q, const QueuedMsg& m) {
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
    if ((mask & QS_SENDMESSAGE) && (!q->sent.empty() || !q->tasks.empty()))
        return true;
    for (auto& m : q->posted) {
        if (m.input ? (mask & QS_INPUT) : (mask & QS_POSTMESSAGE))
            return true;
    }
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
    return MAKELONG(s, s);
}

BOOL InSendMessage() {
    return t_inSend > 0;
}

DWORD GetMessageTime() {
    Guard g(Mutex());
    return CurrentQueueLocked()->last.time;
}

DWORD GetMessagePos() {
    Guard g(Mutex());
    POINT p = CurrentQueueLocked()->last.pt;
    return MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

static WCHAR CharForKey(UINT vk, bool shift, bool caps, bool ctrl) {
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl)
            return static_cast<WCHAR>(vk - 'A' + 1);
        return static_cast<WCHAR>((shift != caps) ? vk : vk - 'A' + 'a');
    }
    if (ctrl)
        return 0;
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
    if (mine->lastHasText && SameMessage(*msg, mine->last)) {
        // The display system's keyboard layout (or input method) already made the text of this key.
        chars = mine->lastText;
    } else {
        auto& k = State().keys;
        bool ctrl = (k[VK_CONTROL] & 0x80) != 0;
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
        it = q->posted.insert(it, m) + 1;
    }
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg)
        return 0;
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
        bool exists = id && std::any_of(q->timers.begin(), q->timers.end(),
                                        [&](const Timer& t) { return !t.hwnd && t.id == id; });
        if (!exists)
            id = State().nextThreadTimer++;
    }
    uint64_t due = NowMs() + elapse;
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
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    Guard g(Mutex());
    ThreadQueue* q = CurrentQueueLocked();
    if (hwnd) {
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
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

// ---- Painting ----

static Region* OptionalRegion(HRGN rgn) {
    return rgn ? RegionOf(rgn) : nullptr;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    Guard g(Mutex());
    if (!hwnd)
        return FALSE;  // the whole desktop: nothing of ours to repaint
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    if (rect) {
        Region r(*rect);
        InvalidateLocked(w, &r, erase, !(w->style & WS_CLIPCHILDREN));
    } else {
        InvalidateLocked(w, nullptr, erase, !(w->style & WS_CLIPCHILDREN));
    }
    return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    Region* r = OptionalRegion(rgn);
    if (rgn && !r)
        return FALSE;
    InvalidateLocked(w, r, erase, !(w->style & WS_CLIPCHILDREN));
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    if (rect) {
        w->invalid.Subtract(*rect);
    } else {
        w->invalid.Clear();
    }
    if (w->invalid.Empty())
        w->erasePending = false;
    return TRUE;
}

BOOL ValidateRgn(HWND hwnd, HRGN rgn) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    if (Region* r = OptionalRegion(rgn)) {
        w->invalid.Subtract(*r);
    } else {
        w->invalid.Clear();
    }
    if (w->invalid.Empty())
        w->erasePending = false;
    return TRUE;
}

static void UpdateNow(HWND hwnd, bool children) {
    bool needs;
    std::vector<HWND> kids;
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        if (!w || !IsVisibleLocked(w))
            return;
        needs = !w->invalid.Empty() || w->internalPaint;
        w->internalPaint = false;
        if (children)
            kids = w->children;
    }
    if (needs)
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    for (HWND c : kids)
        UpdateNow(c, true);
}

BOOL UpdateWindow(HWND hwnd) {
    if (!IsWindow(hwnd))
        return FALSE;
    UpdateNow(hwnd, false);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags) {
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
        bool children =
            (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
        Region area;
        const Region* limit = nullptr;
        if (Region* r = OptionalRegion(rgn)) {
            area = *r;
            limit = &area;
        } else if (rect) {
            area.Set(*rect);
            limit = &area;
        }
        if (flags & RDW_INVALIDATE)
            InvalidateLocked(w, limit, (flags & RDW_ERASE) != 0, children);
        if (flags & RDW_INTERNALPAINT) {
            w->internalPaint = true;
            if (ThreadQueue* q = QueueForThreadLocked(w->tid))
                q->Wake();
        }
        if (flags & RDW_VALIDATE) {
            if (limit) {
                w->invalid.Subtract(*limit);
            } else {
                w->invalid.Clear();
            }
            if (flags & RDW_NOERASE)
                w->erasePending = false;
        }
        if (flags & RDW_NOINTERNALPAINT)
            w->internalPaint = false;
    }
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
        UpdateNow(hwnd, (flags & RDW_NOCHILDREN) == 0);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    RECT b = w->invalid.Bounds();
    if (rect)
        *rect = b;
    return !w->invalid.Empty();
}

int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    Region* r = RegionOf(rgn);
    if (!w || !r)
        return ERROR;
    *r = w->invalid;
    return r->Type();
}

// ---- Focus, activation, capture ----

HWND GetFocus() {
    Guard g(Mutex());
    return State().focus;
}

HWND GetActiveWindow() {
    Guard g(Mutex());
    return State().active;
}

HWND GetForegroundWindow() {
    return GetActiveWindow();
}

HWND GetCapture() {
    Guard g(Mutex());
    return State().capture;
}

HWND SetFocus(HWND hwnd) {
    if (hwnd) {
        HWND root;
        {
            Guard g(Mutex());
            Window* w = FindWindowLocked(hwnd);
            if (!w || w->tid != CurrentTid())
                return nullptr;
            root = TopLevelOfLocked(w)->hwnd;
        }
        if (root != GetActiveWindow()) {
            SetActiveWindow(root);
            if (!IsWindow(hwnd))
                return nullptr;
        }
    }
    HWND old;
    {
        Guard g(Mutex());
        old = State().focus;
        if (old == hwnd)
            return old;
        State().focus = hwnd;
    }
    if (old)
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && GetFocus() == hwnd)
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND SetActiveWindow(HWND hwnd) {
    return ActivateWindow(hwnd, WA_ACTIVE);
}

HWND vireola::ui::ActivateWindow(HWND hwnd, WORD how, bool fromNative) {
    HWND old;
    {
        Guard g(Mutex());
        if (hwnd) {
            Window* w = FindWindowLocked(hwnd);
            if (!w || w->parent)
                return nullptr;
        }
        old = State().active;
        if (old == hwnd)
            return old;
        State().active = hwnd;
        if (Window* w = FindWindowLocked(hwnd)) {
            // The activated window comes to the top of its band, with the windows it owns above it.
            PlaceTopLevelLocked(w, HWND_TOP);
            RestackNativeLocked(w);
            RaiseOwnedAboveLocked(w);
            if (w->native && !fromNative)
                CurrentBackend().ActivateNative(w->native);
        }
    }
    if (old && IsWindow(old)) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old)),
                     reinterpret_cast<LPARAM>(hwnd));
    }
    if (!old && hwnd)
        SendMessageW(hwnd, WM_ACTIVATEAPP, TRUE, 0);
    if (old && !hwnd && IsWindow(old))
        SendMessageW(old, WM_ACTIVATEAPP, FALSE, 0);
    if (hwnd && GetActiveWindow() == hwnd) {
        SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(how, IsIconic(hwnd)), reinterpret_cast<LPARAM>(old));
    }
    // Focus never stays in a window that is no longer active.
    HWND focus = GetFocus();
    if (focus) {
        HWND active = GetActiveWindow();
        if (!active || (focus != active && !IsChild(active, focus)))
            SetFocus(nullptr);
    }
    return old;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd))
        return FALSE;
    SetActiveWindow(GetAncestor(hwnd, GA_ROOT));
    return TRUE;
}

// The native pointer grab follows the capture's top-level window.
static void GrabPointerLocked(HWND from, HWND to) {
    Window* a = FindWindowLocked(from);
    Window* b = FindWindowLocked(to);
    Window* ta = a ? TopLevelOfLocked(a) : nullptr;
    Window* tb = b ? TopLevelOfLocked(b) : nullptr;
    if (ta == tb)
        return;
    if (ta && ta->native)
        CurrentBackend().GrabNativePointer(ta->native, false);
    if (tb && tb->native)
        CurrentBackend().GrabNativePointer(tb->native, true);
}

HWND SetCapture(HWND hwnd) {
    HWND old;
    {
        Guard g(Mutex());
        if (!FindWindowLocked(hwnd))
            return nullptr;
        old = State().capture;
        State().capture = hwnd;
        GrabPointerLocked(old, hwnd);
    }
    if (old && old != hwnd)
        SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        Guard g(Mutex());
        old = State().capture;
        State().capture = nullptr;
        GrabPointerLocked(old, nullptr);
    }
    if (old)
        SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

SHORT GetKeyState(int vk) {
    Guard g(Mutex());
    BYTE k = State().keys[vk & 0xFF];
    return static_cast<SHORT>(((k & 0x80) ? 0xFF80 : 0) | (k & 1));
}

SHORT GetAsyncKeyState(int vk) {
    Guard g(Mutex());
    return (State().asyncKeys[vk & 0xFF] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT tme) {
    if (!tme || tme->cbSize < sizeof(TRACKMOUSEEVENT))
        return FALSE;
    Guard g(Mutex());
    if (tme->dwFlags & TME_QUERY) {
        Window* w = FindWindowLocked(State().mouseOver);
        tme->dwFlags = (w && w->trackLeave) ? TME_LEAVE : 0;
        tme->hwndTrack = w && w->trackLeave ? w->hwnd : nullptr;
        return TRUE;
    }
    Window* w = FindWindowLocked(tme->hwndTrack);
    if (!w)
        return FALSE;
    if (!(tme->dwFlags & TME_LEAVE))
        return TRUE;  // hover tracking is not generated
    if (tme->dwFlags & TME_CANCEL) {
        w->trackLeave = false;
        return TRUE;
    }
    if (State().mouseOver != w->hwnd) {
        // The cursor is already elsewhere: the leave is posted at once, as Windows does.
        QueuedMsg m;
        m.msg = MSG{w->hwnd, WM_MOUSELEAVE, 0, 0, static_cast<DWORD>(NowMs()), State().cursor};
        PostToQueueLocked(QueueForThreadLocked(w->tid), m);
        return TRUE;
    }
    w->trackLeave = true;
    return TRUE;
}

BOOL GetCursorPos(LPPOINT pt) {
    if (!pt)
        return FALSE;
    Guard g(Mutex());
    *pt = State().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    vireola::ui::test::MouseMove(x, y);
    return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    // Only the shared system cursors exist; the handle is the resource id itself.
    if (instance || !IS_INTRESOURCE(name))
        return nullptr;
    return reinterpret_cast<HCURSOR>(const_cast<LPWSTR>(name));
}

HCURSOR SetCursor(HCURSOR cursor) {
    Guard g(Mutex());
    HCURSOR old = State().currentCursor;
    State().currentCursor = cursor;
    // Shown on the top-level window the pointer is over (or that captured it).
    HWND over = State().capture ? State().capture : State().mouseOver;
    if (Window* w = FindWindowLocked(over)) {
        if (Window* top = TopLevelOfLocked(w); top->native)
            CurrentBackend().SetNativeCursor(top->native, cursor);
    }
    return old;
}

HCURSOR GetCursor() {
    Guard g(Mutex());
    return State().currentCursor;
}

UINT MapVirtualKeyW(UINT code, UINT mapType) {
    static const BYTE kScan[256] = {
        0,    0,    0,    0x46, 0,    0,    0,    0,    0x0E, 0x0F, 0,    0,    0x4C, 0x1C, 0,    0,
        0x2A, 0x1D, 0x38, 0,    0x3A, 0,    0,    0,    0,    0,    0,    0x01, 0,    0,    0,    0,
        0x39, 0x49, 0x51, 0x4F, 0x47, 0x4B, 0x48, 0x4D, 0x50, 0,    0,    0,    0x54, 0x52, 0x53, 0,
        0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0,    0,    0,    0,    0,    0,
        0,    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
        0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x5B, 0x5C, 0x5D, 0,    0,
        0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x37, 0x4E, 0,    0x4A, 0x53, 0x35,
        0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};
    if (mapType == 0)
        return code < 256 ? kScan[code] : 0;  // MAPVK_VK_TO_VSC
    if (mapType == 2) {                       // MAPVK_VK_TO_CHAR
        WCHAR c = CharForKey(code, false, false, false);
        return (code >= 'A' && code <= 'Z') ? code : c;
    }
    return 0;
}

int GetKeyNameTextW(LONG lParam, LPWSTR buffer, int count) {
    if (!buffer || count <= 0)
        return 0;
    UINT scan = (lParam >> 16) & 0xFF;
    bool ext = (lParam >> 24) & 1;
    UINT vk = 0;
    for (UINT v = 1; v < 256 && !vk; ++v) {
        if (MapVirtualKeyW(v, 0) == scan)
            vk = v;
    }
    std::u16string name;
    static const struct {
        UINT vk;
        const char16_t* plain;
        const char16_t* extended;
    } kNames[] = {{VK_BACK, u"Backspace", nullptr},
                  {VK_TAB, u"Tab", nullptr},
                  {VK_RETURN, u"Enter", u"Num Enter"},
                  {VK_SHIFT, u"Shift", nullptr},
                  {VK_CONTROL, u"Ctrl", u"Right Ctrl"},
                  {VK_MENU, u"Alt", u"Right Alt"},
                  {VK_CAPITAL, u"Caps Lock", nullptr},
                  {VK_ESCAPE, u"Esc", nullptr},
                  {VK_SPACE, u"Space", nullptr},
                  {VK_PRIOR, u"Num 9", u"Page Up"},
                  {VK_NEXT, u"Num 3", u"Page Down"},
                  {VK_END, u"Num 1", u"End"},
                  {VK_HOME, u"Num 7", u"Home"},
                  {VK_LEFT, u"Num 4", u"Left"},
                  {VK_UP, u"Num 8", u"Up"},
                  {VK_RIGHT, u"Num 6", u"Right"},
                  {VK_DOWN, u"Num 2", u"Down"},
                  {VK_INSERT, u"Num 0", u"Insert"},
                  {VK_DELETE, u"Num Del", u"Delete"},
                  {VK_ADD, u"Num +", nullptr},
                  {VK_SUBTRACT, u"Num -", nullptr},
                  {VK_MULTIPLY, u"Num *", nullptr},
                  {VK_OEM_PLUS, u"=", nullptr},
                  {VK_OEM_MINUS, u"-", nullptr},
                  {VK_OEM_COMMA, u",", nullptr},
                  {VK_OEM_PERIOD, u".", nullptr},
                  {VK_OEM_2, u"/", nullptr},
                  {VK_OEM_1, u";", nullptr}};
    for (auto& n : kNames) {
        if (n.vk == vk)
            name = (ext && n.extended) ? n.extended : n.plain;
    }
    if (name.empty()) {
        if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
            name = std::u16string(1, static_cast<char16_t>(vk));
        } else if (vk >= VK_F1 && vk <= VK_F12) {
            name = u"F" + vireola::Utf8ToUtf16(std::to_string(vk - VK_F1 + 1));
        }
    }
    int n = std::min<int>(count - 1, static_cast<int>(name.size()));
    std::copy_n(name.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

// ---- DefWindowProcW ----

static HWND ParentOf(HWND hwnd) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    return w && (w->style & WS_CHILD) ? w->parent : nullptr;
}

// The modal loop behind a caption drag (edge 0) or a border drag (edge WMSZ_xxx): follows the mouse
// until the left button comes up, Escape puts the window back. Nothing happens when the button is not
// down, so a late request cannot wait for a release that already happened.
static void MoveSizeLoop(HWND hwnd, int edge, LPARAM screenPoint) {
    if (GetKeyState(VK_LBUTTON) >= 0 || !IsWindow(hwnd))
        return;
    RECT start;
    GetWindowRect(hwnd, &start);
    HWND parent = ParentOf(hwnd);
    if (parent)
        MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&start), 2);
    // The drag starts where the button went down (the request's point), not where the cursor is now.
    DWORD pos = screenPoint ? static_cast<DWORD>(screenPoint) : GetMessagePos();
    POINT origin{static_cast<SHORT>(LOWORD(pos)), static_cast<SHORT>(HIWORD(pos))};
    MINMAXINFO mmi{};
    mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
    mmi.ptMaxTrackSize = {32767, 32767};
    if (edge)
        SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    SetCapture(hwnd);
    MSG m;
    bool done = false;
    while (!done && GetCapture() == hwnd && GetMessageW(&m, nullptr, 0, 0)) {
        RECT rc = start;
        bool apply = false;
        if (m.message == WM_MOUSEMOVE && m.hwnd == hwnd) {
            int dx = m.pt.x - origin.x, dy = m.pt.y - origin.y;
            if (!edge) {
                OffsetRect(&rc, dx, dy);
                SendMessageW(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&rc));
            } else {
                bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
                bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
                bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
                bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
                if (left)
                    rc.left = std::min(rc.left + dx, rc.right - mmi.ptMinTrackSize.x);
                if (right)
                    rc.right = std::max(rc.right + dx, rc.left + mmi.ptMinTrackSize.x);
                if (top)
                    rc.top = std::min(rc.top + dy, rc.bottom - mmi.ptMinTrackSize.y);
                if (bottom)
                    rc.bottom = std::max(rc.bottom + dy, rc.top + mmi.ptMinTrackSize.y);
                SendMessageW(hwnd, WM_SIZING, edge, reinterpret_cast<LPARAM>(&rc));
            }
            apply = true;
        } else if (m.message == WM_LBUTTONUP) {
            done = true;
        } else if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
            apply = done = true;  // back where it started
        } else if (m.message != WM_MOUSEMOVE) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (apply && IsWindow(hwnd)) {
            SetWindowPos(hwnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                         SWP_NOZORDER | SWP_NOACTIVATE | (edge ? 0 : SWP_NOSIZE));
        }
    }
    if (m.message == WM_QUIT)
        PostQuitMessage(static_cast<int>(m.wParam));  // the outer loop still needs to see it
    if (GetCapture() == hwnd)
        ReleaseCapture();
    if (IsWindow(hwnd))
        SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

// A window's text, shown as its native title; FALSE for a wrong window.
static BOOL SetTextOf(HWND hwnd, std::u16string_view text) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    w->text = text;
    if (w->native)
        CurrentBackend().SetNativeTitle(w->native, w->text);
    return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
                SetTextOf(hwnd, cs->lpszName);
            return TRUE;
        }
        case WM_SETTEXT: {
            auto* text = reinterpret_cast<LPCWSTR>(lParam);
            return SetTextOf(hwnd, text ? text : u"");
        }
        case WM_GETTEXT: {
            Guard g(Mutex());
            Window* w = FindWindowLocked(hwnd);
            auto* buf = reinterpret_cast<LPWSTR>(lParam);
            if (!w || !buf || wParam == 0)
                return 0;
            size_t n = std::min<size_t>(wParam - 1, w->text.size());
            std::copy_n(w->text.data(), n, buf);
            buf[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            Guard g(Mutex());
            Window* w = FindWindowLocked(hwnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        case WM_NCHITTEST: {
            RECT rc;
            if (!GetWindowRect(hwnd, &rc))
                return HTNOWHERE;
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            return PtInRect(&rc, pt) ? HTCLIENT : HTNOWHERE;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            if (BeginPaint(hwnd, &ps))
                EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND));
            if (!brush)
                return 0;
            ULONG_PTR value = reinterpret_cast<ULONG_PTR>(brush);
            if (value <= 31)
                brush = GetSysColorBrush(static_cast<int>(value - 1));
            RECT rc;
            GetClientRect(hwnd, &rc);
            FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
            return 1;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SETICON:
        case WM_GETICON: {
            Guard g(Mutex());
            Window* w = FindWindowLocked(hwnd);
            if (!w || wParam > ICON_BIG)
                return 0;
            HICON old = w->icons[wParam];
            if (msg == WM_SETICON) {
                w->icons[wParam] = reinterpret_cast<HICON>(lParam);
                if (w->native) {
                    IconPixels small, big;
                    IconPixelsOf(w->icons[ICON_SMALL], &small);
                    IconPixelsOf(w->icons[ICON_BIG], &big);
                    CurrentBackend().SetNativeIcon(w->native, small, big);
                }
            }
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_WINDOWPOSCHANGED: {
            auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
            if (!wp)
                return 0;
            if (!(wp->flags & SWP_NOCLIENTMOVE)) {
                POINT o;
                {
                    Guard g(Mutex());
                    Window* w = FindWindowLocked(hwnd);
                    if (!w)
                        return 0;
                    o = {w->rect.left + w->client.left, w->rect.top + w->client.top};
                }
                SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
            }
            if (!(wp->flags & SWP_NOCLIENTSIZE)) {
                RECT rc;
                GetClientRect(hwnd, &rc);
                WPARAM type = IsZoomed(hwnd)   ? SIZE_MAXIMIZED
                              : IsIconic(hwnd) ? SIZE_MINIMIZED
                                               : SIZE_RESTORED;
                SendMessageW(hwnd, WM_SIZE, type, MAKELPARAM(rc.right, rc.bottom));
            }
            return 0;
        }
        case WM_SETCURSOR: {
            if (HWND parent = ParentOf(hwnd)) {
                if (SendMessageW(parent, WM_SETCURSOR, wParam, lParam))
                    return TRUE;
            }
            if (LOWORD(lParam) == HTCLIENT) {
                HCURSOR c = reinterpret_cast<HCURSOR>(GetClassLongPtrW(hwnd, GCLP_HCURSOR));
                if (c) {
                    SetCursor(c);
                    return TRUE;
                }
            }
            return FALSE;
        }
        case WM_MOUSEACTIVATE:
            if (HWND parent = ParentOf(hwnd)) {
                if (LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam))
                    return r;
            }
            return MA_ACTIVATE;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd))
                SetFocus(hwnd);
            return 0;
        case WM_NCACTIVATE:
            return TRUE;
        case WM_MOUSEWHEEL:
        case WM_CONTEXTMENU:
            if (HWND parent = ParentOf(hwnd))
                return SendMessageW(parent, msg, wParam, lParam);
            return 0;
        case WM_SYSKEYDOWN:
            if (wParam == VK_F4 && (lParam & (1 << 29))) {
                HWND root = GetAncestor(hwnd, GA_ROOT);
                PostMessageW(root, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_SYSCOMMAND:
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    SendMessageW(hwnd, WM_CLOSE, 0, 0);
                    break;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    break;
                case SC_MAXIMIZE:
                    ShowWindow(hwnd, SW_MAXIMIZE);
                    break;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    break;
                case SC_MOVE:
                case SC_SIZE:
                    MoveSizeLoop(hwnd, (wParam & 0xFFF0) == SC_SIZE ? static_cast<int>(wParam & 0xF) : 0,
                                 lParam);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_NCLBUTTONDOWN:
            if (wParam == HTCAPTION) {
                SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE + HTCAPTION, lParam);
            } else if (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT) {
                SendMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE + (wParam - HTLEFT + WMSZ_LEFT), lParam);
            }
            return 0;
        case WM_NCLBUTTONDBLCLK:
            if (wParam == HTCAPTION && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX)) {
                SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
            }
            return 0;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            int face = (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX) ? COLOR_WINDOW : COLOR_BTNFACE;
            SetBkColor(dc, GetSysColor(face));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(face));
        }
        default:
            return 0;
    }
}

// ---- Injected input ----

namespace {

DWORD MouseKeyFlagsLocked() {
    auto& k = State().asyncKeys;
    DWORD f = 0;
    if (k[VK_LBUTTON] & 0x80)
        f |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80)
        f |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80)
        f |= MK_MBUTTON;
    if (k[VK_SHIFT] & 0x80)
        f |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80)
        f |= MK_CONTROL;
    return f;
}

void PostInputLocked(HWND target, UINT message, WPARAM wParam, LPARAM lParam, bool hasKey, BYTE vk,
                     bool down) {
    Window* w = FindWindowLocked(target);
    if (!w) {
        // Input that hits no window goes to the active window's thread unrouted; a capture taken
        // before it is read claims it, otherwise it only updates the key state.
        w = FindWindowLocked(State().active);
        target = nullptr;
        if (!w) {
            if (hasKey)
                State().keys[vk] = down ? (State().keys[vk] | 0x80) : (State().keys[vk] & ~0x80);
            return;
        }
    }
    // A disabled window (a dialog's owner during a modal loop) gets no mouse input unless it captured it.
    Window* top = TopLevelOfLocked(w);
    if (target && IsMouseMsg(message) && (top->style & WS_DISABLED) && State().capture != target) {
        if (hasKey)
            State().keys[vk] = down ? (State().keys[vk] | 0x80) : (State().keys[vk] & ~0x80);
        return;
    }
    QueuedMsg m;
    m.msg = MSG{target, message, wParam, lParam, static_cast<DWORD>(NowMs()), State().cursor};
    m.input = true;
    m.hasKey = hasKey;
    m.vk = vk;
    m.keyDown = down;
    PostToQueueLocked(QueueForThreadLocked(w->tid), m);
}

void TrackLeaveLocked(HWND over) {
    auto& st = State();
    if (st.mouseOver == over)
        return;
    if (Window* old = FindWindowLocked(st.mouseOver); old && old->trackLeave) {
        old->trackLeave = false;
        QueuedMsg m;
        m.msg = MSG{old->hwnd, WM_MOUSELEAVE, 0, 0, static_cast<DWORD>(NowMs()), st.cursor};
        PostToQueueLocked(QueueForThreadLocked(old->tid), m);
    }
    st.mouseOver = over;
}

}  // namespace

static void PostKey(BYTE vk, bool down, const std::u16string* text);

namespace vireola::ui::test {

void UseManualClock(uint64_t startMs) {
    Guard g(Mutex());
    State().manualClock = true;
    State().manualNow = startMs;
    WakeAllLocked();
}

void UseRealClock() {
    Guard g(Mutex());
    State().manualClock = false;
    WakeAllLocked();
}

void AdvanceClock(uint64_t ms) {
    Guard g(Mutex());
    State().manualNow += ms;
    WakeAllLocked();
}

// The pointer moves to a screen point; the window under it is found as the pointer's top-level
// window was last given (or by the table's z-order).
static void MoveLocked(int x, int y) {
    auto& st = State();
    st.cursor = {x, y};
    HWND over = InputTargetLocked(st.cursor);
    TrackLeaveLocked(over);
    HWND target = st.capture ? st.capture : over;
    PostInputLocked(target, WM_MOUSEMOVE, MouseKeyFlagsLocked(), 0, false, 0, false);
}

void MouseMove(int x, int y) {
    Guard g(Mutex());
    State().pointerTopKnown = false;
    MoveLocked(x, y);
}

void MouseButton(Button button, bool down) {
    Guard g(Mutex());
    auto& st = State();
    BYTE vk = button == Button::Left ? VK_LBUTTON : button == Button::Right ? VK_RBUTTON : VK_MBUTTON;
    UINT base = button == Button::Left    ? WM_LBUTTONDOWN
                : button == Button::Right ? WM_RBUTTONDOWN
                                          : WM_MBUTTONDOWN;
    if (down) {
        st.asyncKeys[vk] |= 0x80;
    } else {
        st.asyncKeys[vk] &= ~0x80;
    }
    HWND target = st.capture ? st.capture : InputTargetLocked(st.cursor);
    PostInputLocked(target, down ? base : base + 1, MouseKeyFlagsLocked(), 0, true, vk, down);
}

void MouseWheel(int delta) {
    Guard g(Mutex());
    auto& st = State();
    HWND target = st.capture ? st.capture : InputTargetLocked(st.cursor);
    if (!target)
        return;
    WPARAM w = MAKEWPARAM(MouseKeyFlagsLocked(), static_cast<WORD>(static_cast<SHORT>(delta)));
    PostInputLocked(target, WM_MOUSEWHEEL, w, MAKELPARAM(st.cursor.x, st.cursor.y), false, 0, false);
}

void MouseAt(int x, int y, HWND top) {
    Guard g(Mutex());
    State().pointerTopKnown = true;
    State().pointerTop = top;
    MoveLocked(x, y);
}

void Key(BYTE vk, bool down) {
    PostKey(vk, down, nullptr);
}

void KeyWithText(BYTE vk, bool down, const std::u16string& text) {
    PostKey(vk, down, &text);
}

}  // namespace vireola::ui::test

// A key's messages; text (when given) is what the layout made of it, for TranslateMessage.
static void PostKey(BYTE vk, bool down, const std::u16string* text) {
    Guard g(Mutex());
    auto& st = State();
    bool wasDown = (st.asyncKeys[vk] & 0x80) != 0;
    auto setKey = [&](BYTE v) {
        if (down) {
            st.asyncKeys[v] |= 0x80;
        } else {
            st.asyncKeys[v] &= ~0x80;
        }
    };
    setKey(vk);
    if (vk == VK_LSHIFT || vk == VK_RSHIFT)
        setKey(VK_SHIFT);
    if (vk == VK_LCONTROL || vk == VK_RCONTROL)
        setKey(VK_CONTROL);
    if (vk == VK_LMENU || vk == VK_RMENU)
        setKey(VK_MENU);
    HWND target = st.focus ? st.focus : st.active;
    if (!target)
        return;
    bool alt = (st.asyncKeys[VK_MENU] & 0x80) != 0;
    bool ctrl = (st.asyncKeys[VK_CONTROL] & 0x80) != 0;
    bool sys = vk == VK_F10 || vk == VK_MENU || (alt && !ctrl);
    UINT msg = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    bool extended = (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE ||
                    vk == VK_DIVIDE || vk == VK_RCONTROL || vk == VK_RMENU;
    LPARAM lp = 1 | (static_cast<LPARAM>(MapVirtualKeyW(vk, 0)) << 16) | (extended ? (1L << 24) : 0) |
                ((alt && vk != VK_MENU) || (vk == VK_MENU && down) ? (1L << 29) : 0) |
                ((down ? wasDown : true) ? (1L << 30) : 0) | (down ? 0 : (1L << 31));
    lp &= 0xFFFFFFFF;
    Window* tw = FindWindowLocked(target);
    ThreadQueue* tq = tw ? QueueForThreadLocked(tw->tid) : nullptr;
    size_t before = tq ? tq->posted.size() : 0;
    PostInputLocked(target, msg, vk, lp, true, vk, down);
    if (text && tq && tq->posted.size() > before) {
        tq->posted.back().hasText = down;
        tq->posted.back().text = *text;
    }
    if (vk == VK_LSHIFT || vk == VK_RSHIFT || vk == VK_LCONTROL || vk == VK_RCONTROL) {
        // The generic key's state follows its sides when the message is taken.
        Window* w = FindWindowLocked(target);
        if (ThreadQueue* q = w ? QueueForThreadLocked(w->tid) : nullptr) {
            q->posted.back().vk = (vk == VK_LSHIFT || vk == VK_RSHIFT) ? VK_SHIFT : VK_CONTROL;
        }
    }
}

namespace vireola::ui::test {

void Text(std::u16string_view text) {
    Guard g(Mutex());
    auto& st = State();
    HWND target = st.focus ? st.focus : st.active;
    if (!target)
        return;
    for (char16_t unit : text)
        PostInputLocked(target, WM_CHAR, unit, 1, false, 0, false);
}

bool RegisterTestClass(const char16_t* name, WNDPROC proc, UINT style) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExW(nullptr, name, &wc))
        return true;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    return RegisterClassExW(&wc) != 0;
}

bool Dispatching(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const MSG* m = t_dispatching;
    return m && m->hwnd == hwnd && m->message == message && m->wParam == wParam && m->lParam == lParam;
}

void ResetAll() {
    std::vector<HWND> mine;
    {
        Guard g(Mutex());
        for (HWND h : State().topLevels) {
            Window* w = FindWindowLocked(h);
            if (w && w->tid == CurrentTid())
                mine.push_back(h);
        }
    }
    for (HWND h : mine)
        DestroyWindow(h);
    Guard g(Mutex());
    auto& st = State();
    std::fill(std::begin(st.keys), std::end(st.keys), 0);
    std::fill(std::begin(st.asyncKeys), std::end(st.asyncKeys), 0);
    st.focus = st.active = st.capture = st.mouseOver = st.lastClickWnd = nullptr;
    st.pointerTopKnown = false;
    st.pointerTop = nullptr;
    st.cursor = {0, 0};
    st.manualClock = false;
    ThreadQueue* q = CurrentQueueLocked();
    q->posted.clear();
    q->timers.clear();
    q->quit = false;
}

}  // namespace vireola::ui::test
