// Window classes of the ATL subset: CWindow, CMessageMap, CWindowImpl (with superclassing), contained
// windows, message maps with the handled flag and notification reflection, and a few message crackers.
//
// Differs from ATL:
// - No executable thunks: the window procedure finds its object through the ui layer's per-window
//   object slot (AtlGetWindowObject); the object being created is handed over through a per-thread slot.
// - Class names default to "ATL:" followed by the address of the class information, as ATL does.
// - Only the members this system uses are present.
#pragma once

#include <cstdio>
#include <string>

#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"

namespace ATL {

// Either a RECT pointer or a RECT reference, as the Create functions accept.
class _U_RECT {
public:
    // Keeps a pointer to the caller's rectangle without copying it, so the rectangle has to
    // outlive the call it is passed to. A null pointer is allowed; the Create functions below then
    // use CWindow::rcDefault.
    _U_RECT(LPRECT rc) : m_lpRect(rc) {}
    _U_RECT(RECT& rc) : m_lpRect(&rc) {}
    LPRECT m_lpRect;
};

// Carries the one argument that CreateWindowExW uses for two things: a menu handle for a top-level
// window, or a control id for a child.
class _U_MENUorID {
public:
    _U_MENUorID(HMENU menu) : m_hMenu(menu) {}
    // The id is widened to pointer size before the cast, so an id of 101 becomes the handle value
    // 101. Defaults in this header are spelled 0U because a plain 0 would convert equally well to
    // HMENU and to UINT and be ambiguous.
    _U_MENUorID(UINT id) : m_hMenu(reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id))) {}
    HMENU m_hMenu;
};

// A thin wrapper that holds a window handle but does not own the window. There is no destructor,
// so letting a CWindow go leaves the window alive, and copies simply refer to the same handle.
class CWindow {
public:
    HWND m_hWnd = nullptr;
    static RECT rcDefault;

    // Not explicit, so a raw HWND can be passed wherever a CWindow is expected; together with
    // operator HWND the two convert freely both ways.
    CWindow(HWND hwnd = nullptr) : m_hWnd(hwnd) {}
    CWindow& operator=(HWND hwnd) {
        m_hWnd = hwnd;
        return *this;
    }
    operator HWND() const { return m_hWnd; }

    // Replaces the stored handle and nothing else: the window held before is not destroyed, and no
    // window procedure is installed. Taking over a window's messages is the job of SubclassWindow
    // in the derived classes.
    void Attach(HWND hwnd) { m_hWnd = hwnd; }
    HWND Detach() {
        HWND h = m_hWnd;
        m_hWnd = nullptr;
        return h;
    }

    // A null rectangle selects rcDefault. The result is stored before it is returned, so a failed
    // creation leaves m_hWnd null, and a handle held earlier is overwritten without its window
    // being destroyed.
    HWND Create(LPCWSTR className, HWND parent, _U_RECT rect = nullptr, LPCWSTR name = nullptr,
                DWORD style = 0, DWORD exStyle = 0, _U_MENUorID menu = 0U, LPVOID param = nullptr) {
        RECT rc = rect.m_lpRect ? *rect.m_lpRect : rcDefault;
        m_hWnd = ::CreateWindowExW(exStyle, className, name, style, rc.left, rc.top, rc.right - rc.left,
                                   rc.bottom - rc.top, parent, menu.m_hMenu, nullptr, param);
        return m_hWnd;
    }

