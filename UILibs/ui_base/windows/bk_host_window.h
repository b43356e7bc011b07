// What the skinned windows (the dialog and the floating window) share: a native window whose root
// element is a div. The window keeps one off-screen image of its tree and repaints the rectangles its
// elements ask for, holds the element that has the mouse capture and the one that has the keyboard
// focus, shows the elements' tool tips, can be translucent (per-pixel alpha), and can carry the
// native controls of its tree on a layer window that follows it.
#pragma once

#include <memory>
#include <string>

#include "UILibs/ui_base/layout/bk_div.h"
#include "platform/atl/atlapp.h"

class CBkTransRealLayer;

// What every skinned window joins: the application module and the user-interface thread's message
// loop (windows add their message filters to it), and the maker of a window's OLE drop target (none:
// the window accepts no drops). Set by the application host before the first window.
struct BkDialogContext {
    WTL::CAppModule* module = nullptr;
    WTL::CMessageLoop* loop = nullptr;
    IBkDropTarget* (*makeDropTarget)(IBkDropContainer* container) = nullptr;
};
BkDialogContext& BkGetDialogContext();

// The message filter of a skinned window: a Tab, Enter or Esc key pressed (or, for Enter, released)
// in a child control of container that does not claim the key (WM_GETDLGCODE answers 0) is aimed at
// target instead, so the skinned window's key handling takes it.
void BkRetargetDialogKey(MSG* msg, HWND container, HWND target);

// Sends a child control's notification back to it as an OCM_ message (ATL reflection); a colour
// request the child leaves unanswered stays unhandled. TRUE when handled.
// Runs a message map with the window's handled flag kept around it, so a nested dispatch does not
// disturb an outer one.
template <class Map>
BOOL BkKeepHandledFlag(BOOL& flag, Map map) {
    const BOOL saved = flag;
    const BOOL handled = map();
    flag = saved;
    return handled;
}

template <class Window>
BOOL BkReflectToChild(Window& window, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    BOOL reflected = TRUE;
    lResult = window.ReflectNotifications(uMsg, wParam, lParam, reflected);
    if (reflected && uMsg >= WM_CTLCOLOREDIT && uMsg <= WM_CTLCOLORSTATIC && lResult == 0)
        return FALSE;
    return reflected;
}

class CBkHostWindow : public CBkDiv {
public:
    CBkHostWindow();
    ~CBkHostWindow() override;

    // Adds the rectangle to the dirty part of the image and invalidates it; a paint is forced at most
    // every 100 ms, so painting keeps pace while the queue is busy.
    void RepaintRect(const RECT* rc);
    CBkWnd* GetFocusElement() const;
    CBkWnd* GetCaptureElement() const;
    HWND GetToolTipWnd() const { return m_hToolTipWnd; }
    // Alpha below 256: drawn with per-pixel alpha as a layered window.
    BOOL IsLayered() const { return m_nAlpha < 256; }
    // The window that carries the tree's native controls; null without a layer.
    HWND GetLayerWnd() const;

    // ---- Element part ----
    // Places the root at the window's size, lays the tree out, sizes the layer and repaints.
    LRESULT OnWindowPosChanged(const WINDOWPOS* wp) override;
    CBkWnd* SetFocusItem(CBkWnd* item) override;
    void OnChildDestroy(CBkWnd* child) override;
    void SetFocus() override;
    // Tab moves the focus along the tab order; other keys go to the focus element first, and Enter
    // then to the tab order's current element. Non-zero when the key was taken.
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;

protected:
    virtual HWND HostWnd() const = 0;

    // The attributes both windows know ("title", "tabdefault", "focus-color", "alpha", "layer-trans",
    // "layer-active", "layer-trans-color"): 1 for these, E_FAIL for others.
    HRESULT SetWindowAttribute(const std::string& name, const std::string& value);
    void CreateToolTip();
    void DestroyToolTip();
    // Makes the layer window over the client area, owned by the host, and the tree's real-window
    // parent. Without a window for it the tree's native controls live in the host (FALSE).
    BOOL CreateLayer();
    void DestroyLayer();
    // Shows or hides the layer without activating it.
    void ShowLayer(BOOL bShow);
    // The destruction of WM_DESTROY: the tree, the layer and the tool tip go.
    void DestroyHostParts();
    void OnPaint();
    void PaintLayered(HDC dc);
    void OnSize(UINT type, int cx, int cy);
    // The mouse press both windows route: capture taken for a capture element (always when
    // captureAlways), then the root's press.
    void CaptureForPress(BOOL captureAlways);
    void ReleasePressCapture();
    // Mouse messages the tool-tip control watches are relayed to it.
    void RelayToolTip(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    // A move over the window reaches the tree; leaving the window is tracked, so the hover of the
    // element under the pointer ends.
    void TrackMouseMove(HWND hWnd, UINT flags, int x, int y);
    // WM_NCCALCSIZE of a frameless window: the whole window rectangle is client area. childFromClient:
    // a child window's unmoved position is its client rectangle.
    static void CalcFramelessClient(HWND hWnd, WPARAM wParam, LPARAM lParam, BOOL childFromClient);
    // The messages both windows handle alike; TRUE when handled.
    BOOL ProcessHostMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

    BOOL m_bCaptureTaken = FALSE;
    std::u16string m_strTitle;
    int m_nTabDefault = 0;
    COLORREF m_crFocus = RGB(0, 0, 255);
    int m_nAlpha = 256;
    int m_nLayerTrans = 0, m_nLayerActive = 0;
    COLORREF m_crLayerKey = RGB(255, 255, 255);
    std::unique_ptr<CBkTransRealLayer> m_pLayer;
    DWORD m_dwLastPaint = 0;
    RECT m_rcImage{};  // the size the skin was laid out for
    BOOL m_bImageDirty = TRUE;
    HRGN m_hDirtyRgn = nullptr;
    DWORD m_dwCaptureHandle = 0;
    DWORD m_dwFocusHandle = 0;
    HWND m_hToolTipWnd = nullptr;
};
