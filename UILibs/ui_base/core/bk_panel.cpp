/*
 * Keeps an ordered list of owned child elements and passes loading, mouse, key, drag, visibility
 * and paint calls on to them. Children are made from layout nodes, wired to the panel's window and
 * handles, loaded and then appended. The front child comes first: hit searches run up from index
 * 0, painting runs down from the end. A child's handler may change the list during a walk, so
 * inserting, removing, clearing and sorting bump m_nGeneration, and the button and wheel loops
 * stop once it differs. In those loops a child returns 0 to say it took the event.
 */
#include "UILibs/ui_base/core/bk_panel.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

#include "UILibs/ui_base/core/bk_factory.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "platform/base/wide_string.h"

namespace {

// Reads a leading number and limits it to 0..16: "1.5" gives 1.5, "40" gives 16, "-2" and "abc"
// give 0. With a factor of 0 Paint has an empty box and blends nothing.
float ParseScale(const std::string& value) {
    float f = 0.0f;
    if (std::sscanf(value.c_str(), "%g", &f) != 1 || !std::isfinite(f))
        return 0.0f;
    // Beyond this the blended box only grows past any window.
    return std::clamp(f, 0.0f, 16.0f);
}

}  // namespace

// Copies the settings and clones the children. A child whose Clone returns null, such as a tool
// bar, is left out. The hover and last-clicked pointers are not taken over, because they name
// children of the source.
CBkPanel::CBkPanel(const CBkPanel& o)
    : CBkWnd(o),
      m_bRememberClicked(o.m_bRememberClicked),
      m_bClickDoneSub(o.m_bClickDoneSub),
      m_bEventBreak(o.m_bEventBreak),
      m_fScaleX(o.m_fScaleX),
      m_fScaleY(o.m_fScaleY),
      m_bNeedScale(o.m_bNeedScale) {
    for (CBkWnd* child : o.m_children) {
        CBkWnd* copy = dynamic_cast<CBkWnd*>(child->Clone());
        if (!copy)
            continue;
        WireChild(copy);
        copy->CreateInContainer(m_hWndContainer);
        AppendChild(copy);
    }
}

CBkPanel::~CBkPanel() {
    // Children that were never handed to the host for deletion (the panel itself was not destroyed
    // first) belong to nobody else.
    for (CBkWnd* child : m_children)
        delete child;
}

BOOL CBkPanel::Load(TiXmlElement* node) {
    if (!CBkWnd::Load(node))
        return 0;
    return CreateChildren(node->FirstChildElement());
}

HRESULT CBkPanel::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkWnd::SetAttribute(name, value, bLoading);
    // E_FAIL means the base does not know the name; any other result is final, so the names below
    // cannot override a base attribute.
    if (hr != E_FAIL)
        return hr;
    if (name == "event-break")
        m_bEventBreak = StrToIntA(value.c_str());
    else if (name == "click-done-sub")
        m_bClickDoneSub = StrToIntA(value.c_str());
    else if (name == "need-scale")
        m_bNeedScale = StrToIntA(value.c_str());
    else if (name == "scale-x")
        m_fScaleX = ParseScale(value);
    else if (name == "scale-y")
        m_fScaleY = ParseScale(value);
    else
        return E_FAIL;
    return 1;
}

// ---- Children ----

int CBkPanel::Depth() const {
    // Counting stops just past kMaxDepth, so even a loop in the parent chain ends; CreateChildren
    // only needs to know whether the limit is reached.
    int depth = 0;
    for (CBkWnd* p = GetParentWnd(); p && depth <= kMaxDepth; p = p->GetParentWnd())
        ++depth;
    return depth;
}

// Has to run before the child's Load: a nested panel creates its own children while loading and
// hands these same values on to them.
void CBkPanel::WireChild(CBkWnd* child) {
    child->SetParentHandle(m_dwHandle);
    child->SetDropTarget(m_pDropTarget);
    child->SetContainer(m_hWndContainer);
    child->SetRealWndParent(m_hWndRealParent);
    child->SetTaborder(m_pTabOrder);
    child->SetToolTipCtrl(m_hToolTip);
}

void CBkPanel::AppendChild(CBkWnd* child) {
    InsertChild(GetChildCount(), child);
}

