/*
 * Draws and measures a piece of text, and builds a clickable link on top of it. Load takes the
 * text from the layout node and fills in string table entries; painting then goes from DrawContent
 * to DrawTextIn. MeasureText uses the same StateFont as drawing, so hover and bold affect both,
 * and its result drives the automatic size and the tooltip shown for text that is too wide. The
 * link adds a target that is opened on a completed click, and the last function tests whether an
 * address has a form that can be opened.
 */
#include "UILibs/ui_base/controls/bk_text.h"

#include <tinyxml.h>

#include <cstring>

#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "platform/base/utf.h"
#include "platform/base/wide_string.h"

namespace {}  // namespace

CBkWnd* CBkText::NewByTag(const char* tag) {
    return BkNewIfTag<CBkText>(tag, "text");
}

// Replaces each "%str<number>%" with its string table entry. For "a%str7%b" with entry 7 being
// "OK", the match starts at 1 and ends at 6, giving "aOKb", and the search goes on at 3. A number
// below 1 or a missing closing percent sign ends the whole expansion, so later placeholders stay
// as written.
std::u16string CBkText::ExpandStrings(const std::u16string& text) {
    std::u16string out = text;
    size_t at = 0;
    for (;;) {
        const size_t start = out.find(u"%str", at);
        if (start == std::u16string::npos)
            break;
        const int id = StrToIntW(out.c_str() + start + 4);
        if (id < 1)
            break;
        const size_t end = out.find(u'%', start + 4);
        if (end == std::u16string::npos)
            break;
        LPCWSTR entry = BkString::GetString(static_cast<UINT>(id));
        // An entry that is not found removes the placeholder.
        const std::u16string value = entry ? entry : u"";
        out.replace(start, end - start + 1, value);
        // Continues behind the inserted text, so a placeholder inside an entry is not expanded and
        // cannot cause an endless loop.
        at = start + value.size();
    }
    return out;
}

BOOL CBkText::Load(TiXmlElement* node) {
    if (!CBkWnd::Load(node))
        return 0;
    // Only the first child counts: if it is an element or a comment, the text stays empty.
    TiXmlNode* first = node->FirstChild();
    m_strText.clear();
    if (first && first->ToText())
        m_strText = vireola::Utf8ToUtf16(first->Value());
    m_strText = ExpandStrings(m_strText);
    return 1;
}

HRESULT CBkText::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    // The base class has the first say; only names it rejects with E_FAIL are tried here.
    const HRESULT hr = CBkWnd::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    int* field = nullptr;
    int choice = -1;
    if (name == "tooltip_when_over") {
        m_nTooltipWhenOver = StrToIntA(value.c_str());
        return 1;
    } else if (name == "horizontal_align") {
        field = &m_nHAlign;
        // The order of the words matters: DrawTextIn casts the stored index straight to the GDI+
        // enum, where near, center and far are 0, 1 and 2. The trimming words below follow
        // StringTrimming in the same way.
        choice = BkExactChoice(value, {"left", "center", "right"});
    } else if (name == "vertical_align") {
        field = &m_nVAlign;
        choice = BkExactChoice(value, {"top", "center", "bottom"});
    } else if (name == "str_trim") {
        field = &m_nTrimming;
        choice = BkExactChoice(value, {"none", "char", "word", "char...", "word..."});
    }
    // An unknown name or word leaves the field as it was, and E_FAIL lets a derived class such as
    // CBkLink try the name.
    if (!field || choice < 0)
        return E_FAIL;
    *field = choice;
    return 1;
}

// Null counts as empty text, and unchanged text causes no work. Placeholders are not expanded
// here, unlike in Load. Without bRedraw the text is stored but neither position nor screen is
// refreshed.
void CBkText::SetInnerText(LPCWSTR text, BOOL bRedraw) {
    const std::u16string value = text ? text : u"";
    if (value == m_strText)
        return;
    m_strText = value;
    if (!bRedraw)
        return;
    // New text can change the automatic size, so the position is updated before m_rcWindow is
    // invalidated.
    UpdatePosition();
    m_bDirty = TRUE;
    NotifyInvalidateRect(&m_rcWindow);
}

