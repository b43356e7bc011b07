/*
 * Wraps a native edit control as an element. Attributes and node text are first collected in
 * members, CreateInContainer turns them into a window, and ProcessWindowMessage then sees messages
 * before the system edit procedure, which still runs wherever it returns FALSE. Two members tie
 * these paths together: m_bPlaceholder tells whether the window holds the default text instead of
 * input, and m_strText is the text against which changes are judged. They are updated before the
 * window text is, because setting that text can send EN_CHANGE straight back into this object.
 */
#include "UILibs/ui_base/controls/bk_edit.h"

#include <tinyxml.h>

#include "UILibs/ui_base/bkres/bk_skin.h"
#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "platform/base/utf.h"
#include "platform/base/wide_string.h"
#include "platform/kernel/error.h"

namespace {

constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | ES_AUTOHSCROLL;
// The bits add up to 0x01 + 0x08 + 0x04 + 0x80 = 0x8D.
constexpr LRESULT kClaimedKeyCode = DLGC_WANTARROWS | DLGC_HASSETSEL | DLGC_WANTALLKEYS | DLGC_WANTCHARS;
constexpr UINT kFrameRedraw = RDW_INVALIDATE | RDW_UPDATENOW | RDW_FRAME;
constexpr DWORD kPlaceholderState = BkWndState_Check;
constexpr DWORD kReadOnlyState = BkWndState_PushDown;

}  // namespace

CBkWnd* CBkEdit::NewByTag(const char* tag) {
    return BkNewIfTag<CBkEdit>(tag, "edit");
}

CBkEdit::~CBkEdit() {
    // The window goes before the brush, which it may still be painting with.
    DestroyEditWindow();
    if (m_hBackground)
        DeleteObject(m_hBackground);
}

void CBkEdit::DestroyEditWindow() {
    if (!m_hWnd || !::IsWindow(m_hWnd))
        return;
    // The window goes straight to the system edit procedure: this object is being taken apart.
    HWND hwnd = UnsubclassWindow(TRUE);
    // Drops the element's own reference and its claim of ownership before the handle becomes
    // invalid.
    if (m_hWndReal == hwnd)
        m_hWndReal = nullptr;
    m_bOwnsWindow = FALSE;
    ::DestroyWindow(hwnd);
}

// ---- Attributes and creation ----

HRESULT CBkEdit::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkRealCtrl::SetAttribute(name, value, bLoading);
    if (hr >= 0)
        return hr;
    // Attribute names mapped to int members. Values go through StrToIntA, so "1" switches a flag
    // on while a word such as "true" reads as 0. Those that become window styles are read by
    // EditStyle at creation; setting one later leaves the existing window's style alone.
    struct Flag {
        const char* name;
        int CBkEdit::*member;
    } flags[] = {{"readonly", &CBkEdit::m_nReadOnly},   {"number", &CBkEdit::m_nNumber},
                 {"multiline", &CBkEdit::m_nMultiLine}, {"wantreturn", &CBkEdit::m_nKeepReturn},
                 {"vscroll", &CBkEdit::m_nVScroll},     {"password", &CBkEdit::m_nPassword},
                 {"wrap", &CBkEdit::m_nWrap},           {"right", &CBkEdit::m_nRight},
                 {"maxlength", &CBkEdit::m_nMaxLength}, {"shadow", &CBkEdit::m_nShadow}};
    for (const Flag& f : flags) {
        if (name == f.name) {
            this->*f.member = StrToIntA(value.c_str());
            return 1;
        }
    }
    if (name != "default_text")
        return E_FAIL;
    m_strDefaultText = vireola::Utf8ToUtf16(value);
    return 1;
}

DWORD CBkEdit::EditStyle() const {
    DWORD style = kEditStyle;
    if (m_nReadOnly)
        style |= ES_READONLY;
    if (m_nNumber)
        style |= ES_NUMBER;
    if (m_nMultiLine)
        style |= ES_MULTILINE;
    if (m_nVScroll)
        style |= WS_VSCROLL;
    if (m_nPassword)
        style |= ES_PASSWORD;
    if (m_nRight)
        style |= ES_RIGHT;
    // Without automatic horizontal scrolling a multi-line edit breaks lines at its right edge.
    if (m_nWrap)
        style &= ~static_cast<DWORD>(ES_AUTOHSCROLL);
    return style;
}

