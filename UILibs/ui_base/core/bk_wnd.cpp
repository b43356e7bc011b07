/*
 * Implements the basic skin element: a rectangle with style, state and id drawn inside a host
 * window. Load reads the attributes, then width and height, then runs the creation steps.
 * UpdatePosition leaves placement to a container parent, and OnWindowPosChanged works out the
 * final rectangle. The parent is known by a handle looked up in the registry, and the host is
 * reached through WM_NOTIFY records for repainting and capture. Changes mark the element dirty and
 * request a repaint, which Paint carries out, through a cached bitmap if the style asks for one.
 * OnDestroy undoes the links to parents, tab order and tool tip.
 */
#include "UILibs/ui_base/core/bk_wnd.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "UILibs/ui_base/bkres/bk_draw.h"
#include "UILibs/ui_base/core/bk_taborder.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "common/d_trace.h"
#include "platform/base/utf.h"
#include "platform/base/wide_string.h"
#include "platform/ui/commctrl.h"

namespace {

// Element timers use ids above 2^32, so they never meet the small ids of a window's own timers.
constexpr UINT_PTR kElementTimerBase = static_cast<UINT_PTR>(0x4B57) << 32;
constexpr int kMaxRound = 1024;

void ElementTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    // The id minus the base is the element's handle, so handle 7 uses base + 7. Looking it up
    // instead of keeping a pointer means a timer that outlives its element finds nothing and
    // removes itself.
    CBkWnd* element = BkWndRegistry::GetWindow(static_cast<DWORD>(id - kElementTimerBase));
    if (element)
        element->OnElementTimer();
    else
        KillTimer(hwnd, id);
}

int ClampCoord(int v, int limit) {
    return std::clamp(v, -limit, limit);
}

}  // namespace

void BkTraceLayout(const char* what, const std::string& detail) {
    CDTrace& trace = CDTrace::GetDefault();
    if (trace.IsTagEnabled(u"Info"))
        trace.BeginLine(__FILE__, __LINE__, __func__).WriteLine(u"layout: %S %S", what, detail.c_str());
}

// Gives the index of the word equal to value, letter case included, or -1. With the words "left"
// and "center", "center" gives 1 and "Center" gives -1.
int BkExactChoice(const std::string& value, std::initializer_list<const char*> words) {
    int i = 0;
    for (const char* w : words) {
        if (value == w)
            return i;
        ++i;
    }
    return -1;
}

// Reads an optional sign and the digits after it, stopping at the first other character: "12px"
// gives 12, "-7" gives -7, and text without leading digits gives 0.
int BkLayoutNumber(const char* name, const std::string& value) {
    const char* s = value.c_str();
    bool negative = false;
    if (*s == '-' || *s == '+')
        negative = *s++ == '-';
    int64_t v = 0;
    // Capping at 2^40 on each digit keeps v * 10 within 64 bits however long the text is, while
    // the value stays large enough to be caught by the range check below.
    for (; *s >= '0' && *s <= '9'; ++s)
        v = std::min<int64_t>(v * 10 + (*s - '0'), int64_t{1} << 40);
    if (negative)
        v = -v;
    if (v > kBkMaxCoord || v < -kBkMaxCoord) {
        BkTraceLayout(name, value);
        v = std::clamp<int64_t>(v, -kBkMaxCoord, kBkMaxCoord);
    }
    return static_cast<int>(v);
}

// ---- Construction ----

CBkWnd::CBkWnd() : m_dwHandle(BkWndRegistry::Register(this)), m_pEffectRenderer(new CBkEffectRenderer) {}

// The copy registers under a handle of its own and starts with an empty effect renderer. Parent,
// host, notification target, drop target and tab order are the same ones as the source's. The
// cached bitmap is not in the list, as each destructor releases its own.
CBkWnd::CBkWnd(const CBkWnd& o)
    : CBkObject(o),
      m_dwHandle(BkWndRegistry::Register(this)),
      m_dwParentHandle(o.m_dwParentHandle),
      m_hWndContainer(o.m_hWndContainer),
      m_hWndRealParent(o.m_hWndRealParent),
      m_nCmdID(o.m_nCmdID),
      m_dlgpos(o.m_dlgpos),
      m_style(o.m_style),
      m_dwState(o.m_dwState),
      m_pNotify(o.m_pNotify),
      m_dwUserData(o.m_dwUserData),
      m_bFocused(o.m_bFocused),
      m_nSpace(o.m_nSpace),
      m_nAcceptParent(o.m_nAcceptParent),
      m_nHoverParent(o.m_nHoverParent),
      m_nTabOrder(o.m_nTabOrder),
      m_nFocus(o.m_nFocus),
      m_nAccept(o.m_nAccept),
      m_pTabOrder(o.m_pTabOrder),
      m_hToolTip(o.m_hToolTip),
      m_strToolTip(o.m_strToolTip),
      m_nBkOffsetY(o.m_nBkOffsetY),
      m_nBkHeight(o.m_nBkHeight),
      m_bEffectActive(o.m_bEffectActive),
      m_pEffectRenderer(new CBkEffectRenderer),
      m_nDrag(o.m_nDrag),
      m_pDropTarget(o.m_pDropTarget),
      m_nDragInner(o.m_nDragInner) {}