// Takes ownership of the child but does not wire it. The index is clamped: with 3 children, -1
// inserts at the front and 9 appends.
void CBkPanel::InsertChild(int index, CBkWnd* child) {
    if (!child)
        return;
    index = std::clamp(index, 0, GetChildCount());
    m_children.insert(m_children.begin() + index, child);
    ++m_nGeneration;
}

// Takes the child out without deleting it, so the caller must see to its deletion. The remembered
// pointers are cleared with it, or later mouse and key events would reach an element outside the
// list.
BOOL CBkPanel::RemoveChild(CBkWnd* child) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return FALSE;
    m_children.erase(it);
    ++m_nGeneration;
    if (m_pHoverChild == child)
        m_pHoverChild = nullptr;
    if (m_pLastClicked == child)
        m_pLastClicked = nullptr;
    return TRUE;
}

void CBkPanel::DestroyChildren() {
    m_pHoverChild = nullptr;
    // The list is emptied before the first OnDestroy, so a child that calls back into the panel
    // finds no siblings and cannot disturb the vector being walked. Deletion is left to
    // DestroyLater, since the call may come from a handler of one of these children.
    std::vector<CBkWnd*> children;
    children.swap(m_children);
    ++m_nGeneration;
    for (CBkWnd* child : children) {
        child->OnDestroy();
        child->DestroyLater(m_hWndContainer);
    }
    m_pLastClicked = nullptr;
}

BOOL CBkPanel::CreateChildren(TiXmlElement* first) {
    DestroyChildren();
    CBkWnd::OnChildDestroy(this);
    ReleaseCaptureOf(this);
    RemoveToolTip();
    // At the limit the panel stays empty but loading still succeeds, so endlessly nested layout
    // stops here without failing the levels above.
    if (first && Depth() >= kMaxDepth) {
        BkTraceLayout("nesting too deep at", first->Value());
        return 1;
    }
    for (TiXmlElement* node = first; node; node = node->NextSiblingElement()) {
        CBkWnd* child = BkCreateElementByTag(node->Value());
        if (child) {
            WireChild(child);
            child->Load(node);
        }
        // Called for unknown tags too, with a null child, so a derived panel can deal with nodes
        // the factory does not make. The child is not yet in the list at this point, and searches
        // do not find it.
        OnChildLoaded(node, child);
        if (child)
            AppendChild(child);
    }
    return 1;
}

BOOL CBkPanel::OnDestroy() {
    DestroyChildren();
    return CBkWnd::OnDestroy();
}

CBkWnd* CBkPanel::GetChildAt(int index) {
    return index >= 0 && index < GetChildCount() ? m_children[index] : nullptr;
}

int CBkPanel::GetChildIndex(CBkWnd* child) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    return it == m_children.end() ? -1 : static_cast<int>(it - m_children.begin());
}

// The result points into the vector's storage, so it holds only until the next change to the list.
// The same goes for GetChildNodeAt.
CBkWnd** CBkPanel::FindChildNode(CBkWnd* child) {
    const int i = GetChildIndex(child);
    return i < 0 ? nullptr : &m_children[i];
}

CBkWnd** CBkPanel::GetChildNodeAt(int index) {
    // The cast turns a negative index into a huge one (-1 becomes 4294967295), so one comparison
    // covers both ends.
    return static_cast<unsigned>(index) < m_children.size() ? &m_children[index] : nullptr;
}

// Direct children are compared before any container is entered, so with duplicate ids a direct
// child wins over a nested one. Below that, the first container in list order that has a match
// wins, however deep the match lies.
CBkWnd* CBkPanel::FindChildByCmdID(int id) {
    for (CBkWnd* child : m_children)
        if (child->GetCmdID() == id)
            return child;
    for (CBkWnd* child : m_children) {
        if (!child->IsContainer())
            continue;
        if (CBkWnd* found = child->FindChildByCmdID(id))
            return found;
    }
    return nullptr;
}

CBkWnd* CBkPanel::FindChildByPoint(POINT* pt, BOOL bIncludeBackground) {
    if (!pt)
        return nullptr;
    for (CBkWnd* child : m_children) {
        if (child->IsBackground() && !bIncludeBackground)
            continue;
        if (child->HitTest(pt->x, pt->y))
            return child;
    }
    return nullptr;
}