BOOL CBkEdit::CreateInContainer(HWND host) {
    DestroyEditWindow();
    const HWND parent = NativeParent(host);
    CBkRealCtrl::CreateInContainer(parent);
    RECT rc = m_rcWindow;
    if (!Create(parent, rc, nullptr, EditStyle(), 0, static_cast<UINT>(m_nCmdID))) {
        TraceCreateFailure(GetLastError());
        return FALSE;
    }
    TakeOwnedWindow(m_hWnd);
    // Limits what the user types, not text set by SetWindowText; 0 keeps the system's limit.
    if (m_nMaxLength)
        SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(m_nMaxLength), 0);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(BkFontPool::GetDefaultFont()), TRUE);
    // Text loaded before the window existed. It equals the stored text, so the resulting EN_CHANGE
    // is not reported.
    if (!m_strText.empty())
        SetWindowText(m_strText.c_str());
    if (!m_strDefaultText.empty())
        ShowPlaceholder();
    return TRUE;
}

BOOL CBkEdit::Load(TiXmlElement* node) {
    if (!CBkWnd::Load(node))
        return FALSE;
    const TiXmlNode* first = node->FirstChild();
    // Only a text node that comes first counts. Without a window the text just waits in m_strText
    // for CreateInContainer.
    if (first && first->ToText()) {
        m_strText = vireola::Utf8ToUtf16(first->Value());
        if (!m_strText.empty() && m_hWnd)
            SetWindowText(m_strText.c_str());
    }
    if (!m_strDefaultText.empty())
        ShowPlaceholder();
    return TRUE;
}

// ---- Text ----

void CBkEdit::ShowPlaceholder() {
    // Set before the text, so the change it makes is not notified.
    m_bPlaceholder = TRUE;
    // m_strText stays untouched, so the default text never becomes the stored text.
    if (m_hWnd)
        SetWindowText(m_strDefaultText.c_str());
}

std::u16string CBkEdit::WindowText() const {
    if (!m_hWnd)
        return {};
    // One extra character for the terminator: "abc" needs a buffer of 4, GetWindowText returns 3,
    // and the string is cut to 3.
    std::u16string text(static_cast<size_t>(GetWindowTextLength()) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowText(text.data(), static_cast<int>(text.size()))));
    return text;
}

LPCWSTR CBkEdit::GetEditText() {
    if (m_bPlaceholder)
        return u"";
    // Reading also moves the reference point for NotifyChanged. The returned pointer is into
    // m_strText, so it holds only until the next read or SetText.
    if (m_hWnd)
        m_strText = WindowText();
    return m_strText.c_str();
}

void CBkEdit::SetText(LPCWSTR text) {
    // Even an empty text leaves the placeholder off here; it can return when the focus is lost.
    m_bPlaceholder = FALSE;
    m_strText = text ? text : u"";
    if (m_hWnd)
        SetWindowText(m_strText.c_str());
}

// ---- Keys and focus ----

LRESULT CBkEdit::OnGetDlgCode(WPARAM key) {
    // The key is the one being asked about; a general query with key 0 matches none of them and
    // gives 0.
    const bool claimed = (key == VK_TAB && m_nWantTab) || (key == VK_RETURN && m_nWantReturn) ||
                         (key == VK_ESCAPE && m_nWantEsc);
    return claimed ? kClaimedKeyCode : 0;
}

LRESULT CBkEdit::OnKeyDown(UINT vk, UINT, UINT) {
    switch (vk) {
        case VK_RETURN:
            // Enter stays an ordinary line break or key for the edit, without a notification.
            if (m_nMultiLine || m_nKeepReturn)
                return 0;
            Notify(NotifyEnter);
            return 1;
        case VK_ESCAPE:
            Notify(NotifyEscape);
            return 1;
        case 'A':
            // A negative key state means the key is down. Ctrl+A selects from 0 to -1, the whole
            // text; a plain A is ordinary typing.
            if (GetKeyState(VK_CONTROL) < 0 && m_hWnd) {
                SendMessage(EM_SETSEL, 0, -1);
                SendMessage(EM_SCROLLCARET, 0, 0);
            }
            return 1;
        default:
            return 1;
    }
}

