// Placement inside the tab control: the front area, the tabs (shrunk to fit, then behind page
// buttons), the backend area and the pages.
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>

#include "UILibs/ui_base/controls/bk_tab_control.h"

// Gives the element its "pos" before placing it, so that the placement works with the new text.
// The format may use fewer than four numbers: snprintf ignores the surplus, which is why the
// backend calls of LayoutTabs pass zeros at the end.
void CBkTabControl::Place(CBkWnd* element, int x, int y, const char* format, int a, int b, int c, int d) {
    char pos[96];
    std::snprintf(pos, sizeof pos, format, a, b, c, d);
    element->SetAttribute("pos", pos, TRUE);
    BkPlaceElement(element, x, y, m_rcWindow.right - m_rcWindow.left, m_rcWindow.bottom - m_rcWindow.top);
}

// The "size" attribute is the extent along the strip, and the tab height or width supplies the
// other one: size 120 with tab height 30 gives "0,0,120,30". The strip's attributes must therefore
// be known before this runs. A negative size counts as zero.
void CBkTabControl::SizeFront(CBkWnd* front, TiXmlElement* node) {
    front->Load(node);
    const int size =
        std::max(0, BkLayoutNumber("size", node->Attribute("size") ? node->Attribute("size") : ""));
    char pos[64];
    if (Top())
        std::snprintf(pos, sizeof pos, "0,0,%d,%d", size, m_nTabHeight);
    else
        std::snprintf(pos, sizeof pos, "0,0,%d,%d", m_nTabWidth, size);
    // Set after Load, so it replaces any "pos" taken from the node.
    front->SetAttribute("pos", pos, TRUE);
}

void CBkTabControl::SizeBackend(CBkWnd* backend, TiXmlElement* node) {
    backend->Load(node);
    // A missing attribute counts as 0, so a backend without "autohide" stays visible and keeps its
    // "minsize" reserved.
    auto number = [node](const char* name) {
        const char* value = node->Attribute(name);
        return value ? BkLayoutNumber(name, value) : 0;
    };
    m_nBackMargin = number("margin");
    m_nBackMinSize = std::max(0, number("minsize"));
    m_nBackAutoHide = number("autohide");
    char pos[64];
    // Only a starting position: LayoutTabs writes a new one from the room that is left on every
    // layout.
    if (Top())
        std::snprintf(pos, sizeof pos, "-%d,0,-0,%d", m_nBackMinSize, m_nTabHeight);
    else
        std::snprintf(pos, sizeof pos, "0,-%d,%d,-0", m_nBackMinSize, m_nTabWidth);
    backend->SetAttribute("pos", pos, TRUE);
}

// The room along the strip after the visible areas are taken off: 600 wide with a front of 50 and
// a reserve of 80 leaves 470. A missing or hidden area costs nothing, and the result can be
// negative in a very small control.
int CBkTabControl::StripLength(int frontLength, int backendReserve) {
    const RECT& r = m_rcWindow;
    int length = Top() ? r.right - r.left : r.bottom - r.top;
    if (m_pFront && m_pFront->IsVisibleEx(FALSE))
        length -= frontLength;
    if (m_pBackend && m_pBackend->IsVisibleEx(FALSE))
        length -= backendReserve;
    return length;
}

int CBkTabControl::FitTabExtent(int available) {
    const int n = GetTabCount();
    if (n <= 0)
        return 0;
    const int e = available / n;
    // A share that is large enough is used as it is. A share of zero or less is handed back too,
    // since no division can improve it.
    if (e >= m_nTabMinSize || e <= 0)
        return e;
    for (int c = n - 1; c >= 1; --c)
        if (available / c >= m_nTabMinSize)
            return available / (c + 1);
    // Not even one tab reaches the smallest length: one tab takes the whole room.
    return available;
}

void CBkTabControl::PlacePageButtons(int* available) {
    if (!m_pPrev || !m_pNext || m_nPageAlign == PagesNone)
        return;
    const RECT& r = m_rcWindow;
    // The incoming room is copied because the positions below need it whole; the caller's value is
    // reduced only at the end.
    const int pw = m_nPageWidth, ph = m_nPageHeight, f = m_nFrontSize, bk = m_nBackSize, a = *available;
    POINT prev{}, next{};
    switch (m_nPageAlign) {
        case PagesAllFront:
            prev = Top() ? POINT{r.left + f, r.top} : POINT{r.left, r.top + f};
            next = Top() ? POINT{r.left + f + pw, r.top} : POINT{r.left + pw, r.top + f};
            break;
        case PagesAllBackend:
            prev = Top() ? POINT{r.right - bk - 2 * pw, r.top} : POINT{r.left, r.bottom - bk - ph};
            next = Top() ? POINT{r.right - bk - pw, r.top} : POINT{r.left + pw, r.bottom - bk - ph};
            break;
        default:
            // One button at each end of the tab room. With a top strip 400 long, no front and
            // buttons 20 wide, they start at 0 and 380, and 360 remains for tabs.
            prev = Top() ? POINT{r.left + f, r.top} : POINT{r.left, r.top + f};
            next = Top() ? POINT{r.left + f + a - pw, r.top} : POINT{r.left, r.top + f + a - ph};
            break;
    }
    Place(m_pPrev, prev.x, prev.y, "%d,%d,%d,%d", 0, 0, pw, ph);
    Place(m_pNext, next.x, next.y, "%d,%d,%d,%d", 0, 0, pw, ph);
    *available = std::max(0, a - 2 * (Top() ? pw : ph));
}

void CBkTabControl::ShowPageButtons(BOOL show) {
    if (!m_pPrev || !m_pNext)
        return;
    m_pPrev->SetVisible(show, TRUE);
    m_pNext->SetVisible(show, TRUE);
}