    // The handle is cleared after the system call succeeds. On failure, for instance when called
    // from a thread that does not own the window, m_hWnd stays as it was.
    BOOL DestroyWindow() {
        if (!::DestroyWindow(m_hWnd))
            return FALSE;
        m_hWnd = nullptr;
        return TRUE;
    }

    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
    BOOL IsChild(HWND hwnd) const { return ::IsChild(m_hWnd, hwnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
        return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
    }
    BOOL SetWindowPos(HWND after, LPCRECT rc, UINT flags) {
        return ::SetWindowPos(m_hWnd, after, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top,
                              flags);
    }
    BOOL MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) {
        return ::MoveWindow(m_hWnd, x, y, w, h, repaint);
    }
    BOOL MoveWindow(LPCRECT rc, BOOL repaint = TRUE) {
        return ::MoveWindow(m_hWnd, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, repaint);
    }
    BOOL BringWindowToTop() { return ::BringWindowToTop(m_hWnd); }
    BOOL GetWindowRect(LPRECT rc) const { return ::GetWindowRect(m_hWnd, rc); }
    BOOL GetClientRect(LPRECT rc) const { return ::GetClientRect(m_hWnd, rc); }
    BOOL ClientToScreen(LPPOINT pt) const { return ::ClientToScreen(m_hWnd, pt); }
    // Treats the RECT as two consecutive POINTs, left/top and right/bottom, and converts them one
    // after the other. If the first conversion fails the second is skipped; if the second fails,
    // the top-left corner has already been changed.
    BOOL ClientToScreen(LPRECT rc) const {
        return ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(rc)) &&
               ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(rc) + 1);
    }
    BOOL ScreenToClient(LPPOINT pt) const { return ::ScreenToClient(m_hWnd, pt); }
    BOOL ScreenToClient(LPRECT rc) const {
        return ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rc)) &&
               ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rc) + 1);
    }
    int MapWindowPoints(HWND to, LPPOINT pts, UINT n) const { return ::MapWindowPoints(m_hWnd, to, pts, n); }
    // Passes both corners in one call with a count of 2. A null destination window means screen
    // coordinates.
    int MapWindowPoints(HWND to, LPRECT rc) const {
        return ::MapWindowPoints(m_hWnd, to, reinterpret_cast<LPPOINT>(rc), 2);
    }

    HWND GetParent() const { return ::GetParent(m_hWnd); }
    HWND SetParent(HWND parent) { return ::SetParent(m_hWnd, parent); }
    // GA_ROOT follows the chain of parents and not owners, so a control inside an owned dialog
    // yields the dialog, not the dialog's owner.
    HWND GetTopLevelParent() const { return ::GetAncestor(m_hWnd, GA_ROOT); }
    HWND GetWindow(UINT cmd) const { return ::GetWindow(m_hWnd, cmd); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    // Returns the previous id, as SetWindowLongPtrW does, so 0 can mean either failure or an old
    // id of 0.
    int SetDlgCtrlID(int id) { return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWLP_ID, id)); }

    LRESULT SendMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const {
        return ::SendMessageW(m_hWnd, msg, w, l);
    }
    BOOL PostMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageW(m_hWnd, msg, w, l); }

    HWND SetFocus() { return ::SetFocus(m_hWnd); }
    HWND SetCapture() { return ::SetCapture(m_hWnd); }
    HWND SetActiveWindow() { return ::SetActiveWindow(m_hWnd); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) {
        return ::SetTimer(m_hWnd, id, elapse, proc);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

    HDC GetDC() { return ::GetDC(m_hWnd); }
    HDC GetWindowDC() { return ::GetWindowDC(m_hWnd); }
    int ReleaseDC(HDC dc) { return ::ReleaseDC(m_hWnd, dc); }
    HDC BeginPaint(LPPAINTSTRUCT ps) { return ::BeginPaint(m_hWnd, ps); }
    void EndPaint(LPPAINTSTRUCT ps) { ::EndPaint(m_hWnd, ps); }
    // The null rectangle stands for the whole client area.
    BOOL Invalidate(BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, erase); }
    BOOL InvalidateRect(LPCRECT rc, BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, rc, erase); }
    BOOL InvalidateRgn(HRGN rgn, BOOL erase = TRUE) { return ::InvalidateRgn(m_hWnd, rgn, erase); }
    BOOL ValidateRect(LPCRECT rc) { return ::ValidateRect(m_hWnd, rc); }
    BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }
    // With the default flags the window is invalidated and also repainted before the call returns,
    // unlike Invalidate, which leaves painting to a later WM_PAINT.
    BOOL RedrawWindow(LPCRECT rc = nullptr, HRGN rgn = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
        return ::RedrawWindow(m_hWnd, rc, rgn, flags);
    }
    void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, redraw, 0); }
    int SetWindowRgn(HRGN rgn, BOOL redraw = FALSE) { return ::SetWindowRgn(m_hWnd, rgn, redraw); }

    BOOL SetWindowText(LPCWSTR text) { return ::SetWindowTextW(m_hWnd, text); }
    int GetWindowText(LPWSTR buffer, int count) const { return ::GetWindowTextW(m_hWnd, buffer, count); }
    int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
    // The low word of lParam carries the redraw flag. WM_SETFONT does not hand over ownership of
    // the font: the caller keeps it alive while the window uses it and deletes it afterwards.
    void SetFont(HFONT font, BOOL redraw = TRUE) {
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(redraw, 0));
    }
    HFONT GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }

    // Styles are 32-bit values, so the cast drops the upper half of a 64-bit LONG_PTR, including a
    // sign extension caused by WS_POPUP in the top bit.
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
    LONG_PTR GetWindowLongPtr(int index) const { return ::GetWindowLongPtrW(m_hWnd, index); }
    LONG_PTR SetWindowLongPtr(int index, LONG_PTR value) { return ::SetWindowLongPtrW(m_hWnd, index, value); }
    // Returns FALSE when the style already has the requested bits, so FALSE does not signal an
    // error. Pass SWP_FRAMECHANGED in flags when the change affects the frame, because Windows
    // caches frame metrics until then.
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0) {
        return ModifyLong(GWL_STYLE, remove, add, flags);
    }
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0) {
        return ModifyLong(GWL_EXSTYLE, remove, add, flags);
    }

    // Centres the window without resizing or activating it. First an area is chosen in screen
    // coordinates, then the position is computed there, and at the end it is either clamped to the
    // work area (top-level) or converted to parent coordinates (child).
    BOOL CenterWindow(HWND center = nullptr) {
        RECT rc, area;
        if (!GetWindowRect(&rc))
            return FALSE;
        DWORD style = GetStyle();
        // A top-level window without an explicit target is centred on its owner. If it has no
        // owner, or the target is hidden or minimized, the branches below fall back to the work
        // area.
        if (!center && !(style & WS_CHILD))
            center = ::GetWindow(m_hWnd, GW_OWNER);
        if (style & WS_CHILD) {
            // The parent's client rectangle starts at 0,0 in its own coordinates, so it is mapped
            // to the screen to match the rectangle obtained from GetWindowRect.
            HWND parent = ::GetParent(m_hWnd);
            ::GetClientRect(parent, &area);
            ::MapWindowPoints(parent, nullptr, reinterpret_cast<LPPOINT>(&area), 2);
            // An explicit target replaces the parent's client area, and for a child it is used
            // without the visibility test applied to top-level windows.
            if (center)
                ::GetWindowRect(center, &area);
        } else if (center && ::IsWindowVisible(center) && !::IsIconic(center)) {
            ::GetWindowRect(center, &area);
        } else {
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        }
        int w = rc.right - rc.left, h = rc.bottom - rc.top;
        // Midpoint of the area minus half the window. For an area from 100 to 500 and a width of
        // 200 this gives 300 - 100 = 200, leaving 100 on both sides.
        int x = (area.left + area.right) / 2 - w / 2, y = (area.top + area.bottom) / 2 - h / 2;
        if (!(style & WS_CHILD)) {
            RECT work;
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            // Right and bottom are clamped before left and top, so a window larger than the work
            // area keeps its top-left corner, and with it the caption, reachable. With a work area
            // of 0 to 1000 and a width of 1200, x goes from -100 to -200 and then to 0.
            if (x + w > work.right)
                x = work.right - w;
            if (x < work.left)
                x = work.left;
            if (y + h > work.bottom)
                y = work.bottom - h;
            if (y < work.top)
                y = work.top;
        } else {
            // SetWindowPos expects a child's position relative to its parent's client area, so the
            // screen position is converted back.
            POINT p{x, y};
            ::ScreenToClient(::GetParent(m_hWnd), &p);
            x = p.x;
            y = p.y;
        }
        return ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

private:
    // Shared by ModifyStyle and ModifyStyleEx. Bits are removed first and added second, so a bit
    // named in both ends up set: old 5, remove 1, add 2 gives 4 | 2 = 6.
    BOOL ModifyLong(int index, DWORD remove, DWORD add, UINT flags) {
        DWORD old = static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, index));
        DWORD now = (old & ~remove) | add;
        // Nothing is written when the value would not change, which also skips the SetWindowPos
        // call below even if flags were passed.
        if (old == now)
            return FALSE;
        ::SetWindowLongPtrW(m_hWnd, index, static_cast<LONG>(now));
        // The caller's flags are added to a set that suppresses move, size, order and activation,
        // so the zeros passed as position and size have no effect.
        if (flags)
            ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                           SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
        return TRUE;
    }
};

// Zero right and bottom mark a size left to the system. Being inline, the definition can sit in a
// header included by several sources without clashing at link time.
inline RECT CWindow::rcDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