int CBkPanel::ChildIndexFromPoint(int x, int y) {
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i]->IsVisible() && m_children[i]->HitTest(x, y))
            return static_cast<int>(i);
    return -1;
}

// WireChild gave the children the value of its time, so a later change has to be pushed down the
// tree. The real parent and the drop target follow the same pattern.
void CBkPanel::SetContainer(HWND host) {
    CBkWnd::SetContainer(host);
    for (CBkWnd* child : m_children)
        child->SetContainer(host);
}

void CBkPanel::SetRealWndParent(HWND parent) {
    CBkWnd::SetRealWndParent(parent);
    for (CBkWnd* child : m_children)
        child->SetRealWndParent(parent);
}

void CBkPanel::SetDropTarget(IBkDropTarget* target) {
    CBkWnd::SetDropTarget(target);
    for (CBkWnd* child : m_children)
        child->SetDropTarget(target);
}

void CBkPanel::SetRect(const RECT* rc) {
    CBkWnd::SetRect(rc);
    if (rc)
        RepositionChildren();
}

void CBkPanel::OnChildDestroy(CBkWnd* child) {
    if (m_pLastClicked == child)
        m_pLastClicked = nullptr;
    if (m_pHoverChild == child)
        m_pHoverChild = nullptr;
    // A child destroyed on its own leaves the list, so nothing here reaches it after its deletion.
    if (child != this)
        RemoveChild(child);
    CBkWnd::OnChildDestroy(child);
}

void CBkPanel::ReleaseCaptureOf(CBkWnd* element) {
    if (element == this) {
        CBkWnd::ReleaseCaptureOf(element);
        return;
    }
    // Capture held by some other element is left alone.
    if (GetCaptureWnd() == element)
        SetCaptureWnd(nullptr);
}

// ---- Mouse ----

LRESULT CBkPanel::OnMouseMove(UINT flags, int x, int y) {
    if (Inactive())
        return 1;
    // Only the root, which has no parent handle, feeds the capture holder; otherwise each nested
    // panel would send it the same move again.
    if (m_dwParentHandle == 0) {
        if (CBkWnd* holder = GetCaptureWnd())
            holder->OnMouseMove(flags, x, y);
    }
    CBkWnd* hit = nullptr;
    CBkWnd* leave = nullptr;
    const POINT pt{x, y};
    for (CBkWnd* child : m_children) {
        if (!Eligible(child))
            continue;
        RECT rc;
        child->GetRect(&rc);
        if (PtInRect(&rc, pt)) {
            hit = child;
            break;
        }
        if (child == m_pHoverChild)
            leave = child;
    }
    OnBeforeMouseDispatch(x, y, &hit, &leave);
    POINT point = pt;
    // Taken after the hook, which may replace hit and leave. If the child's move handler then
    // changes the list, both pointers may be stale, so the leave and enter calls are skipped.
    const unsigned generation = m_nGeneration;
    if (hit) {
        // The walk stopped at the hit and never reached a hover child further back. With children
        // A, B, C, going from C to A leaves the walk with no leave child, so C is filled in here;
        // going from A to C, the walk already found A.
        if (hit != m_pHoverChild && !leave)
            leave = m_pHoverChild;
        hit->OnMouseMove(flags, x, y);
    }
    if (leave && generation == m_nGeneration) {
        OnChildMouseLeave(leave, &point);
        leave->OnMouseLeave();
    }
    if (hit && hit != m_pHoverChild && generation == m_nGeneration) {
        OnChildMouseEnter(hit, &point);
        hit->OnMouseHover();
    }
    // A child that rebuilt this panel is gone from the list; do not keep it as the hover child.
    m_pHoverChild = generation == m_nGeneration ? hit : nullptr;
    return 1;
}

LRESULT CBkPanel::OnMouseLeave() {
    if (Inactive())
        return 0;
    CBkWnd* child = m_pHoverChild;
    if (!child || GetChildIndex(child) < 0 || !Eligible(child))
        return 0;
    // The hook may swap the child or set it to null. The hover pointer is cleared before the child
    // is told, so a nested call does not report the leave twice.
    OnMouseLeaveHook(&child);
    m_pHoverChild = nullptr;
    if (child)
        child->OnMouseLeave();
    return 1;
}

