/*
 * Keeps two vectors of element pointers sorted by taborder, one for moving the focus and one for
 * the elements that accept Enter, plus an index into the first as the current position. Add fills
 * both, while SetCurrent and Step move the index and give the focus. The pointers are not owned,
 * so Remove has to run before a listed element is deleted.
 */
#include "UILibs/ui_base/core/bk_taborder.h"

#include <algorithm>

#include "UILibs/ui_base/core/bk_wnd.h"

namespace {

// Inserts before the first element with a greater taborder, so equal values keep their order.
void InsertByOrder(std::vector<IBkWnd*>& list, IBkWnd* wnd) {
    const int order = wnd->GetTabOrder();
    // With orders 1, 2, 2, 5 a new 2 goes in before the 5; if none is greater, the element is
    // appended.
    auto at = std::find_if(list.begin(), list.end(), [order](IBkWnd* w) { return w->GetTabOrder() > order; });
    list.insert(at, wnd);
}

bool Listed(const std::vector<IBkWnd*>& list, IBkWnd* wnd) {
    return std::find(list.begin(), list.end(), wnd) != list.end();
}

bool Eligible(IBkWnd* wnd) {
    return !wnd->IsDisabled() && wnd->IsVisible();
}

}  // namespace

void CBkTaborder::Add(IBkWnd* wnd) {
    if (!wnd || wnd->GetTabOrder() <= 0 || Listed(m_tabList, wnd))
        return;
    AddAccept(wnd);
    InsertByOrder(m_tabList, wnd);
}

void CBkTaborder::AddAccept(IBkWnd* wnd) {
    if (wnd && wnd->GetAccept() && !Listed(m_acceptList, wnd))
        InsertByOrder(m_acceptList, wnd);
}

void CBkTaborder::Clear() {
    m_tabList.clear();
    m_nCurrent = -1;
    ClearAccept();
}

void CBkTaborder::ClearAccept() {
    m_acceptList.clear();
    m_pDefaultAccept = nullptr;
}

IBkWnd* CBkTaborder::SetCurrent(IBkWnd* wnd, BOOL bFocus) {
    auto it = std::find(m_tabList.begin(), m_tabList.end(), wnd);
    if (it == m_tabList.end())
        return nullptr;
    // The position moves even when the element turns out to be disabled or hidden, so Next and
    // Prev go on from there although null is returned.
    m_nCurrent = static_cast<int>(it - m_tabList.begin());
    if (!Eligible(wnd))
        return nullptr;
    if (bFocus)
        wnd->SetFocus();
    return wnd;
}

void CBkTaborder::SetCurrentByOrder(int taborder, BOOL bFocus) {
    auto it = std::find_if(m_tabList.begin(), m_tabList.end(),
                           [taborder](IBkWnd* w) { return w->GetTabOrder() == taborder; });
    if (it != m_tabList.end())
        SetCurrent(*it, bFocus);
}

IBkWnd* CBkTaborder::GetCurrent() {
    return m_nCurrent >= 0 && m_nCurrent < static_cast<int>(m_tabList.size()) ? m_tabList[m_nCurrent]
                                                                              : nullptr;
}

IBkWnd* CBkTaborder::Step(int direction) {
    const int n = static_cast<int>(m_tabList.size());
    if (n == 0)
        return nullptr;
    // Without a valid position, Next tries the first element and Prev the last. If that one cannot
    // take the focus, the search below goes on from it.
    int start = m_nCurrent;
    if (m_nCurrent < 0 || m_nCurrent >= n) {
        start = direction > 0 ? 0 : n - 1;
        if (Eligible(m_tabList[start])) {
            m_nCurrent = start;
            m_tabList[start]->SetFocus();
            return m_tabList[start];
        }
    }
    for (int k = 1; k < n; ++k) {
        // The double modulo keeps the index from going negative: n = 4, start 0, direction -1, k =
        // 1 gives (-1 + 4) % 4 = 3.
        const int i = ((start + direction * k) % n + n) % n;
        IBkWnd* w = m_tabList[i];
        if (w->IsDisabled() || !w->IsVisible())
            continue;
        m_nCurrent = i;
        w->SetFocus();
        return w;
    }
    // No other element can take the focus, so the current one keeps it if it still may.
    IBkWnd* current = GetCurrent();
    if (current && Eligible(current)) {
        current->SetFocus();
        return current;
    }
    return nullptr;
}

IBkWnd* CBkTaborder::SetDefaultAccept(IBkWnd* wnd) {
    // An element that does not accept Enter hands the role back to the first accept element, if
    // there is one.
    if (wnd && wnd->GetAccept())
        m_pDefaultAccept = wnd;
    else
        m_pDefaultAccept = m_acceptList.empty() ? nullptr : m_acceptList.front();
    return m_pDefaultAccept;
}

void CBkTaborder::Remove(IBkWnd* wnd) {
    auto it = std::find(m_tabList.begin(), m_tabList.end(), wnd);
    if (it != m_tabList.end()) {
        const int index = static_cast<int>(it - m_tabList.begin());
        m_tabList.erase(it);
        // In A B C with C current (2), removing A gives 1, still C. Removing a current B (1) gives
        // 0, so Next reaches C.
        if (index <= m_nCurrent)
            --m_nCurrent;
    }
    m_acceptList.erase(std::remove(m_acceptList.begin(), m_acceptList.end(), wnd), m_acceptList.end());
    if (m_pDefaultAccept == wnd)
        m_pDefaultAccept = nullptr;
}