// The interface through which window procedures hand a message to an object. TRUE means the
// message is finished and lResult is its result; FALSE means the caller passes it on to the super
// procedure. dwMsgMapID selects a section of the map, with 0 for the main one.
class CMessageMap {
public:
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) = 0;
};

// Default styles for a window class. A style of 0 means "not given" and selects the defaults;
// another value replaces them entirely and is not merged. Passing just WS_CHILD to a control
// therefore yields a window without WS_VISIBLE.
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0>
class CWinTraits {
public:
    static DWORD GetWndStyle(DWORD style) { return style == 0 ? t_dwStyle : style; }
    static DWORD GetWndExStyle(DWORD exStyle) { return exStyle == 0 ? t_dwExStyle : exStyle; }
};

typedef CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0> CControlWinTraits;
typedef CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                   WS_EX_APPWINDOW | WS_EX_WINDOWEDGE>
    CFrameWinTraits;
// With both defaults 0 the caller's styles pass through unchanged.
typedef CWinTraits<0, 0> CNullTraits;

// Class registration made on first use: a new class, or a superclass of an existing one that keeps the
// original procedure as the super procedure.
struct CWndClassInfo {
    // Once an automatic name is generated, lpszClassName points into m_szAutoName of this same
    // object. Use the structure by reference, as GetWndClassInfo returns it, because a copy would
    // still point into the original.
    WNDCLASSEXW m_wc;
    // Name of the existing class to superclass, or null for a class of its own.
    LPCWSTR m_lpszOrigName;
    // The original class's procedure, filled in by Register when superclassing and kept so that
    // later calls can hand it out again.
    WNDPROC pWndProc;
    LPCWSTR m_lpszCursorID;
    BOOL m_bSystemCursor;
    // Zero until registration succeeds, so a failed attempt is tried again on the next Register
    // call.
    ATOM m_atom;
    WCHAR m_szAutoName[40];

    // Returns the class atom, or 0 on failure. superProc is written just for a superclass; for a
    // plain class the caller's value is left alone, which is how DefWindowProcW stays the default
    // in CWindowImplBaseT.
    ATOM Register(WNDPROC* superProc) {
        // The class is registered once, but this step is needed for the second and later windows:
        // each object has its own super procedure pointer that still has to be filled in.
        if (m_atom) {
            if (m_lpszOrigName)
                *superProc = pWndProc;
            return m_atom;
        }
        if (m_lpszOrigName) {
            WNDCLASSEXW orig{};
            orig.cbSize = sizeof orig;
            if (!::GetClassInfoExW(nullptr, m_lpszOrigName, &orig))
                return 0;
            pWndProc = orig.lpfnWndProc;
            // Starts from a full copy of the original so that its style, cursor, brush and above
            // all its extra class and window bytes are kept; the original procedure still runs and
            // relies on them. The procedure and the class name are the parts replaced.
            WNDCLASSEXW wc = orig;
            wc.lpfnWndProc = m_wc.lpfnWndProc;
            wc.lpszClassName = m_wc.lpszClassName;
            m_wc = wc;
            *superProc = pWndProc;
        } else if (m_lpszCursorID) {
            // System cursors are loaded with a null instance. A superclass does not come here and
            // keeps the cursor copied from the original.
            m_wc.hCursor = ::LoadCursorW(nullptr, m_lpszCursorID);
        }
        if (!m_wc.lpszClassName) {
            // The address of this object makes the name distinct from that of other class infos in
            // the process.
            std::snprintf(reinterpret_cast<char*>(m_szAutoName), sizeof m_szAutoName / 2, "ATL:%p",
                          static_cast<void*>(this));
            // Widen in place: the narrow text sits in the first half of the buffer.
            const char* narrow = reinterpret_cast<const char*>(m_szAutoName);
            // A separate copy is needed because one wide character spans several narrow ones:
            // storing the first would overwrite the letters after it before they were read. The
            // loop runs one step past the text to write the terminator.
            std::string tmp(narrow);
            for (size_t i = 0; i <= tmp.size(); ++i)
                m_szAutoName[i] = static_cast<WCHAR>(i < tmp.size() ? tmp[i] : 0);
            m_wc.lpszClassName = m_szAutoName;
        }
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof existing;
        // A class already known under this name is used as it stands, with the procedure it was
        // registered with; registration happens when the lookup returns 0.
        m_atom = static_cast<ATOM>(::GetClassInfoExW(m_wc.hInstance, m_wc.lpszClassName, &existing));
        if (!m_atom)
            m_atom = ::RegisterClassExW(&m_wc);
        return m_atom;
    }
};

// Goes into a class derived from CWindowImpl and hides the GetWndClassInfo inherited from it;
// Create picks it up through T::. The brush follows the Windows convention of colour index plus
// one, so COLOR_WINDOW (5) becomes 6, and a bkgnd of -1 gives a null brush, which leaves erasing
// to the window itself. WndClassName may be null to get an automatic name.
#define DECLARE_WND_CLASS_EX(WndClassName, style, bkgnd)                                                   \
    static ATL::CWndClassInfo& GetWndClassInfo() {                                                         \
        static ATL::CWndClassInfo wc = {                                                                   \
            {sizeof(WNDCLASSEXW), static_cast<UINT>(style), StartWindowProc, 0, 0, nullptr, nullptr,       \
             nullptr, reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>((bkgnd) + 1)), nullptr, WndClassName, \
             nullptr},                                                                                     \
            nullptr,                                                                                       \
            nullptr,                                                                                       \
            IDC_ARROW,                                                                                     \
            TRUE,                                                                                          \
            0,                                                                                             \
            {}};                                                                                           \
        return wc;                                                                                         \
    }
// The two redraw styles repaint the whole window when its size changes. CS_DBLCLKS is what makes
// Windows send double-click messages, so dropping it would silence handlers such as
// MSG_WM_LBUTTONDBLCLK.
#define DECLARE_WND_CLASS(WndClassName) \
    DECLARE_WND_CLASS_EX(WndClassName, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)
// Style, cursor and brush are left empty because Register takes them from the original class. The
// non-null original name is what switches Register to superclassing.
#define DECLARE_WND_SUPERCLASS(WndClassName, OrigWndClassName)                                            \
    static ATL::CWndClassInfo& GetWndClassInfo() {                                                        \
        static ATL::CWndClassInfo wc = {{sizeof(WNDCLASSEXW), 0, StartWindowProc, 0, 0, nullptr, nullptr, \
                                         nullptr, nullptr, nullptr, WndClassName, nullptr},               \
                                        OrigWndClassName,                                                 \
                                        nullptr,                                                          \
                                        nullptr,                                                          \
                                        TRUE,                                                             \
                                        0,                                                                \
                                        {}};                                                              \
        return wc;                                                                                        \
    }