CBkWnd::~CBkWnd() {
    // The timer id is built from the handle, so the timer is stopped while the element is still
    // registered. OnDestroy does this too; here it covers elements deleted without that call.
    StopElementTimer();
    BkWndRegistry::Unregister(m_dwHandle);
    BkMemoryDC::Release(&m_memDC);
}

// ---- Loading ----

BOOL CBkWnd::Load(TiXmlElement* node) {
    if (!node)
        return 0;
    CBkObject::Load(node);
    // Runs after the attributes, so a width or height overrides the item count that "pos" has set.
    // The creation steps come last because they need the finished attributes.
    ApplyWidthHeight(node);
    CreateInContainer(m_hWndContainer);
    return 1;
}

// An item count of 1 means the items hold a size instead of edges: width in the Left item, height
// in the Top item. "full" sets the minus flag, which GetDesiredSize reads as keeping the offered
// extent. So width="120" height="full" gives 120 by whatever height is offered.
void CBkWnd::ApplyWidthHeight(TiXmlElement* node) {
    struct Side {
        const char* name;
        int item;
        LONG RECT::*edge;
    } sides[] = {{"width", BkPositionDesc::Left, &RECT::right},
                 {"height", BkPositionDesc::Top, &RECT::bottom}};
    for (const Side& side : sides) {
        const char* value = node->Attribute(side.name);
        if (!value)
            continue;
        if (std::strcmp(value, "full") == 0) {
            m_dlgpos.nCount = 1;
            m_dlgpos.item[side.item].bMinus = 1;
            continue;
        }
        const int v = BkLayoutNumber(side.name, value);
        // Zero and negative sizes are ignored and leave the description as it was.
        if (v > 0) {
            m_dlgpos.nCount = 1;
            m_dlgpos.item[side.item].value = v;
            // The edge is set as if the rectangle began at 0, so the element has this extent even
            // before its first placement.
            m_rcWindow.*side.edge = v;
        }
    }
}

int CBkWnd::ParsePosition(const std::string& value, BOOL bLoading) {
    // An empty value keeps the earlier position.
    if (value.empty())
        return 1;
    std::string text;
    for (char c : value)
        if (c != ' ' && c != '\t')
            text += c;
    size_t at = 0;
    int count = 0;
    // At most four parts are read and further ones ignored. "10, |-20, -5, 40" gives 10 from the
    // near edge, 20 before the centre, 5 from the far edge and 40 from the near edge. An empty
    // part, as after a trailing comma, counts as 0.
    while (count < 4) {
        const size_t comma = text.find(',', at);
        std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        BkPositionItem& item = m_dlgpos.item[count];
        // Both flags are reset because the position may be set again later, and flags from the
        // earlier text must not survive.
        item.bCenter = item.bMinus = 0;
        size_t i = 0;
        if (i < part.size() && part[i] == '|')
            item.bCenter = 1, ++i;
        if (i < part.size() && part[i] == '-')
            item.bMinus = 1, ++i;
        item.value = BkLayoutNumber("pos", part.substr(i));
        ++count;
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    m_dlgpos.nCount = count;
    // While loading only the description is stored; a change at run time places the element at
    // once.
    if (!bLoading)
        UpdatePosition();
    return 1;
}

HRESULT CBkWnd::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    // Converted up front for the numeric attributes; text that is not a number becomes 0, which
    // switches the on/off ones off.
    const int number = StrToIntA(value.c_str());
    if (name == "class") {
        // Replaces the whole style, so a colour, font or rounding set before "class" is lost,
        // while one set after it refines the new style.
        m_style = BkStyle::GetStyle(value);
        return 0;
    }
    if (name == "pos")
        return ParsePosition(value, bLoading);
    if (name == "id")
        m_nCmdID = number;
    else if (name == "crbg")
        m_style.m_crBg = BkParseColor(value.c_str());
    else if (name == "crtext")
        m_style.m_crText = BkParseColor(value.c_str());
    else if (name == "font")
        m_style.m_ftText = BkFontPool::GetFont(static_cast<WORD>(BkHexToUInt(value.c_str(), 1 << 30)));
    else if (name == "visible")
        SetVisible(number, TRUE);
    else if (name == "background")
        m_style.m_bBackground = number;
    else if (name == "drag")
        m_nDrag = number;
    else if (name == "accept_parent")
        m_nAcceptParent = number;
    else if (name == "hover_parent")
        m_nHoverParent = number;
    else if (name == "taborder")
        m_nTabOrder = number;
    else if (name == "accept")
        m_nAccept = number;
    else if (name == "focus")
        m_nFocus = number;
    else if (name == "space")
        m_nSpace = number;
    else if (name == "tooltip")
        m_strToolTip = vireola::Utf8ToUtf16(value);
    else if (name == "round") {
        // Out-of-range values are corrected and traced: 5000 becomes 1024 and -3 becomes 0.
        m_style.m_nRound = std::clamp(number, 0, kMaxRound);
        if (m_style.m_nRound != number)
            BkTraceLayout("round", value);
    } else if (name == "ownDC")
        m_style.m_bOwnDC = number;
    else if (name == "drag_inner")
        m_nDragInner = number;
    else
        return E_FAIL;
    return 1;
}

