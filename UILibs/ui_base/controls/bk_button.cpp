/*
 * Turns mouse, keyboard and timer input on three kinds of button into look changes and
 * notifications. A press sets the pushed state and, on an image button, the latch or the repeat
 * timer; the release stops the timer, decides whether the click counts and settles the look.
 * Drawing reads just the state bits, the current skin and an assigned picture, so handlers change
 * those and then invalidate. The drop-down button builds on the image button's press but replaces
 * its release, reporting one of two codes by the half that was hit.
 */
#include "UILibs/ui_base/controls/bk_button.h"

#include <cstring>

#include "platform/base/wide_string.h"

namespace {

constexpr UINT kRepeatMs = 100;
// Goes out with the WM_LBUTTONUP notification of a keyboard activation. Mouse clicks and
// auto-repeats pass no such argument, so a receiver can tell them apart.
constexpr LONG_PTR kKeyActivation = 13;

}  // namespace

// ---- button ----

CBkWnd* CBkButton::NewByTag(const char* tag) {
    return BkNewIfTag<CBkButton>(tag, "button");
}

HRESULT CBkButton::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkText::SetAttribute(name, value, bLoading);
    // E_FAIL means the name is still unclaimed; any other answer of the base class is final.
    if (hr != E_FAIL)
        return hr;
    if (name == "x-margin")
        m_style.m_nMarginX = BkLayoutNumber("x-margin", value);
    else if (name == "y-margin")
        m_style.m_nMarginY = BkLayoutNumber("y-margin", value);
    else
        return E_FAIL;
    return 1;
}

LRESULT CBkButton::OnLButtonUp(UINT flags, int x, int y, BOOL bClick) {
    CBkWnd::OnLButtonUp(flags, x, y, bClick);
    if (bClick)
        Notify(WM_LBUTTONUP, x, y);
    return 0;
}

LRESULT CBkButton::OnKeyDown(UINT vk, UINT, UINT) {
    if (vk == VK_RETURN && GetAccept()) {
        // Enter takes the release path as a click at 0,0, so the receiver gets the same
        // WM_LBUTTONUP as from the mouse.
        OnLButtonUp(0, 0, 0, TRUE);
        return 1;
    }
    Notify(WM_KEYDOWN);
    return 0;
}

// ---- image button ----

CBkWnd* CBkImageBtnWnd::NewByTag(const char* tag) {
    return BkNewIfTag<CBkImageBtnWnd>(tag, "imgbtn");
}

HRESULT CBkImageBtnWnd::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkDiv::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "skin") {
        m_pSkin = BkSkinPool::GetSkin(value);
    } else if (name == "short-clicks") {
        m_nShortClicks = StrToIntA(value.c_str());
    } else if (name == "type") {
        if (value == "normal")
            m_nType = TypeNormal;
        else if (value == "push")
            m_nType = TypePush;
        else if (value == "switch")
            m_nType = TypeSwitch;
        else
            return E_FAIL;
    } else {
        return E_FAIL;
    }
    return 1;
}

POINT CBkImageBtnWnd::CursorInHost() {
    POINT pt{};
    // Read from the system because a timer tick carries no coordinates of its own.
    GetCursorPos(&pt);
    ScreenToClient(m_hWndContainer, &pt);
    return pt;
}

void CBkImageBtnWnd::ClearLookWhenCursorLeft() {
    const POINT pt = CursorInHost();
    // PtInRect leaves out the right and bottom edges: in a button from 10 to 50, x = 49 is inside
    // and x = 50 is not.
    if (PtInRect(&m_rcWindow, pt))
        return;
    ModifyState(0, BkWndState_Hover | BkWndState_PushDown);
    InvalidateRect();
}

void CBkImageBtnWnd::SetSwitchState(BOOL on) {
    // The latch and the pushed bit change together. OnLButtonUp restores the bit from the latch,
    // so changing the bit alone would not last.
    m_bLatched = on;
    ModifyState(on ? DWORD{BkWndState_PushDown} : 0u, on ? 0u : DWORD{BkWndState_PushDown});
    InvalidateRect();
}