// State and helpers common to windows whose messages are handled by a C++ object. CMessageMap is
// the second base, so its address can differ from that of the whole object; code storing the
// object in the window slot has to cast to CMessageMap* first and cast back the same way.
template <class TBase = CWindow>
class CWindowImplRoot : public TBase, public CMessageMap {
public:
    // Points at a MSG on the stack of the running WindowProc and is null between messages.
    // WindowProc also reads it as a nesting test: non-null after restoring means an outer message
    // of this object is still in progress.
    const MSG* m_pCurrentMsg = nullptr;
    DWORD m_dwState = 0;
    // Set when WM_NCDESTROY has gone through default processing, and cleared just before
    // OnFinalMessage is called.
    enum { WINSTATE_DESTROYED = 0x00000001 };

    ~CWindowImplRoot() {
        // A window outliving its object would call into freed memory: take the object out of the slot.
        if (this->m_hWnd && ::AtlGetWindowObject(this->m_hWnd) == static_cast<CMessageMap*>(this)) {
            ::AtlSetWindowObject(this->m_hWnd, nullptr);
        }
    }

    // The pointer is valid while the message is being handled; keep a copy of the MSG if it is
    // needed later.
    const MSG* GetCurrentMessage() const { return m_pCurrentMsg; }

    // Sends WM_COMMAND, WM_NOTIFY and friends back to the child that raised them, as OCM_ messages.
    LRESULT ReflectNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
        // Stays null when no child can be identified. The function then clears bHandled, so the
        // message goes on through the map and to default processing.
        HWND child = nullptr;
        switch (uMsg) {
            case WM_COMMAND:
                // Menu and accelerator commands have lParam 0, so there is no control to reflect
                // them to.
                if (lParam)
                    child = reinterpret_cast<HWND>(lParam);
                break;
            case WM_NOTIFY:
                child = reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
                break;
            case WM_PARENTNOTIFY:
                // For create and destroy events lParam is the child's handle. For other events,
                // such as mouse clicks, it is not a handle, so the child is looked up by the id in
                // the high word of wParam.
                if (LOWORD(wParam) == WM_CREATE || LOWORD(wParam) == WM_DESTROY)
                    child = reinterpret_cast<HWND>(lParam);
                else
                    child = ::GetDlgItem(this->m_hWnd, HIWORD(wParam));
                break;
            // lParam is the control's handle here. Scrolling with the window's own scroll bars has
            // it null, so such messages are not reflected.
            case WM_HSCROLL:
            case WM_VSCROLL:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
                child = reinterpret_cast<HWND>(lParam);
                break;
            default:
                break;
        }
        if (!child) {
            bHandled = FALSE;
            return 1;
        }
        // The offset keeps a reflected message apart from one the child receives in its own right:
        // with the Windows value 0x2000 for OCM__BASE, WM_COMMAND (0x0111) arrives as 0x2111.
        // bHandled is left as the caller set it, so the message counts as handled even if the
        // child did nothing with it.
        return ::SendMessageW(child, OCM__BASE + uMsg, wParam, lParam);
    }

    // Used in the child's map for reflected messages it does not handle. Subtracting OCM__BASE
    // restores the original number, so DefWindowProcW gives the usual answer, such as a default
    // brush for the WM_CTLCOLOR messages.
    static BOOL DefaultReflectionHandler(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                         LRESULT& lResult) {
        switch (uMsg) {
            case OCM_COMMAND:
            case OCM_NOTIFY:
            case OCM_PARENTNOTIFY:
            case OCM_HSCROLL:
            case OCM_VSCROLL:
            case OCM_CTLCOLORBTN:
            case OCM_CTLCOLORDLG:
            case OCM_CTLCOLOREDIT:
            case OCM_CTLCOLORLISTBOX:
            case OCM_CTLCOLORSCROLLBAR:
            case OCM_CTLCOLORSTATIC:
            case OCM_DRAWITEM:
            case OCM_MEASUREITEM:
                lResult = ::DefWindowProcW(hWnd, uMsg - OCM__BASE, wParam, lParam);
                return TRUE;
            default:
                return FALSE;
        }
    }
};