LRESULT CBkPanel::OnLButtonDown(UINT flags, int x, int y) {
    if (Inactive())
        return 0;
    const unsigned generation = m_nGeneration;
    for (size_t i = 0; i < m_children.size() && generation == m_nGeneration; ++i) {
        CBkWnd* child = m_children[i];
        if (!Eligible(child) || !child->HitTest(x, y))
            continue;
        // Recorded before the child is asked. If it declines, the next child under the point
        // replaces it, so the last one tried receives the keys in OnKeyDown.
        if (m_bRememberClicked)
            m_pLastClicked = child;
        if (child->OnLButtonDown(flags, x, y) != 0)
            continue;
        // Background children, and texts on a background panel, get no capture. A press on them
        // therefore still counts as a press on the background and can move the window below.
        if (!child->IsBackground() && (!IsBackground() || !child->IsClass("text")))
            SetCaptureWnd(child);
        break;
    }
    if (GetCaptureWnd() || !IsBackground() || IsZoomed(m_hWndContainer))
        return 1;
    if (m_pDropTarget)
        m_pDropTarget->CancelPendingDrag();
    if (IsWindow(m_hWndContainer)) {
        SendMessageW(m_hWndContainer, WM_BK_CAPTION_DRAG, 1, 0);
        // A caption press makes the system move the window as if by its title bar. It is posted,
        // so this handler returns before the modal move loop begins.
        PostMessageW(m_hWndContainer, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(x, y));
    }
    return 0;
}

LRESULT CBkPanel::OnLButtonUp(UINT flags, int x, int y, BOOL bClick) {
    if (Inactive())
        return 0;
    BOOL handled = FALSE;
    const unsigned generation = m_nGeneration;
    for (size_t i = 0; i < m_children.size() && generation == m_nGeneration; ++i) {
        CBkWnd* child = m_children[i];
        if (!Eligible(child) || !child->HitTest(x, y))
            continue;
        if (child->OnLButtonUp(flags, x, y, bClick) == 0) {
            handled = TRUE;
            if (GetCaptureWnd() == child)
                SetCaptureWnd(nullptr);
            break;
        }
        // With "event-break" only the first child under the point is offered the release, even
        // when it declines.
        if (m_bEventBreak)
            break;
    }
    if (IsWindow(m_hWndContainer))
        SendMessageW(m_hWndContainer, WM_BK_CAPTION_DRAG, 0, 0);
    // Nobody under the pointer took the release, so the root gives it to the capture holder. A
    // button pressed and then left by the pointer thus still hears of the release, and the capture
    // ends.
    if (!handled && m_dwParentHandle == 0) {
        if (CBkWnd* holder = GetCaptureWnd()) {
            holder->OnLButtonUp(flags, x, y, bClick);
            SetCaptureWnd(nullptr);
        }
    }
    // Only with "click-done-sub" does a parent panel learn that a child took the release and stop
    // searching. Otherwise it gets 1 and goes on to the elements behind this one.
    return m_bClickDoneSub && handled ? 0 : 1;
}

LRESULT CBkPanel::OnLButtonDblClk(UINT flags, int x, int y) {
    if (Inactive())
        return 0;
    BOOL allBackground = TRUE;
    const unsigned generation = m_nGeneration;
    for (size_t i = 0; i < m_children.size() && generation == m_nGeneration; ++i) {
        CBkWnd* child = m_children[i];
        if (!Eligible(child) || !child->HitTest(x, y))
            continue;
        if (!child->IsBackground())
            allBackground = FALSE;
        if (child->OnLButtonDblClk(flags, x, y) == 0)
            break;
    }
    // Also true when no child was hit at all, so empty background acts like a title bar for double
    // clicks.
    if (allBackground && IsBackground()) {
        if (IsWindow(m_hWndContainer))
            PostMessageW(m_hWndContainer, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(x, y));
        return 0;
    }
    return 1;
}

LRESULT CBkPanel::OnRButtonDown(UINT flags, int x, int y) {
    // Done before the inactive check, so a right press ends a capture even when the panel then
    // ignores the press.
    SetCaptureWnd(nullptr);
    if (Inactive())
        return 0;
    const unsigned generation = m_nGeneration;
    for (size_t i = 0; i < m_children.size() && generation == m_nGeneration; ++i) {
        CBkWnd* child = m_children[i];
        if (!Eligible(child) || !child->HitTest(x, y))
            continue;
        if (m_bRememberClicked)
            m_pLastClicked = child;
        if (child->OnRButtonDown(flags, x, y) == 0)
            break;
    }
    return 1;
}