LRESULT CBkImageBtnWnd::OnMouseHover() {
    ModifyState(BkWndState_Hover, 0);
    InvalidateRect();
    Notify(0x10000803);
    return 0;
}

LRESULT CBkImageBtnWnd::OnMouseLeave() {
    // With m_nHoverParent set the hover look stays, though the leave is still notified.
    if (!m_nHoverParent) {
        ModifyState(0, BkWndState_Hover);
        InvalidateRect();
    }
    CBkDiv::OnMouseLeave();
    Notify(0x10000804);
    return 0;
}

LRESULT CBkImageBtnWnd::OnLButtonDown(UINT flags, int x, int y) {
    if (IsDisabled())
        return 0;
    ModifyState(BkWndState_PushDown, 0);
    InvalidateRect();
    SetFocus();
    CBkDiv::OnLButtonDown(flags, x, y);
    Notify(WM_LBUTTONDOWN, x, y);
    // OnLButtonUp reports a click only with this mark set, so a click release without an earlier
    // press here notifies nothing.
    m_bPressedHere = TRUE;
    switch (m_nType) {
        case TypeNormal:
            if (m_nShortClicks) {
                // The count restarts with each press, giving OnElementTimer its full delay again.
                m_nRepeatTicks = 0;
                StartElementTimer(kRepeatMs);
            }
            ClearLookWhenCursorLeft();
            break;
        case TypePush:
            // Further presses keep a push button latched; SetSwitchState(FALSE) is what lets it
            // go.
            m_bLatched = TRUE;
            ModifyState(BkWndState_PushDown, 0);
            InvalidateRect();
            break;
        default:
            SetSwitchState(!m_bLatched);
            break;
    }
    return 0;
}

LRESULT CBkImageBtnWnd::OnLButtonUp(UINT flags, int x, int y, BOOL bClick) {
    // Comes before the disabled test, so a button disabled while held down still stops repeating.
    StopElementTimer();
    if (IsDisabled())
        return 0;
    // A switch already chose its look at the press; clearing the bit here would lose it.
    if (m_nType != TypeSwitch) {
        ModifyState(0, BkWndState_PushDown);
        InvalidateRect();
    }
    CBkDiv::OnLButtonUp(flags, x, y, bClick);
    if (bClick) {
        if (m_bPressedHere && HitTest(x, y)) {
            Notify(WM_LBUTTONUP, x, y);
            // Runs after the notification, since the pointer may have moved away by the time the
            // receiver returns.
            ClearLookWhenCursorLeft();
        }
        m_bPressedHere = FALSE;
    }
    // Push and switch buttons keep their look, whoever receives the release.
    if (m_bLatched) {
        // Needed because the steps above may have cleared the pushed bit of a latched push button.
        ModifyState(BkWndState_PushDown, 0);
        InvalidateRect();
    }
    for (int i = 0; i < GetChildCount(); ++i)
        GetChildAt(i)->ModifyState(0, BkWndState_PushDown);
    return 0;
}

void CBkImageBtnWnd::OnElementTimer() {
    // Ticks one to three see 0, 1 and 2 and return; the fourth sees 3 and goes on. At 100 ms a
    // tick, repeats begin about 400 ms after the press and then follow every 100 ms.
    if (m_nRepeatTicks++ < 3)
        return;
    const POINT pt = CursorInHost();
    // Outside the button the repeat only pauses: the timer runs on and notifies again once the
    // pointer is back.
    if (!PtInRect(&m_rcWindow, pt))
        return;
    if (IsDisabled()) {
        StopElementTimer();
        return;
    }
    Notify(WM_LBUTTONUP, pt.x, pt.y);
}

BOOL CBkImageBtnWnd::OnDestroy() {
    StopElementTimer();
    return CBkDiv::OnDestroy();
}

LRESULT CBkImageBtnWnd::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    const bool activated = (vk == VK_RETURN && GetAccept()) || (vk == VK_SPACE && IsFocused() && m_nSpace);
    if (activated) {
        // A disabled button still consumes the key, but reports nothing.
        if (!IsDisabled())
            Notify(WM_LBUTTONUP, 0, 0, kKeyActivation);
        return 1;
    }
    return CBkDiv::OnKeyDown(vk, repeat, flags);
}

