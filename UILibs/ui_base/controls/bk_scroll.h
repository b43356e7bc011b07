// A window-less scroll bar: range, page and position, arrows, track and thumb, presses with
// auto-repeat, thumb drags, and an owner that may veto or replace each step through its receiver.
#pragma once

#include "UILibs/ui_base/core/bk_wnd.h"
#include "platform/ui/winuser_extras.h"  // the SB_ codes

class CBkSkinScroll;
class CBkPanel;

class CBkScroll : public CBkWnd {
public:
    enum { PartNone = -1, PartTrack = 0, PartFirstArrow = 1, PartSecondArrow = 2 };

    static CBkWnd* NewByTag(const char* tag);
    // A hidden bar of the skin, appended to owner's parts with receiver as its receiver.
    static CBkScroll* AddTo(CBkPanel* owner, INotify* receiver, bool horizontal, const std::string& skin);
    LPCSTR GetClassName() const override { return "scroll"; }
    LRESULT OnMouseMove(UINT flags, int x, int y) override;
    LRESULT OnMouseLeave() override;
    // A press on an invalid bar is ignored.
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    LRESULT OnLButtonDblClk(UINT flags, int x, int y) override { return OnLButtonDown(flags, x, y); }
    void DrawContent(HDC dc) override;
    LRESULT OnWindowPosChanged(const WINDOWPOS* wp) override;
    BOOL OnDestroy() override;
    void OnElementTimer() override { OnAutoRepeatTimer(); }

    // A scroll skin of the pool by name (null for any other); takes the arrow length and thumb minimum
    // of the current orientation from it.
    void SetSkin(const std::string& name);
    BOOL IsValid() const { return m_nPage >= 0 && m_nPage < m_nRange; }
    void UpdateLayout();
    // Range content and page view, a page step of view (10 when it is not positive) and a line step
    // of a tenth of it (3 when that is not positive), each step laid out.
    void SetMetrics(int content, int view);
    // Shows the bar at the far side of body, top shifted down by topOffset: the body's right edge
    // leaves room for the bar when needed, else none.
    void DockBeside(CBkWnd* body, bool needed, int topOffset);
    // Moves to pos limited to 0 .. range - page, as the owner's value check allows, and sends
    // 0x10000105 with the position.
    void ScrollTo(int pos);
    // SB_LINEUP .. SB_BOTTOM; nothing while the bar's own visible flag is clear.
    void Scroll(int code, int pos);
    // The receiver's answer; when it is 0 the value becomes what it left in data1.
    BOOL NotifyValue(UINT code, LONG_PTR param1, LONG_PTR param2, int* value);
    void OnAutoRepeatTimer();

    int m_nOrientation = 0;
    int m_nRange = 0;
    int m_nPos = 0;
    int m_nPage = 0;
    int m_nLineStep = 10;
    int m_nPageStep = 3;
    BOOL m_bHasArrows = FALSE;
    RECT m_rcThumb{};
    RECT m_rcArrow1{};
    RECT m_rcArrow2{};
    DWORD m_dwThumbState = 0;
    DWORD m_dwArrow1State = 0;
    DWORD m_dwArrow2State = 0;
    POINT m_ptDragStart{};
    int m_nDragStartPos = 0;
    int m_nLastDragPos = 0;
    int m_nThumbMin = 0;
    int m_nArrowLenV = 8;
    int m_nArrowLenH = 8;
    int m_nPressedPart = PartNone;
    CBkSkinScroll* m_pSkin = nullptr;

private:
    bool Vertical() const { return m_nOrientation == 0; }
    int Clamp(int value) const;
    void NotifyPosition(int x, int y);
};

// Shared by the views that keep a vertical bar beside a scrolled body.
// The bar's range is the content, its page and page step the view (page step 10 for an empty view),
// its line step a tenth of the view (3 when that is less than 1).
void BkSetScrollMetrics(CBkScroll* bar, int content, int view);
// Moves the body's right edge in by the bar's width while needed (back to mirror its left item
// otherwise), puts the bar in that strip along the right edge (above the horizontal bar while that
// one can scroll; null for none) and shows it.
void BkPlaceVScroll(CBkWnd* body, CBkScroll* bar, const CBkScroll* horizontal, bool needed);
// The vertical offset after a wheel step of delta (negative scrolls down) by a tenth of the view,
// ending with the last content at the view's bottom or at 0; FALSE (offset unchanged) when the
// content is lower than the view.
BOOL BkWheelOffset(int view, int content, short delta, int* offset);