void CBkEdit::KillFocus() {
    if (!m_bFocused)
        return;
    m_bFocused = FALSE;
    CBkWnd::InvalidateRect();
}

void CBkEdit::OnKillFocus(HWND newFocus) {
    KillFocus();
    // Done before the notification, so a receiver calling GetEditText already finds the final
    // state.
    if (!m_nReadOnly && !m_bPlaceholder && !m_strDefaultText.empty() && WindowText().empty())
        ShowPlaceholder();
    Notify(NotifyKillFocus, 0, 0, reinterpret_cast<LONG_PTR>(newFocus));
}

// ---- Colours and frame ----

const CBkSkinEdit& CBkEdit::Skin() const {
    // Stands in when the named skin is missing or is not an edit skin; being static, it outlives
    // the returned reference.
    static const CBkSkinEdit fallback;
    const auto* skin = dynamic_cast<const CBkSkinEdit*>(BkSkinPool::GetSkin(m_style.m_strSkinName));
    return skin ? *skin : fallback;
}

// The order is the priority: read-only wins over disabled, and disabled over hovered. The window
// style is tested beside the attribute because a window can be made read-only after its creation.
DWORD CBkEdit::ColorState() const {
    if (m_nReadOnly || (CWindow::GetStyle() & ES_READONLY))
        return kReadOnlyState;
    if (!IsWindowEnabled())
        return BkWndState_Disable;
    POINT pt;
    RECT client;
    ::GetCursorPos(&pt);
    ::ScreenToClient(m_hWnd, &pt);
    ::GetClientRect(m_hWnd, &client);
    return PtInRect(&client, pt) ? DWORD{BkWndState_Hover} : 0;
}

LRESULT CBkEdit::OnCtlColor(HDC dc) {
    const CBkSkinEdit& skin = Skin();
    const CBkSkinEdit::Colors colors = skin.GetStateColors(ColorState());
    const COLORREF text = m_bPlaceholder ? skin.GetStateColors(kPlaceholderState).text : colors.text;
    SetTextColor(dc, text);
    SetBkColor(dc, colors.background);
    SetBkMode(dc, OPAQUE);
    // The system paints with the returned brush after this call, so it cannot be deleted here. It
    // is kept until the next call or the destructor.
    if (m_hBackground)
        DeleteObject(m_hBackground);
    m_hBackground = CreateSolidBrush(colors.background);
    return reinterpret_cast<LRESULT>(m_hBackground);
}

void CBkEdit::PaintFrame() {
    RECT window, client;
    ::GetWindowRect(m_hWnd, &window);
    ::GetClientRect(m_hWnd, &client);
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    // A window DC has its origin at the window's corner. For a window at (100,50)-(300,74) with
    // one-pixel margins, the client rectangle (101,51)-(299,73) becomes (1,1)-(199,23) and the
    // window (0,0)-(200,24).
    OffsetRect(&client, -window.left, -window.top);
    OffsetRect(&window, -window.left, -window.top);
    HDC dc = ::GetWindowDC(m_hWnd);
    if (!dc)
        return;
    // Keeps the fill below off the text; only the band around the client area is painted.
    ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
    RECT clip;
    if (GetClipBox(dc, &clip) != NULLREGION) {
        const CBkSkinEdit::Colors colors = Skin().GetStateColors(ColorState());
        HBRUSH fill = CreateSolidBrush(colors.background);
        HBRUSH border = CreateSolidBrush(colors.border);
        FillRect(dc, &window, fill);
        FrameRect(dc, &window, border);
        DeleteObject(fill);
        DeleteObject(border);
    }
    ::ReleaseDC(m_hWnd, dc);
}