// ---- State ----

void CBkWnd::RedrawOnStateChange() {
    if (NeedRedrawOnStateChange())
        InvalidateRect();
}

// Saves a repaint when hover or push would look no different. It is needed if the skin draws by
// state, or if the style has a hover text colour, hover font or hover background.
BOOL CBkWnd::NeedRedrawOnStateChange() {
    if (!m_style.m_strSkinName.empty()) {
        CBkSkinBase* skin = BkSkinPool::GetSkin(m_style.m_strSkinName);
        if (skin && !skin->IgnoreState())
            return TRUE;
    }
    return m_style.m_crHoverText != CLR_INVALID || m_style.m_ftHover != nullptr ||
           m_style.m_crBgHover != CLR_INVALID;
}

void CBkWnd::SetCheckState(BOOL bChecked, BOOL bRedraw) {
    // ModifyState takes the bits to add first and the bits to remove second.
    ModifyState(bChecked ? DWORD{BkWndState_Check} : 0u, bChecked ? 0u : DWORD{BkWndState_Check});
    if (bRedraw)
        InvalidateRect();
}

void CBkWnd::SetCheck(BOOL bChecked) {
    SetCheckState(bChecked, TRUE);
}

LRESULT CBkWnd::OnMouseHover() {
    // With hover_parent set, the element neither sets nor clears its own hover bit here.
    if (!m_nHoverParent) {
        ModifyState(BkWndState_Hover, 0);
        RedrawOnStateChange();
    }
    return 0;
}

LRESULT CBkWnd::OnMouseLeave() {
    if (!m_nHoverParent) {
        ModifyState(0, BkWndState_Hover);
        RedrawOnStateChange();
    }
    return 0;
}

LRESULT CBkWnd::OnLButtonDown(UINT, int, int) {
    ModifyState(BkWndState_PushDown, 0);
    RedrawOnStateChange();
    SetFocus();
    return 0;
}

LRESULT CBkWnd::OnLButtonUp(UINT, int, int, BOOL) {
    ModifyState(0, BkWndState_PushDown);
    RedrawOnStateChange();
    return 0;
}

LRESULT CBkWnd::OnKeyDown(UINT, UINT, UINT) {
    Notify(WM_KEYDOWN);
    return 0;
}

LRESULT CBkWnd::OnKeyUp(UINT, UINT, UINT) {
    Notify(WM_KEYUP);
    return 0;
}

BOOL CBkWnd::IsVisibleEx(BOOL bCheckParents) {
    if (m_dwState & BkWndState_Invisible)
        return FALSE;
    if (bCheckParents) {
        // Each ancestor is asked for its own flag only, as this loop already does the climbing.
        for (CBkWnd* p = GetParentWnd(); p; p = p->GetParentWnd())
            if (!p->IsVisibleEx(FALSE))
                return FALSE;
    }
    return TRUE;
}

BOOL CBkWnd::IsDisabled() {
    for (CBkWnd* p = this; p; p = p->GetParentWnd())
        if (p->m_dwState & BkWndState_Disable)
            return TRUE;
    return FALSE;
}

void CBkWnd::SetDisabled(BOOL bDisabled) {
    // Hover goes as well, so the element does not come back highlighted when it is enabled again.
    if (bDisabled)
        ModifyState(BkWndState_Disable, BkWndState_Hover);
    else
        ModifyState(0, BkWndState_Disable);
    // Passes the effective state, not bDisabled: enabling an element under a disabled parent still
    // reports TRUE.
    OnDisable(IsDisabled());
    InvalidateRect();
}

void CBkWnd::SetVisible(BOOL bVisible, BOOL bRedraw) {
    ModifyState(bVisible ? 0u : DWORD{BkWndState_Invisible}, bVisible ? DWORD{BkWndState_Invisible} : 0u);
    // The flag is changed first because OnShowWindow reads it again to decide about the tool tip.
    OnShowWindow(IsVisible());
    if (bRedraw)
        InvalidateRect();
}

void CBkWnd::OnShowWindow(BOOL) {
    if (IsVisibleEx(TRUE))
        UpdateToolTip();
    else
        RemoveToolTip();
    // The parent asks for the repaint because a hidden element's own request is dropped by the
    // visibility test in NotifyInvalidateRect, and its old picture would stay on screen.
    if (CBkWnd* parent = GetParentWnd())
        parent->NotifyInvalidateRect(&m_rcWindow);
}