LRESULT CBkPanel::OnRButtonUp(UINT flags, int x, int y, BOOL bClick) {
    if (Inactive())
        return 0;
    const unsigned generation = m_nGeneration;
    for (size_t i = 0; i < m_children.size() && generation == m_nGeneration; ++i) {
        CBkWnd* child = m_children[i];
        // A right release that a child took is reported upwards as 0, which stops the parent's
        // loop too; the right press and the wheel return 1 in either case.
        if (Eligible(child) && child->HitTest(x, y) && child->OnRButtonUp(flags, x, y, bClick) == 0)
            return 0;
    }
    return 1;
}

LRESULT CBkPanel::OnMouseWheel(UINT keys, short delta, int x, int y) {
    if (Inactive())
        return 0;
    const unsigned generation = m_nGeneration;
    for (size_t i = 0; i < m_children.size() && generation == m_nGeneration; ++i) {
        CBkWnd* child = m_children[i];
        if (Eligible(child) && child->HitTest(x, y) && child->OnMouseWheel(keys, delta, x, y) == 0)
            break;
    }
    return 1;
}

LRESULT CBkPanel::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    // Set by the press handlers when m_bRememberClicked is on. The container test skips a child
    // that belongs to a different host window by now.
    CBkWnd* child = m_pLastClicked;
    if (child && child != this && child->GetContainer() == m_hWndContainer)
        return child->OnKeyDown(vk, repeat, flags);
    return 0;
}

void CBkPanel::SetCursor() {
    if (m_pHoverChild)
        m_pHoverChild->SetCursor();
    else
        CBkWnd::SetCursor();
}

// ---- Visibility, enablement, effects ----

void CBkPanel::OnShowWindow(BOOL bShown) {
    CBkWnd::OnShowWindow(bShown);
    // A hidden panel passes FALSE down even when its parent is shown, so children learn their
    // effective visibility.
    const BOOL shown = IsVisible() && bShown;
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->OnShowWindow(shown);
}

void CBkPanel::OnDisable(BOOL bDisabled) {
    const BOOL disabled = IsDisabled() && bDisabled;
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->OnDisable(disabled);
}

void CBkPanel::OnEffectActive(BOOL bActive) {
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->OnEffectActive(bActive);
}

// ---- Sorting ----

void CBkPanel::SortChildrenOf(CBkWnd* container, IBkPanelComparator* comparator) {
    if (CBkPanel* panel =
            container && container->IsContainer() ? dynamic_cast<CBkPanel*>(container) : nullptr)
        panel->SortChildren(comparator);
}

void CBkPanel::SortChildren(IBkPanelComparator* comparator) {
    SortChildren(0, GetChildCount() - 1, comparator);
}

// A bubble sort over an inclusive range clamped to the list. Compare receives the current indexes
// of two neighbours, not elements, and a true result swaps them. Sorting 3, 1, 2 upwards, the
// first pass gives 1, 3, 2 and then 1, 2, 3.
void CBkPanel::SortChildren(int first, int last, IBkPanelComparator* comparator) {
    if (m_children.empty() || !comparator)
        return;
    first = std::max(first, 0);
    last = std::min(last, GetChildCount() - 1);
    for (int end = last; end > first; --end) {
        for (int i = first; i < end; ++i) {
            if (comparator->Compare(i, i + 1))
                std::swap(m_children[i], m_children[i + 1]);
        }
    }
    ++m_nGeneration;
    RepositionChildren();
    InvalidateRect();
}

// ---- Painting ----

