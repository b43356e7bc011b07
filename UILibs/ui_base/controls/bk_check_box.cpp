/*
 * Draws and operates check boxes and radios, which share a box-and-text base but differ in who
 * changes the checked state. A check box toggles itself and then notifies. A radio merely reports
 * the click; its radio box receives that report, checks the sender, unchecks the others and passes
 * the event on as its own.
 */
#include "UILibs/ui_base/controls/bk_check_box.h"

#include <tinyxml.h>

#include <cstring>

#include "platform/base/wide_string.h"

// The theme handle is not copied and starts null in the clone, which opens its own when first
// drawn. A shared handle would be closed by both destructors.
CBkBoxText::CBkBoxText(const CBkBoxText& o) : CBkText(o), m_nSize(o.m_nSize), m_nSpacing(o.m_nSpacing) {}

CBkBoxText::~CBkBoxText() {
    const BkUxThemeApi& api = GetUxThemeApi();
    if (m_hTheme && api.CloseThemeData)
        api.CloseThemeData(m_hTheme);
}

HRESULT CBkBoxText::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkText::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "size")
        m_nSize = BkLayoutNumber("size", value);
    else if (name == "spacing")
        m_nSpacing = BkLayoutNumber("spacing", value);
    else
        return E_FAIL;
    return 1;
}

RECT CBkBoxText::BoxRect() const {
    const int left = m_rcWindow.left + m_style.m_nMarginX;
    // Centres the box by integer division: a 13 high box in a 20 high element starts 3 below the
    // top and ends at 16.
    const int top = m_rcWindow.top + (m_rcWindow.bottom - m_rcWindow.top - m_nSize) / 2;
    return RECT{left, top, left + m_nSize, top + m_nSize};
}

int CBkBoxText::GetDesiredSize(SIZE* size) {
    CBkText::GetDesiredSize(size);
    // With two position values the text's size is widened for the box: by 26 for a default check
    // box (2 * 13), by 14 for a default radio (12 + 2). The height grows only if the box is taller
    // than the text.
    if (size && m_dlgpos.nCount == 2) {
        size->cx += BoxExtraWidth();
        if (size->cy < m_nSize)
            size->cy = m_nSize;
    }
    return 1;
}

void CBkBoxText::DrawContent(HDC dc) {
    RECT box = BoxRect();
    const BOOL checked = IsChecked();
    const DWORD state = m_dwState;
    // A named skin settles the choice: if it is not found or is no image list, no box is drawn and
    // the theme is not tried.
    if (!m_style.m_strSkinName.empty()) {
        CBkSkinBase* skin = BkSkinPool::GetSkin(m_style.m_strSkinName);
        if (skin && skin->IsClass("imglst")) {
            // Pictures run 0 unchecked, 1 unchecked with hover, 2 checked, 3 checked with hover.
            // Disabled is 4 whether checked or not, and the pushed state has no picture.
            const int picture =
                (state & BkWndState_Disable) ? 4 : (checked ? 2 : 0) + ((state & BkWndState_Hover) ? 1 : 0);
            skin->Draw(dc, box.left, box.top, box.right, box.bottom, static_cast<DWORD>(picture));
        }
    } else if (m_hTheme || OpenButtonTheme(&m_hTheme)) {
        // Disabled wins over pushed, and pushed over hover. The checked states follow four higher,
        // so checked with hover is 2 + 4 = 6.
        int themeState = (state & BkWndState_Disable)    ? 4
                         : (state & BkWndState_PushDown) ? 3
                         : (state & BkWndState_Hover)    ? 2
                                                         : 1;
        if (checked)
            themeState += 4;
        if (IsRadio())
            DrawThemeRadioButton(&m_hTheme, dc, themeState, &box);
        else
            DrawThemeCheckBox(&m_hTheme, dc, themeState, &box);
    } else {
        // Unlike the theme states these flags combine, so a box can be hot, pushed and checked at
        // once.
        UINT flags = DFCS_TRANSPARENT | (IsRadio() ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK);
        if (state & BkWndState_Disable)
            flags |= DFCS_INACTIVE;
        if (state & BkWndState_Hover)
            flags |= DFCS_HOT;
        if (state & BkWndState_PushDown)
            flags |= DFCS_PUSHED;
        if (checked)
            flags |= DFCS_CHECKED;
        DrawFrameControl(dc, &box, DFC_BUTTON, flags);
    }
    // The text starts beside the box.
    const int shift = m_nSize + m_nSpacing;
    // The margin applies before the box and the text alike: with margin 5, size 13 and spacing 4,
    // the box spans 5 to 18 and the text starts at 22.
    const int mx = m_style.m_nMarginX, my = m_style.m_nMarginY;
    DrawTextIn(dc, RECT{m_rcWindow.left + shift + mx, m_rcWindow.top + my, m_rcWindow.right - mx,
                        m_rcWindow.bottom - my});
}