void CBkTabControl::PlacePage(CBkTabItemPanel* page) {
    if (!page)
        return;
    // The description is read, changed and written back, so only the edge next to the strip moves.
    // With tabs 30 high and a panel gap of 2, the page starts at 32.
    BkPositionDesc desc;
    page->GetPositionDesc(&desc);
    // A page placed by fewer values is placed by its corner and keeps its size.
    desc.nCount = std::max(desc.nCount, 2);
    BkPositionItem& item = desc.item[Top() ? BkPositionDesc::Top : BkPositionDesc::Left];
    item.value = (Top() ? m_nTabHeight : m_nTabWidth) + m_nTabPanelGap;
    page->SetPositionDesc(&desc, FALSE);
}

void CBkTabControl::LayoutTabs() {
    const RECT& r = m_rcWindow;
    m_nBackSize = m_nFrontSize = 0;
    if (m_pFront) {
        BkPlaceElement(m_pFront, r.left, r.top, r.right - r.left, r.bottom - r.top);
        const RECT& f = *m_pFront->GetRectPtr();
        m_nFrontSize = Top() ? f.right - f.left : f.bottom - f.top;
        // Must be visible before StripLength runs, which subtracts the front only while it is
        // visible.
        m_pFront->SetVisible(TRUE, TRUE);
    }
    // An auto-hiding backend reserves nothing at first, because it is needed only when the tabs
    // overflow.
    int available = StripLength(m_nFrontSize, m_nBackAutoHide ? 0 : m_nBackMinSize) - m_nTabStartPos;
    const int n = GetTabCount();
    const int full = Top() ? m_nTabWidth : m_nTabHeight;
    const int gap = Top() ? m_nTabMarginX : m_nTabMarginY;
    // A skin whose tab and gap add up to nothing cannot be measured; count them as one pixel.
    const int unit = full + gap > 0 ? full + gap : 1;
    // Whole tabs are counted: 350 pixels at 100 per tab hold 3, so a fourth tab means overflow.
    const bool overflow = available / unit < n;
    m_bPagesNeeded = false;
    if (overflow) {
        // Set before PlacePageButtons, which measures from the backend's edge.
        m_nBackSize = m_nBackMinSize;
        // The backend is about to appear, so the room not reserved above is taken now.
        if (m_nBackAutoHide)
            available -= m_nBackMinSize;
        // Equal shares without the gaps: 400 pixels, 5 tabs and a gap of 4 give (400 - 20) / 5 =
        // 76. With negative room, overflow can be true even for no tabs, hence the guard against
        // dividing by zero.
        m_nTabExtent = n >= 1 ? (available - gap * n) / n : m_nTabMinSize;
        if (m_nTabExtent < m_nTabMinSize) {
            m_bPagesNeeded = true;
            PlacePageButtons(&available);
            m_nTabExtent = FitTabExtent(available) - gap;
        }
    } else {
        // Exactly the room of all tabs at full length, so the last tab just passes the fit test in
        // the loop below. The backend gets the rest: 600 wide, a front of 50 and three tabs of 100
        // leave it 250.
        available = (full + gap) * n;
        m_nTabExtent = full;
        m_nBackSize =
            (Top() ? r.right - r.left : r.bottom - r.top) - m_nFrontSize - m_nTabStartPos - available;
    }
    ShowPageButtons(m_bPagesNeeded);
    if (m_pBackend) {
        const int back = std::max(0, m_nBackSize);
        if (Top())
            Place(m_pBackend, r.right - m_nBackMargin - back, r.top, "-%d,0,-0,%d", back, m_nTabHeight, 0, 0);
        else
            Place(m_pBackend, r.left, r.bottom - m_nBackMargin - back, "0,-%d,%d,-0", back, m_nTabWidth, 0,
                  0);
        // Auto-hide shows the backend only during overflow; without it the backend is always
        // shown.
        m_pBackend->SetVisible(!(m_nBackAutoHide && !overflow), TRUE);
    }
    int p = m_nTabStartPos;
    if (m_bPagesNeeded)
        p += m_nPageAlign == PagesAllFront    ? 2 * m_nPageWidth
             : m_nPageAlign == PagesBothSides ? m_nPageWidth
                                              : 0;
    for (CBkTabItem* tab : m_tabs) {
        // A tab that does not fit leaves p unchanged, and all tabs have the same length, so every
        // later tab is hidden as well.
        if ((p - m_nTabStartPos) + gap + m_nTabExtent > available) {
            tab->SetVisible(FALSE, TRUE);
            continue;
        }
        tab->SetVisible(TRUE, TRUE);
        if (Top()) {
            // The gap lies before each tab: with a gap of 4 and a length of 76, the first tab
            // starts at 4 and the second at 84, counted from the start position.
            Place(tab, r.left + m_nTabMarginX + m_nFrontSize + p, r.top + m_nTabMarginY, "%d,%d,%d,%d", 0, 0,
                  m_nTabExtent, m_nTabHeight - m_nTabMarginY);
            p += m_nTabMarginX + m_nTabExtent;
        } else {
            Place(tab, r.left + m_nTabMarginX, r.top + m_nTabMarginY + m_nFrontSize + p, "%d,%d,%d,%d", 0, 0,
                  m_nTabWidth - m_nTabMarginX, m_nTabExtent);
            p += m_nTabMarginY + m_nTabExtent;
        }
        PlacePage(tab->GetPage());
    }
}

LRESULT CBkTabControl::OnWindowPosChanged(const WINDOWPOS* wp) {
    // Comes first because LayoutTabs measures everything from m_rcWindow.
    CBkWnd::OnWindowPosChanged(wp);
    LayoutTabs();
    return TRUE;
}