// Connects a window to its object. Windows made by Create enter through StartWindowProc, existing
// ones through SubclassWindow; both then run on WindowProc, which offers messages to the map and
// sends unhandled ones to the super procedure.
template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImplBaseT : public CWindowImplRoot<TBase> {
public:
    // Receives what the map does not handle. It is DefWindowProcW unless the window is
    // superclassed or subclassed, and WindowProc compares it with DefWindowProcW to tell whether
    // there is a procedure to put back at destruction.
    WNDPROC m_pfnSuperWindowProc = ::DefWindowProcW;

    static DWORD GetWndStyle(DWORD style) { return TWinTraits::GetWndStyle(style); }
    static DWORD GetWndExStyle(DWORD exStyle) { return TWinTraits::GetWndExStyle(exStyle); }

    // An override takes effect in creation and subclassing alike, and UnsubclassWindow compares
    // against it, so it has to return the same procedure throughout the window's life.
    virtual WNDPROC GetWindowProc() { return WindowProc; }

    // The procedure registered with the class. It serves the first message of a new window, ties
    // the window to the object left by Create, and replaces itself with the procedure from
    // GetWindowProc, so later messages do not come here. A window created without such an object
    // gets default processing.
    static LRESULT StartWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<CWindowImplBaseT*>(::AtlTakeCreatingObject());
        if (!self)
            return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
        // Handle and slot have to be set before the message is forwarded: WindowProc finds the
        // object through the slot and passes m_hWnd to the map. This happens while CreateWindowExW
        // is still running, so a WM_CREATE handler can already use m_hWnd.
        self->m_hWnd = hWnd;
        ::AtlSetWindowObject(hWnd, static_cast<CMessageMap*>(self));
        // The first message is passed on by a direct call, since changing the procedure affects
        // just the messages that follow.
        WNDPROC proc = self->GetWindowProc();
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
        return proc(hWnd, uMsg, wParam, lParam);
    }

    // Handles one message in stages: find the object, run the map, fall back to the super
    // procedure, and release the window after its destruction. It can be re-entered when a handler
    // sends a message to its own window.
    static LRESULT WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
        // The slot holds a CMessageMap*, so it is read back as that type before the downcast
        // adjusts the address. Casting straight to CWindowImplBaseT* would give a wrong pointer. A
        // null slot stays null through both casts.
        auto* map = static_cast<CMessageMap*>(::AtlGetWindowObject(hWnd));
        auto* self = static_cast<CWindowImplBaseT*>(map);
        if (!self)
            return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
        MSG msg = {hWnd, uMsg, wParam, lParam, 0, {0, 0}};
        // Saved so that nested messages unwind properly: if a WM_SIZE handler sends itself another
        // message, GetCurrentMessage returns WM_SIZE again once the inner call is done.
        const MSG* oldMsg = self->m_pCurrentMsg;
        self->m_pCurrentMsg = &msg;
        LRESULT lRes = 0;
        BOOL handled = self->ProcessWindowMessage(self->m_hWnd, uMsg, wParam, lParam, lRes, 0);
        self->m_pCurrentMsg = oldMsg;
        if (!handled) {
            // WM_NCDESTROY is the last message of a window. The teardown below depends on the map
            // leaving it unhandled; a handler for it has to set bHandled to FALSE, or the
            // destroyed state is not set and OnFinalMessage is not called.
            if (uMsg != WM_NCDESTROY) {
                lRes = self->DefWindowProc(uMsg, wParam, lParam);
            } else {
                // The procedure is noted before and compared after default processing. The super
                // procedure is put back if the value is unchanged; if something changed it
                // meanwhile, that newer choice is respected.
                LONG_PTR proc = ::GetWindowLongPtrW(self->m_hWnd, GWLP_WNDPROC);
                lRes = self->DefWindowProc(uMsg, wParam, lParam);
                if (self->m_pfnSuperWindowProc != ::DefWindowProcW &&
                    ::GetWindowLongPtrW(self->m_hWnd, GWLP_WNDPROC) == proc) {
                    ::SetWindowLongPtrW(self->m_hWnd, GWLP_WNDPROC,
                                        reinterpret_cast<LONG_PTR>(self->m_pfnSuperWindowProc));
                }
                self->m_dwState |= CWindowImplRoot<TBase>::WINSTATE_DESTROYED;
            }
        }
        // Release waits until no outer message is running. If a WM_CLOSE handler calls
        // ::DestroyWindow, WM_NCDESTROY arrives nested and just sets the flag, because the handler
        // is still using the object; the release happens when the WM_CLOSE call gets here with
        // m_pCurrentMsg null again.
        if ((self->m_dwState & CWindowImplRoot<TBase>::WINSTATE_DESTROYED) && !self->m_pCurrentMsg) {
            // The last message of the window: release it from the object, then let the object go.
            HWND h = self->m_hWnd;
            // Cleared before OnFinalMessage so that a destructor run from there finds no window to
            // detach.
            self->m_hWnd = nullptr;
            self->m_dwState &= ~CWindowImplRoot<TBase>::WINSTATE_DESTROYED;
            ::AtlSetWindowObject(h, nullptr);
            // The object may be deleted inside this call, so nothing after it may touch self. The
            // return value is a local for that reason.
            self->OnFinalMessage(h);
        }
        // Reads a local variable and not the object, which may be gone by now.
        return lRes;
    }

    // Creates the window from a registered atom and leaves the object in the per-thread slot for
    // StartWindowProc. The slot gets a CWindowImplBaseT*, the type StartWindowProc casts it back
    // to, unlike the window slot with its CMessageMap*.
    HWND Create(HWND parent, _U_RECT rect, LPCWSTR name, DWORD style, DWORD exStyle, _U_MENUorID menu,
                ATOM atom, LPVOID param) {
        // Atom 0 means registration failed; returning before the object is put in the slot leaves
        // nothing to clean up.
        if (!atom)
            return nullptr;
        RECT rc = rect.m_lpRect ? *rect.m_lpRect : CWindow::rcDefault;
        ::AtlSetCreatingObject(this);
        // Sizes wrap as on Windows: rcDefault's right minus CW_USEDEFAULT is CW_USEDEFAULT again.
        auto extent = [](LONG from, LONG to) {
            // In unsigned arithmetic 0 - 0x80000000 wraps to 0x80000000, where signed subtraction
            // would overflow. Ordinary values are unaffected: 100 to 300 gives 200.
            return static_cast<int>(static_cast<unsigned>(to) - static_cast<unsigned>(from));
        };
        // The atom takes the place of a class name. m_hWnd is not assigned here because
        // StartWindowProc did so at the first message. If WM_CREATE refuses the window,
        // OnFinalMessage may already have run by the time this returns, so the code after it does
        // not use members.
        HWND h = ::CreateWindowExW(exStyle, MAKEINTRESOURCEW(atom), name, style, rc.left, rc.top,
                                   extent(rc.left, rc.right), extent(rc.top, rc.bottom), parent, menu.m_hMenu,
                                   nullptr, param);
        ::AtlTakeCreatingObject();  // unused when creation failed before the first message
        return h;
    }

    // Takes over the messages of an existing window. Fails if this object already has a window or
    // the handle is not valid.
    BOOL SubclassWindow(HWND hWnd) {
        if (this->m_hWnd || !::IsWindow(hWnd))
            return FALSE;
        this->m_hWnd = hWnd;
        ::AtlSetWindowObject(hWnd, static_cast<CMessageMap*>(this));
        // The slot is filled before the procedure is swapped, so WindowProc finds its object from
        // the first message on. The previous procedure becomes the super procedure, which keeps
        // the control's own behaviour working.
        m_pfnSuperWindowProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetWindowProc())));
        return TRUE;
    }

    // Gives the window back its previous procedure and returns the handle; the window lives on.
    // Returns null if nothing is attached or if the release is refused.
    HWND UnsubclassWindow(BOOL force = FALSE) {
        HWND h = this->m_hWnd;
        if (!h)
            return nullptr;
        WNDPROC ours = GetWindowProc();
        // Another subclass installed later has our procedure saved as its next one. Restoring ours
        // now would cut that subclass out of the chain, so this is refused unless force is set.
        if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(h, GWLP_WNDPROC)) != ours && !force)
            return nullptr;
        ::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
        // Back to the initial state, so the object can be attached to another window.
        m_pfnSuperWindowProc = ::DefWindowProcW;
        ::AtlSetWindowObject(h, nullptr);
        this->m_hWnd = nullptr;
        return h;
    }

    // Lets a handler run default processing with the parameters the message arrived with. Outside
    // message handling there is no current message and the result is 0.
    LRESULT DefWindowProc() {
        const MSG* m = this->m_pCurrentMsg;
        return m ? DefWindowProc(m->message, m->wParam, m->lParam) : 0;
    }
    // Needs m_hWnd to be still attached. CallWindowProcW is used because a saved procedure may be
    // a special handle, not a plain function address, when subclassing crosses the ANSI/Unicode
    // border.
    LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
        return ::CallWindowProcW(m_pfnSuperWindowProc, this->m_hWnd, uMsg, wParam, lParam);
    }

    // Called by WindowProc as its last use of the object. An object allocated with new can
    // override this to delete itself; the handle passed in belongs to a destroyed window and is
    // good for identification at best.
    virtual void OnFinalMessage(HWND) {}
};