int CBkImageBtnWnd::GetDesiredSize(SIZE* size) {
    CBkWnd::GetDesiredSize(size);
    // With just two position values the skin supplies the size. A zero side keeps the base value:
    // a 0 by 24 skin changes only the height.
    if (m_pSkin && size && m_dlgpos.nCount == 2) {
        const SIZE s = m_pSkin->GetSkinSize();
        if (s.cx)
            size->cx = s.cx;
        if (s.cy)
            size->cy = s.cy;
    }
    return 1;
}

void CBkImageBtnWnd::DrawContent(HDC dc) {
    // Without a skin nothing is drawn, not even an assigned picture.
    if (!m_pSkin)
        return;
    m_pSkin->Draw(dc, m_rcWindow.left, m_rcWindow.top, m_rcWindow.right, m_rcWindow.bottom, m_dwState);
    if (m_dyncImage.GetImage())
        m_dyncImage.Draw(dc, m_rcWindow.left, m_rcWindow.top, m_rcWindow.right, m_rcWindow.bottom, 0);
}

// ---- drop-down button ----

CBkWnd* CBkDropDownBtn::NewByTag(const char* tag) {
    return BkNewIfTag<CBkDropDownBtn>(tag, "dropdownbtn");
}

BOOL CBkDropDownBtn::Load(TiXmlElement* node) {
    if (!CBkImageBtnWnd::Load(node))
        return 0;
    DestroyChildren();
    // Set after the attributes are read, so "skinnormal" replaces whatever a plain "skin"
    // attribute chose.
    m_pSkin = m_pSkinNormal;
    InvalidateRect();
    return 1;
}

HRESULT CBkDropDownBtn::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkImageBtnWnd::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "separator")
        m_nSeparator = BkLayoutNumber("separator", value);
    else if (name == "skinnormal")
        m_pSkinNormal = BkSkinPool::GetSkin(value);
    else if (name == "skindrop")
        m_pSkinDrop = BkSkinPool::GetSkin(value);
    else
        return E_FAIL;
    return 1;
}

BOOL CBkDropDownBtn::InMain(int x, int y) const {
    // Both halves include their left edge and exclude their right. With left 100, separator 80 and
    // right 200, the main part is 100 to 179 and the drop part 180 to 199, so no point is in both.
    return x >= m_rcWindow.left && x < m_rcWindow.left + m_nSeparator && y >= m_rcWindow.top &&
           y < m_rcWindow.bottom;
}

BOOL CBkDropDownBtn::InDrop(int x, int y) const {
    return x >= m_rcWindow.left + m_nSeparator && x < m_rcWindow.right && y >= m_rcWindow.top &&
           y < m_rcWindow.bottom;
}

LRESULT CBkDropDownBtn::OnMouseMove(UINT flags, int x, int y) {
    // A point in neither half keeps the current skin, which avoids a needless redraw.
    CBkSkinBase* want = InMain(x, y) ? m_pSkinNormal : InDrop(x, y) ? m_pSkinDrop : m_pSkin;
    if (want != m_pSkin) {
        m_pSkin = want;
        InvalidateRect();
    }
    return CBkImageBtnWnd::OnMouseMove(flags, x, y);
}

LRESULT CBkDropDownBtn::OnLButtonDown(UINT flags, int x, int y) {
    if (InMain(x, y))
        m_pSkin = m_pSkinNormal;
    else if (InDrop(x, y))
        m_pSkin = m_pSkinDrop;
    return CBkImageBtnWnd::OnLButtonDown(flags, x, y);
}

LRESULT CBkDropDownBtn::OnLButtonUp(UINT, int x, int y, BOOL bClick) {
    // The release ends any auto-repeat the press started.
    StopElementTimer();
    // The image button's release is not called, so the pushed look must be cleared here.
    ModifyState(0, BkWndState_PushDown);
    InvalidateRect();
    if (bClick) {
        if (InMain(x, y))
            Notify(0x10000801, x, y);
        else if (InDrop(x, y))
            Notify(0x10000802, x, y);
    }
    return 0;
}
