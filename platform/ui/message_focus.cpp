// Keyboard focus, window activation, mouse capture and key state.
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

// ---- Focus, activation, capture ----

HWND GetFocus() {
    // State is shared between threads, so even a single read takes the lock. The handle returned
    // is a snapshot that another thread or a message handler can make stale, which is why callers
    // here check again after sending messages.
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

// Activates the top-level window first, then swaps the focus under the lock and sends the messages
// after releasing it. A null hwnd skips activation and just clears the focus, which is how
// ActivateWindow can call this without recursing. A null result means either a refused window or
// that nothing had the focus before.
HWND SetFocus(HWND hwnd) {
    if (hwnd) {
        HWND root;
        {
            Guard g(Mutex());
            Window* w = FindWindowLocked(hwnd);
            // A thread may focus its own windows only; an unknown handle or another thread's
            // window changes nothing.
            if (!w || w->tid != CurrentTid())
                return nullptr;
            root = TopLevelOfLocked(w)->hwnd;
        }
        // Suppose child a of window A has the focus and b belongs to inactive window B. Activating
        // B ends by clearing the focus, so a gets WM_KILLFOCUS with a null wParam, and the swap
        // below then normally starts from no focus.
        if (root != GetActiveWindow()) {
            SetActiveWindow(root);
            // Activation runs window procedures, and one of them may have destroyed hwnd.
            if (!IsWindow(hwnd))
                return nullptr;
        }
    }
    HWND old;
    {
        Guard g(Mutex());
        old = State().focus;
        // Setting the focus where it already is sends no messages.
        if (old == hwnd)
            return old;
        State().focus = hwnd;
    }
    if (old)
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler may have moved the focus or cleared it. In that case hwnd must not
    // be told it has the focus.
    if (hwnd && GetFocus() == hwnd)
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND SetActiveWindow(HWND hwnd) {
    return ActivateWindow(hwnd, WA_ACTIVE);
}

// Whether the activation whose messages are being sent on this thread is the user's.
static thread_local bool t_userActivation = false;

// Meaningful from inside a handler of the activation messages; outside an activation on the
// calling thread it is false.
bool vireola::ui::ActivatedByUser() {
    return t_userActivation;
}

// Switches the active window and the stacking under the lock, then sends messages without it:
// deactivation of the old window, the application change, activation of the new one, and last the
// focus cleanup. A null hwnd deactivates. Returns the previously active window, or null if hwnd is
// refused.
HWND vireola::ui::ActivateWindow(HWND hwnd, WORD how, bool fromNative, bool askNative) {
    HWND old;
    {
        Guard g(Mutex());
        if (hwnd) {
            Window* w = FindWindowLocked(hwnd);
            // Child windows cannot be active, so callers pass the root. The refusal comes before
            // any state is touched.
            if (!w || w->parent)
                return nullptr;
        }
        old = State().active;
        if (old == hwnd)
            return old;
        // Set before any message goes out, so handlers calling GetActiveWindow already see the new
        // window, and the test before WM_ACTIVATE can tell whether one of them changed it again.
        State().active = hwnd;
        if (Window* w = FindWindowLocked(hwnd)) {
            // The activated window comes to the top of its band, with the windows it owns above it:
            // asked for after the activation, which a window manager answers by raising the window.
            if (w->native && !fromNative && askNative)
                CurrentBackend().ActivateNative(w->native);
            PlaceTopLevelLocked(w, HWND_TOP);
            // A window manager stacks the window it activated itself (and keeps owned windows above
            // their owners): a raise of ours, sent when the program comes to the news, could put the
            // window over one the user activated since.
            const bool stackedByManager = fromNative && CurrentBackend().StacksByRaising();
            // The native restack is left out only when the activation came from the native side
            // and the backend stacks by raising. PlaceTopLevelLocked above runs either way.
            if (!stackedByManager)
                RestackNativeLocked(w);
            RaiseOwnedAboveLocked(w, !stackedByManager);
        }
    }
    // An activation made inside a handler of this one is the program's, whatever this one was.
    const bool outer = t_userActivation;
    t_userActivation = fromNative || how == WA_CLICKACTIVE;
    // The old window may be gone by now, and the check is repeated below because its own handlers
    // can destroy it.
    if (old && IsWindow(old)) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old)),
                     reinterpret_cast<LPARAM>(hwnd));
    }
    // WM_ACTIVATEAPP marks the program gaining or losing activation as a whole: it is sent going
    // from no window to one, or from one to none. Moving from A to B sends neither.
    if (!old && hwnd)
        SendMessageW(hwnd, WM_ACTIVATEAPP, TRUE, 0);
    if (old && !hwnd && IsWindow(old))
        SendMessageW(old, WM_ACTIVATEAPP, FALSE, 0);
    // If a handler of the deactivation messages activated another window, hwnd is no longer active
    // and gets no activation messages.
    if (hwnd && GetActiveWindow() == hwnd) {
        SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(how, IsIconic(hwnd)), reinterpret_cast<LPARAM>(old));
    }
    t_userActivation = outer;
    // Focus never stays in a window that is no longer active.
    HWND focus = GetFocus();
    if (focus) {
        HWND active = GetActiveWindow();
        // Focus may stay on the active window itself or on a descendant of it. A WM_ACTIVATE
        // handler that already moved the focus inside the new window therefore keeps it.
        if (!active || (focus != active && !IsChild(active, focus)))
            SetFocus(nullptr);
    }
    return old;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd))
        return FALSE;
    // A child handle is accepted and its root is activated. The result is TRUE even if that root
    // was already active.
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

