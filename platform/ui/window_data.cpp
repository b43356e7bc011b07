// What a window carries: its longs and styles, text, properties and the ATL object being created.
#include <algorithm>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/kernel/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/controls_internal.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/window_internal.h"

using namespace vireola::ui;

// ---- Window data ----

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return 0;
    if (index >= 0) {
        // The whole LONG_PTR must fit, not just its first byte: with 16 extra bytes and an 8-byte
        // LONG_PTR, index 8 is accepted (8 + 8 = 16) and index 9 is refused.
        if (static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size())
            return 0;
        LONG_PTR v;
        // The index is a byte offset that need not be aligned for a LONG_PTR, so the value is
        // copied out rather than read through a cast pointer.
        memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_USERDATA:
            return w->userData;
        case GWL_STYLE:
            // Going through LONG sign-extends the value: a style with WS_POPUP (0x80000000) set
            // comes back as a negative LONG_PTR.
            return static_cast<LONG>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(w->exStyle);
        case GWLP_ID:
            return w->id;
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w->instance);
        case GWLP_HWNDPARENT:
            // A child reports its parent, any other window its owner; null means it has neither.
            return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
        default:
            return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return 0;
    LONG_PTR old = 0;
    if (index >= 0) {
        if (static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size())
            return 0;
        // The old value must be read first, because the next copy overwrites the same bytes.
        memcpy(&old, w->extra.data() + index, sizeof old);
        memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    switch (index) {
        case GWLP_WNDPROC:
            // A null procedure is refused and the current one stays in place.
            if (!value)
                return 0;
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            break;
        case GWL_STYLE:
            old = static_cast<LONG>(w->style);
            w->style = static_cast<DWORD>(value);
            // The style holds WS_VISIBLE, so a change here can show or hide the window;
            // SetWindowPos advances the same counter when it shows one.
            ++State().paintEpoch;
            if (w->native)
                CurrentBackend().SetNativeStyle(w->native, w->style, w->exStyle);
            break;
        case GWL_EXSTYLE:
            old = static_cast<LONG>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            // Losing WS_EX_LAYERED resets the window to opaque, so adding the style again starts
            // from alpha 255 with no flags. Setting the style on a window that is already layered
            // keeps its alpha and flags.
            if (!(w->exStyle & WS_EX_LAYERED)) {
                w->layered = false;
                w->perPixelAlpha = false;
                w->layeredFlags = 0;
                w->alpha = 255;
            } else {
                w->layered = true;
            }
            if (w->native)
                CurrentBackend().SetNativeStyle(w->native, w->style, w->exStyle);
            break;
        case GWLP_ID:
            old = w->id;
            w->id = value;
            break;
        case GWLP_HWNDPARENT:
            // Only the owner can be changed here. A child window is left as it is and the call
            // returns 0.
            if (w->parent)
                return 0;
            old = reinterpret_cast<LONG_PTR>(w->owner);
            w->owner = reinterpret_cast<HWND>(value);
            if (w->native) {
                // The handle is stored as given. If it names no window, the native window is left
                // without an owner.
                Window* owner = FindWindowLocked(w->owner);
                CurrentBackend().SetNativeOwner(w->native, owner ? owner->native : nullptr);
            }
            break;
        case GWLP_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
            break;
        default:
            return 0;
    }
    return old;
}

LONG GetWindowLongW(HWND hwnd, int index) {
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}
LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

int GetDlgCtrlID(HWND hwnd) {
    // An unknown window gives 0, the same answer as a control whose id is 0.
    return static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID));
}

HWND GetDlgItem(HWND parent, int id) {
    Guard g(Mutex());
    Window* p = FindWindowLocked(parent);
    if (!p)
        return nullptr;
    // Only direct children are searched. The list runs from the top of the z-order down, so among
    // duplicate ids the topmost child wins.
    for (HWND c : p->children) {
        Window* w = FindWindowLocked(c);
        if (w && w->id == id)
            return c;
    }
    return nullptr;
}

// ---- Text and properties ----

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!IsWindow(hwnd))
        return FALSE;
    // The text travels as a message, so the window's own procedure decides what to do with it. No
    // lock is taken in this function, as that procedure can run arbitrary code.
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int count) {
    if (!buffer || count <= 0)
        return 0;
    // The buffer is terminated before the handle is checked, so a caller that ignores the result
    // still reads an empty string.
    buffer[0] = 0;
    if (!IsWindow(hwnd))
        return 0;
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, count, reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
    if (!IsWindow(hwnd))
        return 0;
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

static std::u16string PropKey(LPCWSTR name) {
    // A name can be a small integer instead of a pointer, and must not be read as a string. The
    // integer 5 becomes the key "#5", which the string "#5" also matches. Null would count as an
    // integer too, so the callers reject it beforehand.
    if (IS_INTRESOURCE(name)) {
        return u"#" + vireola::Utf8ToUtf16(std::to_string(reinterpret_cast<ULONG_PTR>(name)));
    }
    return name;
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
    if (!name)
        return FALSE;
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    std::u16string key = PropKey(name);
    // Replacing an existing entry keeps one entry per key, which lets GetPropW and RemovePropW
    // stop at the first match.
    for (auto& p : w->props) {
        if (p.first == key) {
            p.second = data;
            return TRUE;
        }
    }
    w->props.emplace_back(key, data);
    return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
    if (!name)
        return nullptr;
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return nullptr;
    std::u16string key = PropKey(name);
    for (auto& p : w->props) {
        if (p.first == key)
            return p.second;
    }
    return nullptr;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
    if (!name)
        return nullptr;
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return nullptr;
    std::u16string key = PropKey(name);
    for (auto it = w->props.begin(); it != w->props.end(); ++it) {
        if (it->first == key) {
            // The handle is saved before the erase invalidates the iterator, and the return ends
            // the loop before it could be advanced. The handle itself is not closed; it goes back
            // to the caller.
            HANDLE h = it->second;
            w->props.erase(it);
            return h;
        }
    }
    return nullptr;
}

// ---- ATL object slot ----

void* AtlGetWindowObject(HWND hwnd) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    // Null means either an unknown window or one with no object attached.
    return w ? w->atlThis : nullptr;
}

BOOL AtlSetWindowObject(HWND hwnd, void* object) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    w->atlThis = object;
    return TRUE;
}

// One slot per thread, so windows being created on different threads cannot pick up each other's
// object. A second set before the take replaces the first object.
static thread_local void* t_creating = nullptr;
void AtlSetCreatingObject(void* object) {
    t_creating = object;
}
void* AtlTakeCreatingObject() {
    // Taking empties the slot, so an object is handed out once; another take without a new set
    // returns null.
    void* o = t_creating;
    t_creating = nullptr;
    return o;
}