void CBkEdit::OnNcCalcSize(WPARAM wParam, LPARAM lParam) {
    // In this case lParam points to a plain RECT, not to NCCALCSIZE_PARAMS.
    if (!wParam)
        return;
    auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
    // A margin of 0 counts as 1, which leaves room for the one-pixel border. A margin of 6 insets
    // by 6, but with "shadow" on it is 2 whatever the margins say.
    const int mx = m_nShadow ? 2 : (m_style.m_nMarginX ? m_style.m_nMarginX : 1);
    const int my = m_nShadow ? 2 : (m_style.m_nMarginY ? m_style.m_nMarginY : 1);
    InflateRect(&params->rgrc[0], -mx, -my);
    if (params->lppos)
        params->lppos->flags |= SWP_NOREDRAW;
}

// ---- Message map ----

BOOL CBkEdit::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                   DWORD dwMsgMapID) {
    if (dwMsgMapID != 0)
        return FALSE;
    // TRUE ends a message with lResult as its answer; FALSE hands it on to the system edit
    // procedure.
    lResult = 0;
    switch (uMsg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            // The system procedure gets the structure without border bits, as PaintFrame draws the
            // frame.
            cs->style &= ~static_cast<LONG>(WS_BORDER);
            cs->dwExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
            lResult = DefWindowProc(uMsg, wParam, lParam);
            return TRUE;
        }
        case WM_GETDLGCODE:
            lResult = OnGetDlgCode(wParam);
            return TRUE;
        case WM_KEYDOWN:
            // The result is ignored: the key goes on to the native edit, which does the typing.
            OnKeyDown(LOWORD(wParam), LOWORD(lParam), HIWORD(lParam));
            return FALSE;
        case WM_KEYUP:
            Notify(NotifyKeyUp);
            return FALSE;
        case WM_MOUSELEAVE:
            ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
            m_bHovered = FALSE;
            ::RedrawWindow(hWnd, nullptr, nullptr, kFrameRedraw);
            return FALSE;
        case WM_MOUSEMOVE:
            ::SetCursor(::LoadCursorW(nullptr, IDC_IBEAM));
            // Leave tracking ends once WM_MOUSELEAVE has been sent, so the first move after each
            // entry asks for it again.
            if (!m_bHovered) {
                m_bHovered = TRUE;
                TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hWnd, 0};
                TrackMouseEvent(&tme);
                ::RedrawWindow(hWnd, nullptr, nullptr, kFrameRedraw);
            }
            return !m_bMouseMovePassThrough;
        case WM_NCCALCSIZE:
            OnNcCalcSize(wParam, lParam);
            return FALSE;
        case WM_NCPAINT:
            PaintFrame();
            return FALSE;
        case WM_PAINT:
            // The frame is drawn with the client area: the window layer sends no WM_NCPAINT.
            lResult = DefWindowProc(uMsg, wParam, lParam);
            PaintFrame();
            return TRUE;
        case WM_SETFOCUS:
            // The flag drops first, so the emptied window counts as input from here on. A
            // read-only edit keeps its placeholder, since nothing can be typed over it.
            if (!m_nReadOnly && m_bPlaceholder) {
                m_bPlaceholder = FALSE;
                SetWindowText(u"");
            }
            m_bFocused = TRUE;
            SetFocusItem(this);
            Notify(NotifySetFocus);
            return FALSE;
        case WM_KILLFOCUS:
            OnKillFocus(reinterpret_cast<HWND>(wParam));
            return FALSE;
        case OCM_CTLCOLOREDIT:
        // Read-only and disabled edits ask for their colours with the static message, not the edit
        // one.
        case OCM_CTLCOLORSTATIC:
            lResult = OnCtlColor(reinterpret_cast<HDC>(wParam));
            return TRUE;
        case WM_SYSKEYDOWN:
            // Alt+F4 typed in an edit does not close its window.
            return wParam == VK_F4;
        case WM_COPY:
        case WM_CUT:
            // A password never leaves the edit through the clipboard.
            return m_nPassword != 0;
        case OCM_COMMAND:
            // Compares with the last stored text, not the previous keystroke. With "ab" stored,
            // typing "abc" notifies; deleting the "c" again does not, unless GetEditText stored
            // "abc" in between.
            if (HIWORD(wParam) == EN_CHANGE && !m_bPlaceholder && WindowText() != m_strText)
                Notify(NotifyChanged);
            return FALSE;
        default:
            return FALSE;
    }
}