// The class to derive from, with T being the derived class itself. Class info, caption and styles
// are looked up through T::, so a static function of the same name in T replaces the one here
// without being virtual.
template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase, TWinTraits> {
public:
    // Default class info with a null name, so Register makes one up. The static lives in a
    // template, which gives each T its own window class.
    static CWndClassInfo& GetWndClassInfo() {
        static CWndClassInfo wc = {
            {sizeof(WNDCLASSEXW), CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, CWindowImpl::StartWindowProc, 0, 0,
             nullptr, nullptr, nullptr, reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1)),
             nullptr, nullptr, nullptr},
            nullptr,
            nullptr,
            IDC_ARROW,
            TRUE,
            0,
            {}};
        return wc;
    }

    // Used by Create when the caller passes no name; hide it in T to give the window a default
    // title.
    static LPCWSTR GetWndCaption() { return nullptr; }

    // Registers the class on first use, fills in defaults and passes on to the base. Registration
    // comes first because it also sets the super procedure, which has to be in place before the
    // first message arrives during creation. If it fails, the atom is 0 and the base returns null.
    HWND Create(HWND parent, _U_RECT rect = nullptr, LPCWSTR name = nullptr, DWORD style = 0,
                DWORD exStyle = 0, _U_MENUorID menu = 0U, LPVOID param = nullptr) {
        ATOM atom = T::GetWndClassInfo().Register(&this->m_pfnSuperWindowProc);
        if (!name)
            name = T::GetWndCaption();
        style = T::GetWndStyle(style);
        exStyle = T::GetWndExStyle(exStyle);
        if (style & WS_CHILD) {
            if (!menu.m_hMenu)
                menu = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(0));
        }
        return CWindowImplBaseT<TBase, TWinTraits>::Create(parent, rect, name, style, exStyle, menu, atom,
                                                           param);
    }
};

// A window whose messages go to an alternate map of another object (a child control "contained" in
// its parent's object).
template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CContainedWindowT : public TBase {
public:
    // The control's own procedure while subclassed; it gets the messages that the owner's map
    // section leaves unhandled.
    WNDPROC m_pfnSuperWindowProc = ::DefWindowProcW;
    LPCWSTR m_lpszClassName;
    // The object whose map receives the messages. It is not owned, is used without a null test,
    // and must live as long as the window is subclassed.
    CMessageMap* m_pObject;
    // Selects the section of m_pObject's map: with 1, messages go to the entries after
    // ALT_MSG_MAP(1), which keeps them apart from the owner's own messages in section 0.
    DWORD m_dwMsgMapID;
    const MSG* m_pCurrentMsg = nullptr;

    CContainedWindowT(LPCWSTR className, CMessageMap* object, DWORD mapId = 0)
        : m_lpszClassName(className), m_pObject(object), m_dwMsgMapID(mapId) {}
    CContainedWindowT(CMessageMap* object, DWORD mapId = 0) : CContainedWindowT(nullptr, object, mapId) {}

    static LRESULT WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
        // This class is not a CMessageMap, so its slot holds a CContainedWindowT* as stored by
        // SubclassWindow below. Both places have to use the same type.
        auto* self = static_cast<CContainedWindowT*>(::AtlGetWindowObject(hWnd));
        if (!self)
            return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
        MSG msg = {hWnd, uMsg, wParam, lParam, 0, {0, 0}};
        const MSG* old = self->m_pCurrentMsg;
        self->m_pCurrentMsg = &msg;
        LRESULT lRes = 0;
        BOOL handled =
            self->m_pObject->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lRes, self->m_dwMsgMapID);
        self->m_pCurrentMsg = old;
        if (!handled)
            lRes = self->DefWindowProc(uMsg, wParam, lParam);
        // Done whether or not the map handled the message, and after default processing, which
        // still needs m_hWnd. There is no OnFinalMessage here; the object belongs to whoever
        // declared it.
        if (uMsg == WM_NCDESTROY) {
            ::AtlSetWindowObject(hWnd, nullptr);
            self->m_hWnd = nullptr;
        }
        return lRes;
    }

    // Attaches to an existing control under the same conditions and in the same order as in
    // CWindowImplBaseT: slot first, then procedure.
    BOOL SubclassWindow(HWND hWnd) {
        if (this->m_hWnd || !::IsWindow(hWnd))
            return FALSE;
        this->m_hWnd = hWnd;
        ::AtlSetWindowObject(hWnd, this);
        m_pfnSuperWindowProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc)));
        return TRUE;
    }

    // Puts the saved procedure back without checking which one is installed, so subclasses added
    // later have to be removed first. The object has to live until this call or WM_NCDESTROY, the
    // two places where the slot is emptied.
    HWND UnsubclassWindow() {
        HWND h = this->m_hWnd;
        if (!h)
            return nullptr;
        ::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
        m_pfnSuperWindowProc = ::DefWindowProcW;
        ::AtlSetWindowObject(h, nullptr);
        this->m_hWnd = nullptr;
        return h;
    }

    LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
        return ::CallWindowProcW(m_pfnSuperWindowProc, this->m_hWnd, uMsg, wParam, lParam);
    }
};
typedef CContainedWindowT<CWindow> CContainedWindow;

}  // namespace ATL

using ATL::CContainedWindow;
using ATL::CControlWinTraits;
using ATL::CFrameWinTraits;
using ATL::CMessageMap;
using ATL::CNullTraits;
using ATL::CWindow;
using ATL::CWindowImpl;
using ATL::CWinTraits;

// ---- Message maps ----

