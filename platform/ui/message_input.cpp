// Input injected by tests and the manual clock: mouse, keys and text reach the queues as a user's would.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/base/utf.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_internal.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_test.h"

using namespace vireola::ui;

// ---- Injected input ----

namespace {

// Reads asyncKeys, so callers must update that first: a left press then carries MK_LBUTTON in its
// own message, and the matching release does not.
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

// Queues one input message on the thread that owns the target. With hasKey set, the message
// carries vk and down along, so the key state can follow when it is read. On the paths that drop
// the message, keys is updated here instead.
void PostInputLocked(HWND target, UINT message, WPARAM wParam, LPARAM lParam, bool hasKey, BYTE vk,
                     bool down) {
    Window* w = FindWindowLocked(target);
    if (!w) {
        // Input that hits no window goes to the active window's thread unrouted; a capture taken
        // before it is read claims it, otherwise it only updates the key state.
        w = FindWindowLocked(State().active);
        target = nullptr;
        if (!w) {
            // No queue will carry this change, so it is applied now; otherwise GetKeyState would
            // go on reporting the old state.
            if (hasKey)
                State().keys[vk] = down ? (State().keys[vk] | 0x80) : (State().keys[vk] & ~0x80);
            return;
        }
    }
    // A disabled window (a dialog's owner during a modal loop) gets no mouse input unless it captured it.
    Window* top = TopLevelOfLocked(w);
    // The disabled style is tested on the top-level window, so its children are shut off too. A
    // button release dropped here still clears its key, so the button does not appear stuck.
    if (target && IsMouseMsg(message) && (top->style & WS_DISABLED) && State().capture != target) {
        if (hasKey)
            State().keys[vk] = down ? (State().keys[vk] | 0x80) : (State().keys[vk] & ~0x80);
        return;
    }
    QueuedMsg m;
    // The screen position travels in the message's point. Move and button callers pass 0 as
    // lParam.
    m.msg = MSG{target, message, wParam, lParam, static_cast<DWORD>(NowMs()), State().cursor};
    m.input = true;
    m.hasKey = hasKey;
    m.vk = vk;
    m.keyDown = down;
    PostToQueueLocked(QueueForThreadLocked(w->tid), m);
}

// Updates the window under the pointer and posts the leave owed to the previous one. A null window
// is valid and means the pointer is over none of ours. Movement inside the same window does
// nothing.
void TrackLeaveLocked(HWND over) {
    auto& st = State();
    if (st.mouseOver == over)
        return;
    if (Window* old = FindWindowLocked(st.mouseOver); old && old->trackLeave) {
        // Cleared with the post, so one request yields one leave.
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
    // Waiting loops have to wake to look at the new time; without it they could sleep on a
    // deadline from the old clock.
    WakeAllLocked();
}

void UseRealClock() {
    Guard g(Mutex());
    State().manualClock = false;
    WakeAllLocked();
}

void AdvanceClock(uint64_t ms) {
    Guard g(Mutex());
    // Added even while the real clock is in use, but UseManualClock replaces the value with its
    // own start time.
    State().manualNow += ms;
    WakeAllLocked();
}

// The pointer moves to a screen point; the window under it is found as the pointer's top-level
// window was last given (or by the table's z-order).
static void MoveLocked(int x, int y) {
    auto& st = State();
    // Stored first, because the target search and the point in the queued messages both take the
    // position from here.
    st.cursor = {x, y};
    HWND over = InputTargetLocked(st.cursor);
    // Runs before the move is posted, so the leave is queued ahead of it. It follows the window
    // really under the pointer even while another holds the capture and gets the move.
    TrackLeaveLocked(over);
    HWND target = st.capture ? st.capture : over;
    PostInputLocked(target, WM_MOUSEMOVE, MouseKeyFlagsLocked(), 0, false, 0, false);
}

void MouseMove(int x, int y) {
    Guard g(Mutex());
    // Drops the top-level window that an earlier MouseAt supplied, so the search falls back to the
    // table's order.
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
    // The state changes before the message is built, since the flags in wParam are computed from
    // it.
    if (down) {
        st.asyncKeys[vk] |= 0x80;
    } else {
        st.asyncKeys[vk] &= ~0x80;
    }
    HWND target = st.capture ? st.capture : InputTargetLocked(st.cursor);
    // Each button's up message directly follows its down message: WM_LBUTTONDOWN is 0x0201 and
    // WM_LBUTTONUP 0x0202.
    PostInputLocked(target, down ? base : base + 1, MouseKeyFlagsLocked(), 0, true, vk, down);
}

void MouseWheel(int delta) {
    Guard g(Mutex());
    auto& st = State();
    HWND target = st.capture ? st.capture : InputTargetLocked(st.cursor);
    // A wheel turn over no window is dropped here, whereas moves and buttons without a target
    // still go to PostInputLocked.
    if (!target)
        return;
    // The delta keeps its sign as 16 bits in the high word: -120 becomes 0xFF88. Unlike the other
    // mouse messages, lParam carries the screen position.
    WPARAM w = MAKEWPARAM(MouseKeyFlagsLocked(), static_cast<WORD>(static_cast<SHORT>(delta)));
    PostInputLocked(target, WM_MOUSEWHEEL, w, MAKELPARAM(st.cursor.x, st.cursor.y), false, 0, false);
}

void MouseAt(int x, int y, HWND top) {
    Guard g(Mutex());
    // Stays in force for later buttons and wheel turns too, until MouseMove or ResetAll clears it.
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
    // Must be read before setKey overwrites the state; it tells a first press from a repeat.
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
    // Without a focus window the active window gets the keys. With neither, asyncKeys has still
    // changed but no message is posted.
    HWND target = st.focus ? st.focus : st.active;
    if (!target)
        return;
    bool alt = (st.asyncKeys[VK_MENU] & 0x80) != 0;
    bool ctrl = (st.asyncKeys[VK_CONTROL] & 0x80) != 0;
    // Alt with Ctrl held counts as ordinary input, so such combinations arrive as WM_KEYDOWN.
    // VK_MENU is tested by itself because on its release alt is already false.
    bool sys = vk == VK_F10 || vk == VK_MENU || (alt && !ctrl);
    UINT msg = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    bool extended = (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE ||
                    vk == VK_DIVIDE || vk == VK_RCONTROL || vk == VK_RMENU;
    // Repeat count 1, scan code from bit 16, extended bit 24, Alt bit 29, previously down bit 30,
    // release bit 31. For 'A' (scan 0x1E) a first press gives 0x001E0001, a repeat 0x401E0001 and
    // a release 0xC01E0001.
    LPARAM lp = 1 | (static_cast<LPARAM>(MapVirtualKeyW(vk, 0)) << 16) | (extended ? (1L << 24) : 0) |
                ((alt && vk != VK_MENU) || (vk == VK_MENU && down) ? (1L << 29) : 0) |
                ((down ? wasDown : true) ? (1L << 30) : 0) | (down ? 0 : (1L << 31));
    // Keeps the upper half of a 64-bit LPARAM zero, whatever the sign of the release bit.
    lp &= 0xFFFFFFFF;
    Window* tw = FindWindowLocked(target);
    ThreadQueue* tq = tw ? QueueForThreadLocked(tw->tid) : nullptr;
    // PostInputLocked may post nothing, so growth of the queue is the proof that its last entry is
    // this key's.
    size_t before = tq ? tq->posted.size() : 0;
    PostInputLocked(target, msg, vk, lp, true, vk, down);
    if (tq && tq->posted.size() > before)
        tq->posted.back().toFocus = true;
    if (text && tq && tq->posted.size() > before) {
        // A release stores the text as well but is not marked as having any.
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
    // Goes unit by unit, so a character outside the basic plane arrives as two WM_CHAR messages,
    // high surrogate first. No key is attached and the key state is untouched.
    for (char16_t unit : text)
        PostInputLocked(target, WM_CHAR, unit, 1, false, 0, false);
}

bool RegisterTestClass(const char16_t* name, WNDPROC proc, UINT style) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // A name already registered counts as success and keeps its first procedure and style; the new
    // ones are ignored.
    if (GetClassInfoExW(nullptr, name, &wc))
        return true;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    return RegisterClassExW(&wc) != 0;
}

void ResetAll() {
    // Handles are gathered under the lock and destroyed after it, because destruction changes the
    // window list being walked. Windows of other threads are left alone.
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
    // Cleared after the windows are destroyed, since destroying them can still move the focus or
    // post messages. The queue below is emptied last for the same reason, and it is the calling
    // thread's alone.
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
