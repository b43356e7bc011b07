// The desktop lyric's control window: a translucent panel that takes the mouse (drag to move, edges
// to size), shows the button bar and its panel while the mouse is over it, moves the paint window and
// the bar with it, and forwards the bar's clicks to the host. It implements IScreenLyric, through
// which the control object drives everything.
//
// Without a compositing manager the panel at opacity 0 has no shape at all on x11, so no window
// covers the desktop; the hover check polls the cursor (every 100 ms), so the panel and bar still
// appear when the mouse comes over the lyric.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "interfaces/screenlyric.h"
#include "platform/atl/atlwin.h"
#include "screenlyric/screen_lrc_bar.h"
#include "screenlyric/screen_lrc_paint.h"

// The window operations of the desktop lyric (no reference counting: the window's own object).
struct IScreenLyric {
    virtual HWND GetHostWnd() = 0;
    virtual BOOL IsWindowVisible() = 0;
    virtual BOOL IsScrolling() = 0;
    virtual void Refresh() = 0;
    virtual void WakeRenderer() = 0;
    virtual void SetLyricTimer(IScreenLyricTimer* timer) = 0;
    virtual int GetLineCount() = 0;
    virtual BOOL LoadFromText(LPCWSTR text) = 0;
    virtual BOOL LoadFromFile(LPCWSTR path) = 0;
    virtual void StartScroll() = 0;
    virtual void StopScroll(LONG bReset) = 0;
    virtual void ScrollToTime(ULONG ms) = 0;
    virtual void ChangeFontSize(LONG bFontUp) = 0;
    virtual void SetKalaOK(LONG on) = 0;
    virtual void SetAutoWidth(LONG on) = 0;
    virtual void SetLinesAndAlign(UINT lines, UINT align) = 0;
    virtual void SetTextLogFont(const LOGFONTW* font, LONG bRightNow) = 0;
    virtual void SetTextFontName(LPCWSTR face, LONG bRightNow) = 0;
    virtual void SetEdge(LONG on, COLORREF color, LONG bRightNow) = 0;
    virtual void SetShadow(LONG on, COLORREF color, LONG bRightNow) = 0;
    virtual void SetSmooth(LONG on, LONG bRightNow) = 0;
    virtual void SetTextTransp(DWORD alpha, LONG bRightNow) = 0;
    virtual void SetTextColorProfile(const TextColorProfile& profile, LONG bRightNow) = 0;
    virtual void SetTopmost(LONG on) = 0;
    virtual void SetBkgStyle(LONG show, COLORREF color, DWORD alpha) = 0;
    virtual BOOL SetWindowText(LPCWSTR text) = 0;
    virtual void Clear() = 0;
    virtual void LockWindow(LONG lock) = 0;
    virtual BOOL IsWindowLocked() = 0;
    virtual BOOL ShowWindow(int command) = 0;
    virtual void AddTextColorProfile(const TextColorProfile& profile) = 0;
    virtual BOOL SelectTextColorProfile(UINT index) = 0;
    virtual void TakeText(LPCWSTR text) = 0;
    virtual void SetBarBackground(CImageButton::Image image) = 0;
    virtual void SetButtonImages(int index, CImageButton::Image normal, CImageButton::Image hover,
                                 CImageButton::Image pressed, CImageButton::Image disabled) = 0;
    virtual void SetPlayState(LONG playing) = 0;
    virtual void EnableButton(int index, LONG enable) = 0;
    virtual void GetCurRect(RECT* rect) = 0;
    virtual void MoveToRect(RECT rect) = 0;
    virtual BOOL GetPreviewImg(IStream** stream) = 0;

protected:
    ~IScreenLyric() = default;
};

enum : UINT_PTR {
    SCREENLRC_TIMER_HOVER = 124,
};

class CScreenLrcCtrl : public CWindowImpl<CScreenLrcCtrl, CWindow, CNullTraits>, public IScreenLyric {
public:
    DECLARE_WND_CLASS_EX(u"ScreenLrcCtrlClass", 0, COLOR_WINDOW)

    // Width limits of the window and height limits of one line.
    static constexpr int kMinWidth = 500;
    static constexpr int kMaxWidth = 1000;
    static constexpr int kMinLineHeight = 24;
    static constexpr int kMaxLineHeight = 150;

    CScreenLrcCtrl() = default;
    ~CScreenLrcCtrl();