// The opening of every map body: the handled flag and the switch over map ids.
#define VIREOLA_MSG_MAP_BODY_ \
    BOOL bHandled = TRUE;     \
    (void)hWnd;               \
    (void)uMsg;               \
    (void)wParam;             \
    (void)lParam;             \
    (void)lResult;            \
    (void)bHandled;           \
    switch (dwMsgMapID) {     \
        case 0:

// Opens the function, the switch and case 0; END_MSG_MAP closes them. The entries between are
// plain if statements tried from top to bottom, so their order matters. Members declared after the
// map are public because of the access label here. The default map id lets chained maps be called
// without one.
#define BEGIN_MSG_MAP(theClass)                                                                     \
public:                                                                                             \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                              DWORD dwMsgMapID = 0) {                                               \
        VIREOLA_MSG_MAP_BODY_

// The break keeps unmatched messages of the section above from falling into this one. The id
// becomes a case label, so it has to be a constant, distinct from the others and not 0, which the
// main section uses.
#define ALT_MSG_MAP(msgMapID) \
    break;                    \
    case msgMapID:

// bHandled is TRUE when the handler is called. A handler that sets it to FALSE lets the search go
// on with the following entries and finally the super procedure, whose result then replaces
// lResult.
#define MESSAGE_HANDLER(msg, func)                      \
    if (uMsg == (msg)) {                                \
        bHandled = TRUE;                                \
        lResult = func(uMsg, wParam, lParam, bHandled); \
        if (bHandled)                                   \
            return TRUE;                                \
    }

// Both ends are included, so WM_MOUSEFIRST to WM_MOUSELAST covers the last mouse message too.
#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)  \
    if (uMsg >= (msgFirst) && uMsg <= (msgLast)) {      \
        bHandled = TRUE;                                \
        lResult = func(uMsg, wParam, lParam, bHandled); \
        if (bHandled)                                   \
            return TRUE;                                \
    }

// For WM_COMMAND the low word of wParam is the id and the high word the notification code:
// 0x00010065 is id 101 with code 1. The handler receives the code first and the id second.
#define COMMAND_HANDLER(id, code, func)                                                           \
    if (uMsg == WM_COMMAND && (id) == LOWORD(wParam) && (code) == HIWORD(wParam)) {               \
        bHandled = TRUE;                                                                          \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
        if (bHandled)                                                                             \
            return TRUE;                                                                          \
    }

// Ignores the code, so a menu item (code 0), an accelerator (code 1) and a control notification
// with this id reach the same handler. Place a COMMAND_HANDLER for a specific code above it.
#define COMMAND_ID_HANDLER(id, func)                                                              \
    if (uMsg == WM_COMMAND && (id) == LOWORD(wParam)) {                                           \
        bHandled = TRUE;                                                                          \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
        if (bHandled)                                                                             \
            return TRUE;                                                                          \
    }

// Ignores the id, which suits several controls sharing one handler; the handler tells them apart
// by its id argument.
#define COMMAND_CODE_HANDLER(code, func)                                                          \
    if (uMsg == WM_COMMAND && (code) == HIWORD(wParam)) {                                         \
        bHandled = TRUE;                                                                          \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
        if (bHandled)                                                                             \
            return TRUE;                                                                          \
    }

// Id and code are compared with the NMHDR that lParam points to, while the handler's first
// argument comes from wParam. The uMsg test comes first because lParam is such a pointer just for
// WM_NOTIFY.
#define NOTIFY_HANDLER(id, cd, func)                                                           \
    if (uMsg == WM_NOTIFY && (id) == reinterpret_cast<LPNMHDR>(lParam)->idFrom &&              \
        (cd) == reinterpret_cast<LPNMHDR>(lParam)->code) {                                     \
        bHandled = TRUE;                                                                       \
        lResult = func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled); \
        if (bHandled)                                                                          \
            return TRUE;                                                                       \
    }

#define NOTIFY_CODE_HANDLER(cd, func)                                                          \
    if (uMsg == WM_NOTIFY && (cd) == reinterpret_cast<LPNMHDR>(lParam)->code) {                \
        bHandled = TRUE;                                                                       \
        lResult = func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled); \
        if (bHandled)                                                                          \
            return TRUE;                                                                       \
    }

// The qualified name turns off virtual dispatch, so the base class's map runs and not the one
// being executed again. Without a map id it uses section 0. Entries placed above take precedence
// over the base.
#define CHAIN_MSG_MAP(theChainClass)                                              \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) \
        return TRUE;

// Offers the message to a member object's map. hWnd is the window of the containing object; the
// member's own m_hWnd, if it has one, plays no part.
#define CHAIN_MSG_MAP_MEMBER(theChainMember)                                        \
    if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) \
        return TRUE;

// Like CHAIN_MSG_MAP but enters the given ALT_MSG_MAP section of the base.
#define CHAIN_MSG_MAP_ALT(theChainClass, msgMapID)                                          \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID)) \
        return TRUE;

// Belongs after the parent's own command and notify handlers, because a notification reflected
// here counts as handled and ends the search. Other messages come back with bHandled FALSE and go
// on. Requires a class derived from CWindowImplRoot.
#define REFLECT_NOTIFICATIONS()                                               \
    {                                                                         \
        bHandled = TRUE;                                                      \
        lResult = this->ReflectNotifications(uMsg, wParam, lParam, bHandled); \
        if (bHandled)                                                         \
            return TRUE;                                                      \
    }

// Belongs after the child's own OCM_ handlers, since it ends the search for the reflected messages
// it knows.
#define DEFAULT_REFLECTION_HANDLER()                                         \
    if (this->DefaultReflectionHandler(hWnd, uMsg, wParam, lParam, lResult)) \
        return TRUE;

// The default label covers ids without a section. Reaching the end returns FALSE, which tells the
// window procedure to run default processing.
#define END_MSG_MAP() \
    break;            \
    default:          \
        break;        \
        }             \
        return FALSE; \
        }