int CBkPanel::Paint(HDC* pdc) {
    if (!pdc || !*pdc)
        return 0;
    HDC target = *pdc;
    HDC draw = target;
    HDC scaledDC = nullptr;
    HBITMAP scaledBitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    const RECT rc = m_rcWindow;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (m_bNeedScale && w > 0 && h > 0) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        // A negative height makes the bitmap top-down, with row 0 at the top.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        scaledDC = CreateCompatibleDC(target);
        scaledBitmap =
            scaledDC ? CreateDIBSection(scaledDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        // If the bitmap cannot be made, draw stays the target and the panel is painted at normal
        // size.
        if (scaledBitmap) {
            oldBitmap = SelectObject(scaledDC, scaledBitmap);
            SetBkMode(scaledDC, TRANSPARENT);
            // The children draw at window coordinates; the bitmap holds the panel's own area.
            SetViewportOrgEx(scaledDC, -rc.left, -rc.top, nullptr);
            draw = scaledDC;
        }
    }
    auto freeScaled = [&] {
        // The old bitmap goes back first, because a bitmap still selected into a DC must not be
        // deleted.
        if (oldBitmap)
            SelectObject(scaledDC, oldBitmap);
        if (scaledBitmap)
            DeleteObject(scaledBitmap);
        if (scaledDC)
            DeleteDC(scaledDC);
    };
    if (!CBkWnd::Paint(&draw)) {
        freeScaled();
        return 0;
    }
    if (m_pEffectRenderer->HasEffects()) {
        freeScaled();
        return 1;
    }
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    // Back to front, so the first child ends up on top, matching the hit order. The index is
    // checked again since a child's Paint may shorten the list.
    for (size_t i = m_children.size(); i-- > 0;) {
        if (i >= m_children.size())
            continue;
        CBkWnd* child = m_children[i];
        if (!child->IsVisible())
            continue;
        // GetClipRgn returns 1 only when a clip region is set. Otherwise null is selected
        // afterwards, which removes any clip the child left behind for its siblings.
        const bool hadClip = GetClipRgn(draw, saved) == 1;
        child->Paint(&draw);
        SelectClipRgn(draw, hadClip ? saved : nullptr);
    }
    DeleteObject(saved);
    if (draw == scaledDC) {
        const int bw = static_cast<int>(m_fScaleX * static_cast<float>(w));
        const int bh = static_cast<int>(m_fScaleY * static_cast<float>(h));
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // The box is centred on the panel: a width of 200 at scale 0.5 gives 100 drawn 50 in from
        // the left, at 1.5 it gives 300 starting 50 further left. The source starts at rc.left,
        // rc.top because the viewport shift maps that point to the bitmap's first pixel.
        if (bw > 0 && bh > 0)
            AlphaBlend(target, rc.left + (w - bw) / 2, rc.top + (h - bh) / 2, bw, bh, scaledDC, rc.left,
                       rc.top, w, h, blend);
    }
    freeScaled();
    return 1;
}

// ---- Drops ----

HRESULT CBkPanel::OnDragEnter(IDataObject* data, int x, int y, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    if (!IsVisible() || !HitTest(x, y))
        return S_FALSE;
    HRESULT hr = S_FALSE;
    if (m_nDrag) {
        *effect = DROPEFFECT_MOVE;
        hr = S_OK;
    }
    // Children come after the panel's own answer and may overwrite the effect. The return value
    // still reflects only the panel's m_nDrag.
    for (size_t i = 0; i < m_children.size(); ++i)
        if (Eligible(m_children[i]))
            m_children[i]->OnDragEnter(data, x, y, effect);
    return hr;
}

HRESULT CBkPanel::OnDragOver(int x, int y, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    if (IsVisible() && HitTest(x, y) && m_nDrag)
        *effect = DROPEFFECT_MOVE;
    // Children hear of the move even when the point is outside the panel; a nested panel tests the
    // point itself.
    for (size_t i = 0; i < m_children.size(); ++i)
        if (Eligible(m_children[i]))
            m_children[i]->OnDragOver(x, y, effect);
    return CBkWnd::OnDragOver(x, y, effect);
}

HRESULT CBkPanel::OnDrop(IDataObject* data, int x, int y, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    if (!IsVisible() || IsDisabled())
        return S_FALSE;
    // Unlike enter and over, a drop goes only to children under the point, and the first S_OK ends
    // it. If none accepts, the panel handles the drop itself.
    for (size_t i = 0; i < m_children.size(); ++i) {
        CBkWnd* child = m_children[i];
        if (Eligible(child) && child->HitTest(x, y) && child->OnDrop(data, x, y, effect) == S_OK)
            return S_OK;
    }
    return CBkWnd::OnDrop(data, x, y, effect);
}

HRESULT CBkPanel::OnDragLeave() {
    // A drag that leaves ends the hover state just as the mouse leaving does.
    OnMouseLeave();
    return S_OK;
}