// ---- check box ----

CBkWnd* CBkCheckBox::NewByTag(const char* tag) {
    return BkNewIfTag<CBkCheckBox>(tag, "check");
}

HRESULT CBkCheckBox::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkBoxText::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL || name != "check")
        return hr;
    m_nCheck = StrToIntA(value.c_str());
    return 1;
}

void CBkCheckBox::Toggle(int x, int y) {
    const LONG_PTR old = IsChecked() ? 1 : 0;
    ModifyState(old ? 0u : DWORD{BkWndState_Check}, old ? DWORD{BkWndState_Check} : 0u);
    InvalidateRect();
    // The new state is in the high word and the old one in the low word: checking sends 0x10000,
    // unchecking sends 1. The state is already changed, so a receiver that asks sees the new one.
    Notify(0x10000A01, x, y, ((1 - old) << 16) | old);
}

LRESULT CBkCheckBox::OnLButtonUp(UINT, int x, int y, BOOL bClick) {
    // Must be read before the next line clears the bit, or no click would ever toggle.
    const bool pressedHere = (m_dwState & BkWndState_PushDown) != 0;
    ModifyState(0, BkWndState_PushDown);
    InvalidateRect();
    if (bClick && pressedHere && HitTest(x, y))
        Toggle(x, y);
    return 0;
}

LRESULT CBkCheckBox::OnKeyDown(UINT vk, UINT, UINT) {
    if (vk == VK_SPACE && IsFocused() && m_nSpace) {
        Toggle(0, 0);
        return 1;
    }
    Notify(WM_KEYDOWN);
    return 0;
}

// ---- radio ----

LRESULT CBkRadio::OnLButtonUp(UINT, int x, int y, BOOL bClick) {
    ModifyState(0, BkWndState_PushDown);
    InvalidateRect();
    // The radio does not check itself; CBkRadioBox::OnNotify does that for the whole group. A
    // radio already checked stays silent.
    if (bClick && !IsChecked())
        Notify(WM_LBUTTONUP, x, y, m_nCmdID);
    return 0;
}

LRESULT CBkRadio::OnKeyDown(UINT vk, UINT, UINT) {
    if (vk == VK_SPACE && IsFocused() && m_nSpace) {
        if (!IsChecked())
            Notify(WM_LBUTTONUP, 0, 0, m_nCmdID);
        return 0;
    }
    Notify(WM_KEYDOWN);
    return 0;
}

// ---- radio box ----

CBkWnd* CBkRadioBox::NewByTag(const char* tag) {
    return BkNewIfTag<CBkRadioBox>(tag, "radiobox");
}

BOOL CBkRadioBox::Load(TiXmlElement* node) {
    if (!CBkWnd::Load(node))
        return 0;
    for (TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (std::strcmp(e->Value(), "radio") != 0)
            continue;
        auto* radio = new CBkRadio;
        WireChild(radio);
        // Radios created in a hidden group start hidden as well.
        if (!IsVisible())
            radio->ModifyState(BkWndState_Invisible, 0);
        radio->Load(e);
        // Routes the radio's clicks to OnNotify below; without it a click would not move the
        // check.
        radio->SetNotify(this);
        AppendChild(radio);
    }
    return 1;
}

void CBkRadioBox::SetCheck(int index) {
    for (int i = 0; i < GetChildCount(); ++i)
        GetChildAt(i)->SetCheckState(i == index, FALSE);
    InvalidateRect();
}

int CBkRadioBox::GetCheck() {
    for (int i = 0; i < GetChildCount(); ++i)
        if (GetChildAt(i)->IsChecked())
            return i;
    return -1;
}

BOOL CBkRadioBox::OnNotify(BkNotifyEvent* e) {
    if (!e || e->code != WM_LBUTTONUP)
        return TRUE;
    int matched = -1;
    for (int i = 0; i < GetChildCount() && matched < 0; ++i)
        if (static_cast<IBkWnd*>(GetChildAt(i)) == e->sender)
            matched = i;
    // Events from anything but a direct child leave the group unchanged and are not passed on.
    if (matched < 0)
        return TRUE;
    for (int i = 0; i < GetChildCount(); ++i)
        GetChildAt(i)->SetCheckState(i == matched, FALSE);
    Invalidate();
    if (m_pNotify) {
        // Just the sender is replaced, so the clicked radio's m_nCmdID still travels in the event.
        // The checks are already updated, and GetCheck answers the new index.
        e->sender = this;
        m_pNotify->OnNotify(e);
    }
    return TRUE;
}
