// CImageButton: a push button of the desktop lyric's bar that paints one of four pictures for its
// state (normal, hover, pressed, disabled) over the background its parent gives it, reports a click
// to its parent as WM_COMMAND and carries a tooltip.
//
// A window class of its own: the ui layer has no system button class to superclass, and nothing of
// one is used but the idea.
#pragma once

#include <memory>
#include <string>

#include "platform/atl/atlwin.h"
#include "platform/gdiplus/gdiplus.h"

class CImageButton : public CWindowImpl<CImageButton, CWindow, CControlWinTraits> {
public:
    DECLARE_WND_CLASS_EX(u"ScreenLrcImageButton", CS_DBLCLKS, COLOR_BTNFACE)

    using Image = std::shared_ptr<Gdiplus::Bitmap>;

    CImageButton() = default;
    ~CImageButton();

    BEGIN_MSG_MAP(CImageButton)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnButtonDoubleClick)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnButtonUp)
    MESSAGE_HANDLER(WM_CAPTURECHANGED, OnCaptureChanged)
    MESSAGE_HANDLER(WM_SETFOCUS, OnFocus)
    MESSAGE_HANDLER(WM_KILLFOCUS, OnFocus)
    MESSAGE_HANDLER(WM_ENABLE, OnEnable)
    END_MSG_MAP()

    // A child of parent with the control identifier id; style 0 gives child, visible, clipping.
    HWND Create(HWND parent, const RECT& rect, DWORD style, UINT id);
    // Any may be empty: the state then draws only its background.
    void SetImages(Image normal, Image hover, Image pressed, Image disabled);
    void SetTooltipText(const std::u16string& text);

    // The picture the state shows now: 0 normal, 1 hover, 2 pressed, 3 disabled (tests).
    int ShownState() const;
    HWND Tooltip() const { return m_tooltip; }

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonDoubleClick(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnFocus(UINT msg, WPARAM, LPARAM, BOOL&);
    LRESULT OnEnable(UINT, WPARAM, LPARAM, BOOL&);
    void Paint(HDC dc);
    void SetPressed(bool pressed);

    HWND m_tooltip = nullptr;
    std::u16string m_tipText;
    Image m_images[4];
    bool m_hover = false;
    bool m_focus = false;
    bool m_pressed = false;
};