// Extended maps keep a handled flag in the object, so cracked handlers can call SetMsgHandled; the flag
// is saved and restored around each message, so nested dispatch does not disturb the outer one.
#define BEGIN_MSG_MAP_EX(theClass)                                                                   \
public:                                                                                              \
    BOOL m_bMsgHandled = FALSE;                                                                      \
    BOOL IsMsgHandled() const {                                                                      \
        return m_bMsgHandled;                                                                        \
    }                                                                                                \
    void SetMsgHandled(BOOL handled) {                                                               \
        m_bMsgHandled = handled;                                                                     \
    }                                                                                                \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,  \
                              DWORD dwMsgMapID = 0) {                                                \
        BOOL bOldMsgHandled = m_bMsgHandled;                                                         \
        BOOL bRet = _ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);          \
        m_bMsgHandled = bOldMsgHandled;                                                              \
        return bRet;                                                                                 \
    }                                                                                                \
    BOOL _ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                               DWORD dwMsgMapID) {                                                   \
        VIREOLA_MSG_MAP_BODY_

// The flag is raised before the handler runs, so cracked handlers count as handled unless they
// call SetMsgHandled(FALSE). Needs the members added by BEGIN_MSG_MAP_EX. call may hold several
// statements, which is how the macros below add lResult = 0 after a handler without a result.
#define MSG_CRACK_(msg, call) \
    if (uMsg == (msg)) {      \
        SetMsgHandled(TRUE);  \
        call;                 \
        if (IsMsgHandled())   \
            return TRUE;      \
    }

// The handler's result is passed on because it decides the creation: -1 makes Windows destroy the
// window again.
#define MSG_WM_CREATE(func) \
    MSG_CRACK_(WM_CREATE, lResult = static_cast<LRESULT>(func(reinterpret_cast<LPCREATESTRUCTW>(lParam))))
#define MSG_WM_DESTROY(func) MSG_CRACK_(WM_DESTROY, func(); lResult = 0)
#define MSG_WM_CLOSE(func) MSG_CRACK_(WM_CLOSE, func(); lResult = 0)
// wParam is normally 0 for a WM_PAINT from the system, so the handler gets a null HDC and calls
// BeginPaint itself; a sender may pass its own device context there.
#define MSG_WM_PAINT(func) MSG_CRACK_(WM_PAINT, func(reinterpret_cast<HDC>(wParam)); lResult = 0)
// The handler's result matters: nonzero says the background is done, while 0 leaves it marked for
// erasing.
#define MSG_WM_ERASEBKGND(func) \
    MSG_CRACK_(WM_ERASEBKGND, lResult = static_cast<LRESULT>(func(reinterpret_cast<HDC>(wParam))))
// Width is in the low word and height in the high word: lParam 0x00C80140 gives 320 by 200.
#define MSG_WM_SIZE(func)                                                                                  \
    MSG_CRACK_(WM_SIZE, func(static_cast<UINT>(wParam), SIZE{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); \
               lResult = 0)
// The coordinates are read as signed 16-bit values, since a window can lie left of or above the
// origin: 0xFFF6 is -10.
#define MSG_WM_MOVE(func) \
    MSG_CRACK_(WM_MOVE, func(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); lResult = 0)
#define MSG_WM_TIMER(func) MSG_CRACK_(WM_TIMER, func(static_cast<UINT_PTR>(wParam)); lResult = 0)
// The argument is the window losing focus, while in MSG_WM_KILLFOCUS it is the one gaining it. It
// may be null in both.
#define MSG_WM_SETFOCUS(func) MSG_CRACK_(WM_SETFOCUS, func(reinterpret_cast<HWND>(wParam)); lResult = 0)
#define MSG_WM_KILLFOCUS(func) MSG_CRACK_(WM_KILLFOCUS, func(reinterpret_cast<HWND>(wParam)); lResult = 0)
#define MSG_WM_SHOWWINDOW(func) \
    MSG_CRACK_(WM_SHOWWINDOW, func(static_cast<BOOL>(wParam), static_cast<int>(lParam)); lResult = 0)
// Common to the mouse messages whose wParam holds key flags and whose lParam holds client
// coordinates. These are signed because a captured mouse can leave the window: 0x0005FFFE is x -2,
// y 5.
#define MSG_MOUSE_CRACK_(msg, func)                                                                     \
    MSG_CRACK_(msg, func(static_cast<UINT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); \
               lResult = 0)
#define MSG_WM_MOUSEMOVE(func) MSG_MOUSE_CRACK_(WM_MOUSEMOVE, func)
#define MSG_WM_LBUTTONDOWN(func) MSG_MOUSE_CRACK_(WM_LBUTTONDOWN, func)
#define MSG_WM_LBUTTONUP(func) MSG_MOUSE_CRACK_(WM_LBUTTONUP, func)
// Arrives just for window classes with CS_DBLCLKS. The second press then comes as this message in
// place of WM_LBUTTONDOWN.
#define MSG_WM_LBUTTONDBLCLK(func) MSG_MOUSE_CRACK_(WM_LBUTTONDBLCLK, func)
#define MSG_WM_RBUTTONDOWN(func) MSG_MOUSE_CRACK_(WM_RBUTTONDOWN, func)
#define MSG_WM_RBUTTONUP(func) MSG_MOUSE_CRACK_(WM_RBUTTONUP, func)
// Windows sends this after a request through TrackMouseEvent, and the request has to be repeated
// after each leave.
#define MSG_WM_MOUSELEAVE(func) MSG_CRACK_(WM_MOUSELEAVE, func(); lResult = 0)
// Splits lParam into the repeat count (low 16 bits) and the flags (next 16 bits). For 0x401E0001
// the handler gets count 1 and flags 0x401E, where bit 14 says the key was already down.
#define MSG_WM_KEYDOWN(func)                                                                   \
    MSG_CRACK_(WM_KEYDOWN, func(static_cast<UINT>(wParam), static_cast<UINT>(lParam & 0xFFFF), \
                                static_cast<UINT>((lParam >> 16) & 0xFFFF));                   \
               lResult = 0)
// Same split of lParam as for WM_KEYDOWN, but wParam is a character code here and not a virtual
// key.
#define MSG_WM_CHAR(func)                                                                   \
    MSG_CRACK_(WM_CHAR, func(static_cast<UINT>(wParam), static_cast<UINT>(lParam & 0xFFFF), \
                             static_cast<UINT>((lParam >> 16) & 0xFFFF));                   \
               lResult = 0)
// The argument is the window gaining the capture, null if there is none.
#define MSG_WM_CAPTURECHANGED(func) \
    MSG_CRACK_(WM_CAPTURECHANGED, func(reinterpret_cast<HWND>(lParam)); lResult = 0)
// Passes the window under the cursor, the hit-test code and the mouse message. A nonzero result
// says the cursor is set. Returning 0 still ends the search, so a handler that wants the default
// cursor has to call SetMsgHandled(FALSE).
#define MSG_WM_SETCURSOR(func)                               \
    MSG_CRACK_(WM_SETCURSOR, lResult = static_cast<LRESULT>( \
                                 func(reinterpret_cast<HWND>(wParam), LOWORD(lParam), HIWORD(lParam))))