void CBkText::SetTextColor(COLORREF color) {
    m_style.m_crText = color;
    InvalidateRect();
}

void CBkText::SetBoldEx(BOOL bold, BOOL bRedraw) {
    m_bBold = bold;
    if (!bRedraw)
        return;
    // Bold text has other widths, so the element is measured again before it is repainted.
    UpdatePosition();
    InvalidateRect();
}

LRESULT CBkText::OnRButtonUp(UINT, int x, int y, BOOL bClick) {
    if (bClick)
        Notify(WM_RBUTTONUP, x, y);
    return 0;
}

// The hover font applies only while the element is neither disabled nor pressed. Bold is added
// last, so it also affects the hover font and the pool's default font.
HFONT CBkText::StateFont() {
    HFONT font = m_style.m_ftText;
    if (!IsDisabled() && !(m_dwState & BkWndState_PushDown) && (m_dwState & BkWndState_Hover) &&
        m_style.m_ftHover)
        font = m_style.m_ftHover;
    if (!font)
        font = BkFontPool::GetFont(0);
    return m_bBold ? BkFontPool::GetBoldFont(font) : font;
}

// The first matching state decides, in the order disabled, pressed, hover. If that state has no
// colour, the normal one is used: a pressed element without a push colour does not take the hover
// colour. With no normal colour set, the text is black.
COLORREF CBkText::StateColor() {
    COLORREF color = m_style.m_crText != CLR_INVALID ? m_style.m_crText : RGB(0, 0, 0);
    COLORREF special = CLR_INVALID;
    if (IsDisabled())
        special = m_style.m_crDisabledText;
    else if (m_dwState & BkWndState_PushDown)
        special = m_style.m_crPushText;
    else if (m_dwState & BkWndState_Hover)
        special = m_style.m_crHoverText;
    return special != CLR_INVALID ? special : color;
}

void CBkText::DrawTextIn(HDC dc, const RECT& rc) {
    Gdiplus::Graphics g(dc);
    Gdiplus::Font font(dc, StateFont());
    const COLORREF c = StateColor();
    Gdiplus::SolidBrush brush(Gdiplus::Color(0xFE, GetRValue(c), GetGValue(c), GetBValue(c)));
    Gdiplus::StringFormat format;
    // Ampersands are drawn as ordinary characters.
    format.SetHotkeyPrefix(Gdiplus::HotkeyPrefixNone);
    // Only the word break and no-clip bits are read here; alignment comes from the element's own
    // fields. Text without word break stays unwrapped, and wrapped text without the no-clip bit
    // shows only lines that fit completely.
    const UINT mode = m_style.m_nTextAlign;
    if (!(mode & DT_WORDBREAK))
        format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    else if (mode & DT_NOCLIP)
        format.SetFormatFlags(Gdiplus::StringFormatFlagsNoClip);
    else
        format.SetFormatFlags(Gdiplus::StringFormatFlagsLineLimit);
    format.SetAlignment(static_cast<Gdiplus::StringAlignment>(m_nHAlign));
    format.SetLineAlignment(static_cast<Gdiplus::StringAlignment>(m_nVAlign));
    format.SetTrimming(static_cast<Gdiplus::StringTrimming>(m_nTrimming));
    const Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(rc.left), static_cast<Gdiplus::REAL>(rc.top),
                                static_cast<Gdiplus::REAL>(rc.right - rc.left),
                                static_cast<Gdiplus::REAL>(rc.bottom - rc.top));
    g.DrawString(m_strText.c_str(), static_cast<INT>(m_strText.size()), &font, layout, &format, &brush);
}

void CBkText::DrawContent(HDC dc) {
    const int mx = m_style.m_nMarginX, my = m_style.m_nMarginY;
    DrawTextIn(
        dc, RECT{m_rcWindow.left + mx, m_rcWindow.top + my, m_rcWindow.right - mx, m_rcWindow.bottom - my});
}