void vireola::ui::TakeNativeKeyboard(HWND hwnd, bool take) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    Window* top = w ? TopLevelOfLocked(w) : nullptr;
    // Taking the keyboard needs a native window. Releasing goes to the backend even when the
    // window is already gone, with a null native handle, so a grab can still be given up.
    if (!take || (top && top->native))
        CurrentBackend().TakeNativeKeyboard(top ? top->native : nullptr, take);
}

HWND SetCapture(HWND hwnd) {
    HWND old;
    {
        Guard g(Mutex());
        // An unknown handle leaves the present capture as it was; giving the capture up is the job
        // of ReleaseCapture.
        if (!FindWindowLocked(hwnd))
            return nullptr;
        old = State().capture;
        State().capture = hwnd;
        GrabPointerLocked(old, hwnd);
    }
    // Sent after the lock is released and the new owner stored. A window capturing again while it
    // holds the capture gets no message.
    if (old && old != hwnd)
        SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        Guard g(Mutex());
        old = State().capture;
        // Cleared before WM_CAPTURECHANGED is sent, so GetCapture in the handler no longer names
        // the old window.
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
    // Bit 0x80 becomes a negative result and bit 0 is carried over: a stored 0x81 gives 0xFF81.
    // This reads keys, while GetAsyncKeyState reads asyncKeys, which injected input changes at
    // once, before its message is read.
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
    // A query overwrites the caller's structure and reports on the window under the pointer,
    // whatever hwndTrack held on entry.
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
    // Armed for one leave: TrackLeaveLocked clears the flag when it posts WM_MOUSELEAVE, so a
    // window has to ask again after each leave.
    w->trackLeave = true;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    // Goes the same way as injected movement, so setting the position also posts WM_MOUSEMOVE and
    // may post a leave.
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
    // Indexed by virtual key, with 0 for a key that has no scan code here: 'A' is 0x41 and gives
    // 0x1E. Entries past VK_F12 are not listed and are therefore zero.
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
        // Letters answer with their own code, the capital letter; other keys give their unshifted
        // character.
        return (code >= 'A' && code <= 'Z') ? code : c;
    }
    return 0;
}

// Turns the scan code of a key message back into a virtual key, then into a name. Returns the
// length without the terminator, and 0 with an empty string when the key has no name.
int GetKeyNameTextW(LONG lParam, LPWSTR buffer, int count) {
    if (!buffer || count <= 0)
        return 0;
    // The layout matches the lParam built by PostKey: scan code in bits 16 to 23, extended flag in
    // bit 24.
    UINT scan = (lParam >> 16) & 0xFF;
    bool ext = (lParam >> 24) & 1;
    UINT vk = 0;
    // The lowest matching key wins, which matters where the keypad shares codes. Scan 0x4B belongs
    // to VK_LEFT (0x25) and VK_NUMPAD4 (0x64); the search stops at VK_LEFT, and the extended bit
    // then picks "Left" over "Num 4".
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
        // For letters and digits the virtual key equals the character code, so it serves as the
        // name directly.
        if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
            name = std::u16string(1, static_cast<char16_t>(vk));
        } else if (vk >= VK_F1 && vk <= VK_F12) {
            name = u"F" + vireola::Utf8ToUtf16(std::to_string(vk - VK_F1 + 1));
        }
    }
    // One place is kept for the terminator: with count 4, "Page Up" is cut to "Pag" and the result
    // is 3.
    int n = std::min<int>(count - 1, static_cast<int>(name.size()));
    std::copy_n(name.data(), n, buffer);
    buffer[n] = 0;
    return n;
}