    BEGIN_MSG_MAP(CScreenLrcCtrl)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_CLOSE, OnIgnored)
    MESSAGE_HANDLER(WM_CONTEXTMENU, OnIgnored)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
    MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
    MESSAGE_HANDLER(WM_DISPLAYCHANGE, OnDisplayChange)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnButtonUp)
    MESSAGE_HANDLER(UM_SCREENLRC_SIZE, OnSizeRequest)
    END_MSG_MAP()

    // Makes the three windows at rect, owned by owner; the bar's clicks go to host as message.
    HWND Create(HWND owner, const RECT& rect, HWND host, UINT message);

    // IScreenLyric
    HWND GetHostWnd() override { return m_hWnd; }
    BOOL IsWindowVisible() override { return CWindow::IsWindowVisible(); }
    BOOL IsScrolling() override { return m_paint.IsScrolling(); }
    void Refresh() override { m_paint.Refresh(); }
    void WakeRenderer() override { m_paint.WakeRenderer(); }
    void SetLyricTimer(IScreenLyricTimer* timer) override { m_paint.SetLyricTimer(timer); }
    int GetLineCount() override { return m_paint.GetLineCount(); }
    BOOL LoadFromText(LPCWSTR text) override { return m_paint.LoadFromText(text ? text : u""); }
    BOOL LoadFromFile(LPCWSTR path) override { return m_paint.LoadFromFile(path); }
    void StartScroll() override { m_paint.StartScroll(); }
    void StopScroll(LONG bReset) override { m_paint.StopScroll(bReset); }
    void ScrollToTime(ULONG ms) override { m_paint.ScrollToTime(ms); }
    void ChangeFontSize(LONG bFontUp) override;
    void SetKalaOK(LONG on) override { m_paint.SetKalaOK(on); }
    void SetAutoWidth(LONG on) override { m_paint.SetAutoWidth(on); }
    void SetLinesAndAlign(UINT lines, UINT align) override { m_paint.SetLinesAndAlign(lines, align); }
    void SetTextLogFont(const LOGFONTW* font, LONG bRightNow) override {
        if (font)
            m_paint.SetTextLogFont(*font, bRightNow);
    }
    void SetTextFontName(LPCWSTR face, LONG bRightNow) override { m_paint.SetTextFontName(face, bRightNow); }
    void SetEdge(LONG on, COLORREF color, LONG bRightNow) override { m_paint.SetEdge(on, color, bRightNow); }
    void SetShadow(LONG on, COLORREF color, LONG bRightNow) override {
        m_paint.SetShadow(on, color, bRightNow);
    }
    void SetSmooth(LONG on, LONG bRightNow) override { m_paint.SetSmooth(on, bRightNow); }
    void SetTextTransp(DWORD alpha, LONG bRightNow) override {
        m_paint.SetTextTransp(static_cast<BYTE>(alpha & 0xFF), bRightNow);
    }
    void SetTextColorProfile(const TextColorProfile& profile, LONG bRightNow) override {
        m_paint.SetTextColorProfile(profile, bRightNow);
    }
    void SetTopmost(LONG on) override;
    void SetBkgStyle(LONG show, COLORREF color, DWORD alpha) override;
    BOOL SetWindowText(LPCWSTR text) override { return m_paint.SetWindowText(text); }
    void Clear() override { m_paint.Clear(); }
    void LockWindow(LONG lock) override;
    BOOL IsWindowLocked() override { return m_locked; }
    BOOL ShowWindow(int command) override;
    void AddTextColorProfile(const TextColorProfile& profile) override { m_profiles.push_back(profile); }
    BOOL SelectTextColorProfile(UINT index) override;
    void TakeText(LPCWSTR) override {}
    void SetBarBackground(CImageButton::Image image) override { m_bar.SetBackground(std::move(image)); }
    void SetButtonImages(int index, CImageButton::Image normal, CImageButton::Image hover,
                         CImageButton::Image pressed, CImageButton::Image disabled) override {
        m_bar.SetButtonImages(index, std::move(normal), std::move(hover), std::move(pressed),
                              std::move(disabled));
    }
    void SetPlayState(LONG playing) override { m_bar.SetPlayState(playing); }
    void EnableButton(int index, LONG enable) override { m_bar.EnableButton(index, enable); }
    void GetCurRect(RECT* rect) override {
        if (rect)
            GetWindowRect(rect);
    }
    void MoveToRect(RECT rect) override;
    BOOL GetPreviewImg(IStream** stream) override { return m_paint.GetPreviewImg(stream); }

    // The parts, for tests.
    CScreenLrcPaint& Paint() { return m_paint; }
    CScreenLrcBar& Bar() { return m_bar; }
    BYTE PanelAlpha() const { return m_currentAlpha; }
    // The hit-test flags of a client point: 0x10 right, 0x40 left, 0x20 bottom, 0x80 top; 1 move.
    UINT HitTest(POINT client) const;
    // Places the control window at rect and the paint window and bar with it, on the work area.
    void Positioning(RECT rect);

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnIgnored(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnShowWindow(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnDisplayChange(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSizeRequest(UINT, WPARAM, LPARAM, BOOL&);

    int WindowWidth();
    void SetPanelAlpha(BYTE alpha);
    void ShowBar(bool show);
    int Lines();
    // Derives the font size from the window height.
    void FontFromHeight(int height);
    void HoverCheck();
    // The hover check runs from a timer of its own, or from the lyric's frame ticks while they run.
    void ArmHoverCheck();
    void OnPaintTick(bool tick);
    void KeepPaintInPlace();

    HWND m_host = nullptr;
    UINT m_message = 0;
    bool m_hover = false;
    bool m_shown = false;        // as the last WM_SHOWWINDOW said
    DWORD m_lastHoverCheck = 0;  // the time of the message that made the last hover check
    HCURSOR m_cursorOver = nullptr;
    HCURSOR m_cursorDrag = nullptr;
    POINT m_down{0, 0};
    UINT m_hit = 0;
    bool m_resizing = false;
    CScreenLrcPaint m_paint;
    CScreenLrcBar m_bar;
    BYTE m_panelAlpha = 200;
    bool m_showBackground = false;
    COLORREF m_panelColor = 0xFFFFFF;
    bool m_locked = false;
    BYTE m_currentAlpha = 255;
    std::vector<TextColorProfile> m_profiles;
    std::vector<CImageButton::Image> m_images;  // kept for the window's life
};