void CBkText::MeasureText(RECT* out) {
    if (!out)
        return;
    *out = m_rcWindow;
    HWND host = m_hWndContainer && IsWindow(m_hWndContainer) ? m_hWndContainer : nullptr;
    HDC dc = GetDC(host);
    Gdiplus::RectF box;
    {
        // The inner block destroys the GDI+ objects before the device context they use is
        // released.
        Gdiplus::Graphics g(dc);
        Gdiplus::Font font(dc, StateFont());
        Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        format.SetTrimming(Gdiplus::StringTrimmingNone);
        format.SetHotkeyPrefix(Gdiplus::HotkeyPrefixNone);
        // The empty layout rectangle sets no limit, so the text is measured unwrapped. If
        // measuring fails, the box is empty.
        if (g.MeasureString(m_strText.c_str(), static_cast<INT>(m_strText.size()), &font, Gdiplus::RectF(),
                            &format, &box) != Gdiplus::Ok)
            box = Gdiplus::RectF();
    }
    ReleaseDC(host, dc);
    out->right = out->left + static_cast<LONG>(box.Width);
    out->bottom = out->top + static_cast<LONG>(box.Height);
}

int CBkText::GetDesiredSize(SIZE* size) {
    // Only a position of two values, a corner without a size, is sized by the text. The margins
    // are added on both sides, matching what DrawContent takes off: text 90 wide with a margin of
    // 5 asks for 100.
    if (!size || m_dlgpos.nCount != 2)
        return CBkWnd::GetDesiredSize(size);
    RECT rc;
    MeasureText(&rc);
    size->cx = rc.right - rc.left + 2 * m_style.m_nMarginX;
    size->cy = rc.bottom - rc.top + 2 * m_style.m_nMarginY;
    return 1;
}

BOOL CBkText::CanShowToolTip(CBkWnd* element) {
    // The width test concerns only this element with "tooltip_when_over" set; otherwise nothing is
    // held back. With it, text 120 wide in a window 100 wide allows the tooltip, while text 80
    // wide does not.
    if (element != this || !m_nTooltipWhenOver)
        return TRUE;
    RECT rc;
    MeasureText(&rc);
    const int width = m_rcWindow.right - m_rcWindow.left;
    return rc.right - rc.left > width && width > 0;
}

BOOL CBkText::HasToolTip(CBkWnd* element) {
    return !m_strToolTip.empty() && CanShowToolTip(element);
}

// ---- link ----

CBkWnd* CBkLink::NewByTag(const char* tag) {
    return BkNewIfTag<CBkLink>(tag, "link");
}

HRESULT CBkLink::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkText::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL || name != "href")
        return hr;
    m_strTarget = vireola::Utf8ToUtf16(value);
    return 1;
}

LRESULT CBkLink::OnLButtonDown(UINT flags, int x, int y) {
    CBkText::OnLButtonDown(flags, x, y);
    Notify(WM_LBUTTONDOWN, x, y);
    return 0;
}

LRESULT CBkLink::OnLButtonUp(UINT flags, int x, int y, BOOL bClick) {
    // Only a click on the link itself opens it: a drop or a drag that ends here is no click.
    const bool clicked = bClick && (m_dwState & BkWndState_PushDown) && HitTest(x, y);
    if (clicked && !m_strTarget.empty())
        BkOpenUrl(m_strTarget);
    // Runs after the click test, because the base handler may clear the pressed state that the
    // test reads.
    CBkWnd::OnLButtonUp(flags, x, y, bClick);
    if (bClick)
        Notify(WM_LBUTTONUP, x, y);
    return 0;
}

namespace {

// Only the text is folded to lower case, and only for A to Z, so the prefix must be given in lower
// case.
bool StartsWithNoCase(const std::u16string& s, const char16_t* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= s.size())
            return false;
        char16_t c = s[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
        if (c != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

BOOL BkIsOpenableUrl(const std::u16string& url) {
    const size_t schemeEnd = StartsWithNoCase(url, u"http://")    ? 7
                             : StartsWithNoCase(url, u"https://") ? 8
                                                                  : 0;
    if (schemeEnd == 0 || url.size() == schemeEnd)
        return FALSE;
    // One control character or space anywhere refuses the whole address.
    for (char16_t c : url)
        if (c < 0x20 || c == 0x7F || c == u' ')
            return FALSE;
    return TRUE;
}