BOOL CBkWnd::SetClass(LPCSTR style) {
    m_style = BkStyle::GetStyle(style ? style : "");
    InvalidateRect();
    // A native window paints itself and would not follow the element's repaint, so it is redrawn
    // at once with its frame and children.
    if (HWND real = GetRealHwnd())
        RedrawWindow(
            real, nullptr, nullptr,
            RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_INTERNALPAINT | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return TRUE;
}

void CBkWnd::SetEffectActive(BOOL active) {
    m_bEffectActive = active;
    OnEffectActive(active != 0);
}

void CBkWnd::AddEffect(IBkEffectObject* effect) {
    m_pEffectRenderer->Add(effect);
    // Lets derived elements react: CBkRealCtrl hides its native window here so that it does not
    // cover the animation.
    OnEffectActive(TRUE);
}

void CBkWnd::RemoveEffect(IBkEffectObject* effect) {
    m_pEffectRenderer->Remove(effect, FALSE);
    OnEffectActive(FALSE);
}

void CBkWnd::SetBkOffsetY(int offset) {
    m_nBkOffsetY = offset;
    InvalidateRect();
}

void CBkWnd::SetBkHeight(int height) {
    m_nBkHeight = height;
    InvalidateRect();
}

// ---- Parent, geometry, placement ----

CBkWnd* CBkWnd::GetParentWnd() const {
    // A handle is kept instead of a pointer, so a parent no longer registered is reported as null.
    // Callers have to allow for that.
    return BkWndRegistry::GetWindow(m_dwParentHandle);
}

IBkWnd* CBkWnd::GetParent() {
    return GetParentWnd();
}

void CBkWnd::GetPositionDesc(BkPositionDesc* desc) {
    if (desc)
        *desc = m_dlgpos;
}

void CBkWnd::SetPositionDesc(const BkPositionDesc* desc, BOOL bRedraw) {
    if (!desc)
        return;
    // Repainted before and after the move: first the area being left, then the one being taken.
    if (bRedraw)
        InvalidateRect();
    m_dlgpos = *desc;
    // The description comes from the caller, so the count is held to the four items that exist and
    // the values to the coordinate range.
    m_dlgpos.nCount = std::clamp(m_dlgpos.nCount, 0, 4);
    for (BkPositionItem& item : m_dlgpos.item)
        item.value = ClampCoord(item.value, kBkMaxCoord);
    UpdatePosition();
    if (bRedraw)
        InvalidateRect();
}

void CBkWnd::UpdatePosition() {
    CBkWnd* parent = GetParentWnd();
    if (parent && parent->IsContainer()) {
        parent->RepositionChild(this);
        return;
    }
    // Without a container parent the four values are taken as plain edges; the centre and minus
    // flags are not applied.
    m_rcWindow =
        RECT{m_dlgpos.item[0].value, m_dlgpos.item[1].value, m_dlgpos.item[2].value, m_dlgpos.item[3].value};
}

void CBkWnd::GetRect(RECT* rc) {
    if (rc)
        *rc = m_rcWindow;
}

void CBkWnd::SetRect(const RECT* rc) {
    if (rc)
        m_rcWindow = *rc;
}

BOOL CBkWnd::HitTest(int x, int y) {
    // The right and bottom edges do not belong to the element. Of two neighbours spanning 0 to 50
    // and 50 to 100, x = 50 hits only the second.
    return x >= m_rcWindow.left && x < m_rcWindow.right && y >= m_rcWindow.top && y < m_rcWindow.bottom;
}

// On entry size is the space offered, on return the size wanted. With an item count other than 1
// or 4 the offered size is kept.
int CBkWnd::GetDesiredSize(SIZE* size) {
    if (!size)
        return 1;
    const int cx = size->cx, cy = size->cy;
    // Turns an item into a coordinate along length. For a length of 200 and a value of 30: plain
    // gives 30, minus 170, centre 130, centre with minus 70.
    auto along = [](const BkPositionItem& item, int length) {
        if (item.bCenter)
            return length / 2 + (item.bMinus ? -item.value : item.value);
        return item.bMinus ? length - item.value : item.value;
    };
    const BkPositionItem* it = m_dlgpos.item;
    if (m_dlgpos.nCount == 4) {
        // Position "10,5,-10,25" in 200 by 100 gives left 10, right 190, top 5 and bottom 25, so
        // the size is 180 by 20.
        const int left = along(it[0], cx), right = along(it[2], cx);
        const int top = along(it[1], cy), bottom = along(it[3], cy);
        size->cx = right - left;
        size->cy = bottom - top;
    } else if (m_dlgpos.nCount == 1) {
        if (!it[0].bMinus)
            size->cx = it[0].value;
        if (!it[1].bMinus)
            size->cy = it[1].value;
    }
    return 1;
}

LRESULT CBkWnd::OnWindowPosChanged(const WINDOWPOS* wp) {
    if (!wp)
        return 0;
    // Bounded, so a hostile layout cannot make the sums below overflow.
    const int x = ClampCoord(wp->x, 4 * kBkMaxCoord), y = ClampCoord(wp->y, 4 * kBkMaxCoord);
    SIZE size{ClampCoord(wp->cx, 4 * kBkMaxCoord), ClampCoord(wp->cy, 4 * kBkMaxCoord)};
    const int w = m_rcWindow.right - m_rcWindow.left, h = m_rcWindow.bottom - m_rcWindow.top;
    // Moved with the old size first, so the element is already at its new place while
    // GetDesiredSize runs.
    m_rcWindow = RECT{x, y, x + w, y + h};
    GetDesiredSize(&size);
    m_rcWindow = RECT{x, y, x + size.cx, y + size.cy};
    UpdateToolTip();
    // Makes Paint prepare the cached bitmap anew, since it is bound to the old rectangle.
    m_bRectChanged = TRUE;
    m_bDirty = TRUE;
    return 0;
}

int CBkWnd::ExplicitWidth() const {
    // A size fixed in the description counts even before placement; otherwise the current
    // rectangle decides.
    if (m_dlgpos.nCount == 1 && !m_dlgpos.item[0].bMinus)
        return m_dlgpos.item[0].value;
    return m_rcWindow.right - m_rcWindow.left;
}

int CBkWnd::ExplicitHeight() const {
    if (m_dlgpos.nCount == 1 && !m_dlgpos.item[1].bMinus)
        return m_dlgpos.item[1].value;
    return m_rcWindow.bottom - m_rcWindow.top;
}

void CBkWnd::GetIdPath(std::u16string* path) {
    if (!path)
        return;
    path->clear();
    // The parent writes its path first and this id is appended, so the outermost id leads: 1
    // holding 20 holding 300 gives "1,20,300". An element without a parent ends the recursion.
    if (CBkWnd* parent = GetParentWnd()) {
        parent->GetIdPath(path);
        *path += u',';
    }
    *path += vireola::Utf8ToUtf16(std::to_string(m_nCmdID));
}

// ---- Lifecycle ----

BOOL CBkWnd::CreateInContainer(HWND) {
    // The stored handles go through the virtual setters, which CBkPanel overrides, so derived
    // elements can act on them. The argument of this method is not used.
    SetContainer(m_hWndContainer);
    SetRealWndParent(m_hWndRealParent);
    // Comes after the attributes are read, because Add looks at the taborder and accept values to
    // decide on listing the element.
    if (m_pTabOrder)
        m_pTabOrder->Add(this);
    return OnCreate(nullptr);
}

BOOL CBkWnd::OnDestroy() {
    // Goes up through the parents first, so that a panel above drops its pointers to this element
    // before the element goes away.
    OnChildDestroy(this);
    ReleaseCaptureOf(this);
    StopElementTimer();
    // Out of navigation for good: the window may delete its tab order before it deletes this element.
    if (m_pTabOrder)
        m_pTabOrder->Remove(this);
    // Cleared so that a later SetFocus or DrawFocus on this element does not reach a tab order
    // that may be gone.
    m_pTabOrder = nullptr;
    if (m_hToolTip && IsWindow(m_hToolTip) && m_hWndContainer)
        RemoveToolTip();
    return TRUE;
}

void CBkWnd::OnChildDestroy(CBkWnd* child) {
    CBkWnd* parent = GetParentWnd();
    // Passes on the original child and not this element, so containers further up can also forget
    // it.
    if (parent && parent->IsContainer())
        parent->OnChildDestroy(child);
}

void CBkWnd::ReleaseCaptureOf(CBkWnd* element) {
    CBkWnd* parent = GetParentWnd();
    if (parent && parent->IsContainer())
        parent->ReleaseCaptureOf(element);
}

void CBkWnd::DestroyLater(HWND target) {
    // Only handles go into the request, so no element pointer has to stay valid until it is
    // carried out.
    BkWndRegistry::PostDestroy(target ? target : m_hWndContainer, m_dwParentHandle, m_dwHandle);
}

CBkWnd* CBkWnd::SetFocusItem(CBkWnd* item) {
    CBkWnd* parent = GetParentWnd();
    // Climbs until an ancestor overrides this or the top is reached, where the item comes back
    // unchanged.
    return parent ? parent->SetFocusItem(item) : item;
}

// ---- Focus (keyboard navigation is the tab order's) ----

void CBkWnd::SetFocus() {
    m_bFocused = TRUE;
    // The keyboard focus goes to the native control if the element has one, else to the host
    // window.
    HWND target = GetRealHwnd() ? GetRealHwnd() : m_hWndContainer;
    if (target && IsWindow(target))
        ::SetFocus(target);
    // Moves the check mark of the default element. The old default is unchecked before
    // SetDefaultAccept picks the new one: this element if it accepts Enter, else the first in the
    // accept list.
    if (m_pTabOrder) {
        if (IBkWnd* old = m_pTabOrder->GetDefaultAccept(); old && old->GetAccept()) {
            if (CBkWnd* o = dynamic_cast<CBkWnd*>(old))
                o->SetCheckState(FALSE, TRUE);
        }
        if (IBkWnd* now = m_pTabOrder->SetDefaultAccept(this); now && now->GetAccept()) {
            if (CBkWnd* n = dynamic_cast<CBkWnd*>(now))
                n->SetCheckState(TRUE, TRUE);
        }
    }
    // An ancestor that answers with another element has placed the focus there, so the flag set
    // above is taken back.
    if (SetFocusItem(this) != this)
        m_bFocused = FALSE;
    InvalidateRect();
}

void CBkWnd::KillFocus() {
    if (!m_bFocused)
        return;
    m_bFocused = FALSE;
    InvalidateRect();
}

// ---- Notifications ----

BOOL CBkWnd::Notify(UINT code, LONG_PTR param1, LONG_PTR param2, LONG_PTR data1, LONG_PTR data2) {
    // The event lives on the stack, so a receiver must not keep its address after OnNotify
    // returns.
    BkNotifyEvent event{code, param1, param2, this, data1, data2, 0};
    return NotifyEvent(&event);
}

BOOL CBkWnd::NotifyEvent(BkNotifyEvent* event) {
    return m_pNotify ? m_pNotify->OnNotify(event) : FALSE;
}

// ---- Drops ----

IDropTarget* CBkWnd::GetDropTarget() {
    // The drop target is held under a different interface; the cast gives null when the object
    // does not also implement IDropTarget.
    return dynamic_cast<IDropTarget*>(m_pDropTarget);
}

HRESULT CBkWnd::OnDragEnter(IDataObject*, int x, int y, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    if (!m_nDrag || !HitTest(x, y))
        return S_FALSE;
    *effect = DROPEFFECT_MOVE;
    return S_OK;
}

HRESULT CBkWnd::OnDragOver(int x, int y, DWORD* effect) {
    if (!effect || !m_nDrag || !HitTest(x, y))
        return E_INVALIDARG;
    *effect = DROPEFFECT_MOVE;
    // The receiver gets the proposed effect in the shared drag info and may change it; the changed
    // value is what the caller gets back.
    if (m_pNotify && m_pDropTarget) {
        BkDragInfo* info = m_pDropTarget->GetDragInfo();
        info->dwEffect = *effect;
        Notify(info->dwFlag == 0 ? 0x20000102 : 0x20000103, x, y, reinterpret_cast<LONG_PTR>(info));
        *effect = info->dwEffect;
    }
    return S_OK;
}

HRESULT CBkWnd::OnDrop(IDataObject*, int x, int y, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    if (!m_nDrag || !HitTest(x, y))
        return S_FALSE;
    if (m_pNotify && m_pDropTarget) {
        BkDragInfo* info = m_pDropTarget->GetDragInfo();
        Notify(info->dwFlag == 0 ? 0x20000100 : 0x20000101, x, y, reinterpret_cast<LONG_PTR>(info));
    }
    return S_OK;
}

// ---- Host-window protocol ----

void CBkWnd::NotifyInvalidateRect(const RECT* rc) {
    if (!rc || !IsVisibleEx(TRUE) || !m_hWndContainer || !IsWindow(m_hWndContainer))
        return;
    // The record can live on the stack because SendMessageW returns only after the host has
    // handled it. An element has no window, so the sender field is null and m_dwHandle identifies
    // it.
    BKNMREPAINTRECT record{{nullptr, static_cast<UINT_PTR>(m_nCmdID), BKN_REPAINT_RECT}, m_dwHandle, *rc};
    SendMessageW(m_hWndContainer, WM_NOTIFY, static_cast<WPARAM>(m_nCmdID),
                 reinterpret_cast<LPARAM>(&record));
}

void CBkWnd::InvalidateRect() {
    // Set even if the request below is dropped, so a hidden element with a cached bitmap is drawn
    // afresh when it is next painted.
    m_bDirty = TRUE;
    NotifyInvalidateRect(&m_rcWindow);
}

CBkWnd* CBkWnd::GetCaptureWnd() {
    if (!m_hWndContainer || !IsWindow(m_hWndContainer))
        return nullptr;
    // The host fills in pElement before SendMessageW returns; if it does not answer, the result
    // stays null.
    BKNMCAPTURE record{
        {nullptr, static_cast<UINT_PTR>(m_nCmdID), BKN_CAPTURE}, m_dwHandle, BKN_CAPTURE_GET, nullptr};
    SendMessageW(m_hWndContainer, WM_NOTIFY, static_cast<WPARAM>(m_nCmdID),
                 reinterpret_cast<LPARAM>(&record));
    return record.pElement;
}

void CBkWnd::SetCaptureWnd(CBkWnd* holder) {
    if (!m_hWndContainer || !IsWindow(m_hWndContainer))
        return;
    BKNMCAPTURE record{
        {nullptr, static_cast<UINT_PTR>(m_nCmdID), BKN_CAPTURE}, m_dwHandle, BKN_CAPTURE_SET, holder};
    SendMessageW(m_hWndContainer, WM_NOTIFY, static_cast<WPARAM>(m_nCmdID),
                 reinterpret_cast<LPARAM>(&record));
}

// ---- Timer ----

BOOL CBkWnd::StartElementTimer(UINT elapse) {
    if (!m_hWndContainer || !IsWindow(m_hWndContainer))
        return FALSE;
    // After a move to another host the old window's timer is stopped first, or two would fire for
    // one element. On the same host SetTimer replaces the running one, as the id is equal.
    if (m_hTimerWnd && m_hTimerWnd != m_hWndContainer)
        StopElementTimer();
    if (!SetTimer(m_hWndContainer, kElementTimerBase + m_dwHandle, elapse, ElementTimerProc))
        return FALSE;
    m_hTimerWnd = m_hWndContainer;
    return TRUE;
}

void CBkWnd::StopElementTimer() {
    // A destroyed window has already taken its timers with it.
    if (m_hTimerWnd && IsWindow(m_hTimerWnd))
        KillTimer(m_hTimerWnd, kElementTimerBase + m_dwHandle);
    m_hTimerWnd = nullptr;
}

// ---- Tool tips ----

namespace {

// The tip control tells tools apart by host window and id, here the element's address. Adding,
// moving, changing and deleting must use the same pair to reach the same tool.
TOOLINFOW ToolOf(HWND host, CBkWnd* element) {
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = host;
    ti.uId = reinterpret_cast<UINT_PTR>(element);
    return ti;
}

// When the tool exists, the control overwrites ti with its own data, so a caller that wants only
// the identifying fields has to build them again.
bool HasTool(HWND toolTip, TOOLINFOW& ti) {
    return SendMessageW(toolTip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
}

}  // namespace

void CBkWnd::UpdateToolTip() {
    // Under a hidden parent too: the pointer over what shows in its place must not bring up its tip.
    if (!m_hToolTip || m_strToolTip.empty() || !IsWindow(m_hToolTip) || !IsVisibleEx(TRUE))
        return;
    TOOLINFOW ti = ToolOf(m_hWndContainer, this);
    // A tool that is already registered only needs its new rectangle.
    if (HasTool(m_hToolTip, ti)) {
        ti.rect = m_rcWindow;
        SendMessageW(m_hToolTip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
        return;
    }
    if (!CanShowToolTip(this))
        return;
    SendMessageW(m_hToolTip, WM_SETFONT, reinterpret_cast<WPARAM>(BkFontPool::GetFont(0)), TRUE);
    ti = ToolOf(m_hWndContainer, this);
    ti.rect = m_rcWindow;
    ti.lpszText = m_strToolTip.data();
    SendMessageW(m_hToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CBkWnd::UpdateToolRect(RECT rc) {
    // The check receives the address of the local copy, so it can adjust the rectangle without
    // touching the caller's.
    if (!m_hToolTip || !IsWindow(m_hToolTip) || !CanUpdateToolRect(this, &rc))
        return;
    TOOLINFOW ti = ToolOf(m_hWndContainer, this);
    ti.rect = rc;
    SendMessageW(m_hToolTip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CBkWnd::SetToolTipText(LPCWSTR text) {
    if (!m_hToolTip || !IsWindow(m_hToolTip))
        return;
    // Stored before the lookup because UpdateToolTip registers a missing tool with this text, and
    // registers nothing while it is empty.
    m_strToolTip = text ? text : u"";
    TOOLINFOW ti = ToolOf(m_hWndContainer, this);
    if (!HasTool(m_hToolTip, ti)) {
        UpdateToolTip();
        return;
    }
    ti = ToolOf(m_hWndContainer, this);
    if (HasToolTip(this)) {
        ti.lpszText = m_strToolTip.data();
        SendMessageW(m_hToolTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    } else {
        SendMessageW(m_hToolTip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

void CBkWnd::RemoveToolTip() {
    if (!m_hToolTip || !IsWindow(m_hToolTip) || !m_hWndContainer)
        return;
    // Only the registration goes; m_strToolTip is kept, so UpdateToolTip can add the tool again
    // when the element is shown.
    TOOLINFOW ti = ToolOf(m_hWndContainer, this);
    SendMessageW(m_hToolTip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

// ---- Painting ----

void CBkWnd::SetCursor() {
    ::SetCursor(LoadCursorW(nullptr, m_style.m_lpCursorName));
}

COLORREF CBkWnd::BackgroundColor() const {
    if ((m_dwState & BkWndState_Hover) && m_style.m_crBgHover != CLR_INVALID)
        return m_style.m_crBgHover;
    return m_style.m_crBg;
}

void CBkWnd::DrawBackground(HDC* dc) {
    const RECT& rc = m_rcWindow;
    // A named skin excludes the background colour, even when the pool does not find the skin.
    if (!m_style.m_strSkinName.empty()) {
        if (CBkSkinBase* skin = BkSkinPool::GetSkin(m_style.m_strSkinName)) {
            // Offset and height let the element show a section of a larger picture. With top 100,
            // offset 30 and height 200 the skin is drawn from 70 to 300, and the clip set in Paint
            // cuts it to the element.
            const int h = m_nBkHeight ? m_nBkHeight : rc.bottom - rc.top;
            skin->Draw(*dc, rc.left, rc.top - m_nBkOffsetY, rc.right, rc.top + h, m_dwState);
        }
        return;
    }
    const COLORREF color = BackgroundColor();
    if (color == CLR_INVALID)
        return;
    Gdiplus::Graphics g(*dc);
    // Clamped before the cast, since 256 would wrap to 0 as a BYTE and make the fill fully
    // transparent.
    BkFillColorAlpha(g, color, static_cast<BYTE>(std::clamp(m_style.m_nAlpha, 0, 255)), rc);
}

void CBkWnd::DrawFocus(HDC* dc) {
    if (m_nTabOrder <= 0 || !m_bFocused || !m_nFocus || !m_pTabOrder || m_pTabOrder->GetCurrent() != this)
        return;
    // The style's checked background colour, when set, takes the place of the window's focus
    // colour.
    const COLORREF color =
        m_style.m_crBgCheck != CLR_INVALID ? m_style.m_crBgCheck : m_pTabOrder->GetFocusColor();
    Gdiplus::Graphics g(*dc);
    Gdiplus::Pen pen(Gdiplus::Color(BkColorRefToArgb(color)), 1.0f);
    pen.SetDashStyle(Gdiplus::DashStyleDot);
    const RECT& rc = m_rcWindow;
    // Leaves one pixel free on each side: for 0 to 100 the pen starts at 1 with length 97 and ends
    // at 98, while the last pixel is 99.
    g.DrawRectangle(&pen, static_cast<int>(rc.left + 1), static_cast<int>(rc.top + 1),
                    static_cast<int>(rc.right - rc.left - 3), static_cast<int>(rc.bottom - rc.top - 3));
}

void CBkWnd::DrawNativeOverlay(HDC* dc) {
    HWND real = GetRealHwnd();
    if (!real || IsWindowEnabled(real))
        return;
    // GetClipRgn copies into an existing region and returns 1 only when a clip is set, hence the
    // empty region made beforehand.
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    const bool hadClip = GetClipRgn(*dc, saved) == 1;
    RECT rc;
    GetClientRect(real, &rc);
    IntersectClipRect(*dc, rc.left, rc.top, rc.right, rc.bottom);
    {
        // The inner scope ends the GDI+ object before plain GDI calls change the clip again.
        Gdiplus::Graphics g(*dc);
        Gdiplus::SolidBrush brush(Gdiplus::Color(0x80000000));
        g.FillRectangle(&brush, static_cast<int>(rc.left), static_cast<int>(rc.top),
                        static_cast<int>(rc.right - rc.left), static_cast<int>(rc.bottom - rc.top));
    }
    // Selecting null removes the clip, which is the right state to return to if there was none
    // before.
    SelectClipRgn(*dc, hadClip ? saved : nullptr);
    DeleteObject(saved);
}

int CBkWnd::Paint(HDC* pdc) {
    if (!pdc || !*pdc)
        return 0;
    HDC target = *pdc;
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    if (GetClipRgn(target, clip) == 1) {
        // The clip region is in device units, so the rectangle is converted before the test. An
        // element wholly outside the clip is skipped.
        RECT device = m_rcWindow;
        LPtoDP(target, reinterpret_cast<POINT*>(&device), 2);
        if (!RectInRegion(clip, &device)) {
            DeleteObject(clip);
            return 0;
        }
    }
    HDC draw = target;
    if (m_style.m_bOwnDC) {
        // The cached bitmap is made again after a change of rectangle or when there is none yet,
        // and then has to be drawn in full.
        if (m_bRectChanged || !m_memDC.hBitmap) {
            if (BkMemoryDC::Prepare(&m_memDC, &m_rcWindow, target, FALSE))
                m_bDirty = TRUE;
        } else if (m_bDirty) {
            // Takes over what lies beneath the element now, so translucent parts blend with that
            // and not with the previous drawing.
            BitBlt(m_memDC.hDC, m_rcWindow.left, m_rcWindow.top, m_rcWindow.right - m_rcWindow.left,
                   m_rcWindow.bottom - m_rcWindow.top, target, m_rcWindow.left, m_rcWindow.top, SRCCOPY);
        }
        // If no bitmap could be made, drawing goes straight to the target.
        if (m_memDC.hBitmap)
            draw = m_memDC.hDC;
    }
    // A cached element with no pending change skips the drawing, and its bitmap is only copied at
    // the end.
    if (!m_style.m_bOwnDC || m_bDirty || m_bRectChanged) {
        const RECT& rc = m_rcWindow;
        if (m_style.m_nRound > 0) {
            // CreateRoundRectRgn leaves out the right and bottom edge, so both are moved out by
            // one.
            RECT device{rc.left, rc.top, rc.right + 1, rc.bottom + 1};
            LPtoDP(draw, reinterpret_cast<POINT*>(&device), 2);
            HRGN round = CreateRoundRectRgn(device.left, device.top, device.right, device.bottom,
                                            m_style.m_nRound, m_style.m_nRound);
            ExtSelectClipRgn(draw, round, RGN_AND);
            // The clip works on a copy, so the region can be deleted at once.
            DeleteObject(round);
        } else {
            IntersectClipRect(draw, rc.left, rc.top, rc.right, rc.bottom);
        }
        // As long as there are effects, they are rendered in place of background, content and
        // focus frame.
        if (m_pEffectRenderer->HasEffects()) {
            m_pEffectRenderer->RenderAll(m_hWndContainer, &draw);
            if (!m_pEffectRenderer->IsAnyRunning())
                m_pEffectRenderer->SetAllRunning(TRUE);
        } else {
            DrawBackground(&draw);
            DrawContent(draw);
            DrawFocus(&draw);
        }
    }
    if (draw != target)
        BitBlt(target, m_rcWindow.left, m_rcWindow.top, m_rcWindow.right - m_rcWindow.left,
               m_rcWindow.bottom - m_rcWindow.top, draw, m_rcWindow.left, m_rcWindow.top, SRCCOPY);
    // Cleared only after a full pass. The early returns above leave both flags set, so a change
    // made while the element was clipped away is still drawn later.
    m_bDirty = FALSE;
    m_bRectChanged = FALSE;
    DeleteObject(clip);
    return 1;
}
