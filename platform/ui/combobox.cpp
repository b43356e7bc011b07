// The built-in "COMBOBOX" class: a selection field (an EDIT child when editable) with a list that
// drops down in a pop-up window of its own and follows the mouse while it is open.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/controls_internal.h"

namespace vireola::ui {
namespace {

constexpr int kEditId = 1001;
constexpr int kVisibleRows = 8;

struct Item {
    std::u16string text;
    ULONG_PTR data = 0;
};

struct Combo {
    HWND hwnd = nullptr;
    HWND edit = nullptr;
    HWND list = nullptr;
    std::vector<Item> items;
    int selected = -1;
    int hover = -1;
    int top = 0;  // first row shown in the list
    HFONT font = nullptr;
    int dropHeight = 0;
    bool focused = false;
    bool sizing = false;

    ~Combo() {
        if (list) {
            HWND l = list;
            list = nullptr;
            DestroyWindow(l);
        }
    }

    DWORD Style() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
    bool Editable() const { return (Style() & 3) != CBS_DROPDOWNLIST; }
    int ItemHeight() const { return LineHeightOf(font) + 2; }
    int FieldHeight() const { return ItemHeight() + 6; }
};

int ButtonWidth() {
    return GetSystemMetrics(SM_CXVSCROLL);
}

std::u16string Lower(std::u16string s) {
    for (auto& c : s) {
        if (c >= u'A' && c <= u'Z')
            c = c - u'A' + u'a';
    }
    return s;
}

int Find(Combo* c, int start, const std::u16string& text, bool exact) {
    int n = static_cast<int>(c->items.size());
    std::u16string key = Lower(text);
    for (int k = 1; k <= n; ++k) {
        int i = ((start < 0 ? -1 : start) + k) % n;
        std::u16string item = Lower(c->items[static_cast<size_t>(i)].text);
        if (exact ? item == key : item.compare(0, key.size(), key) == 0)
            return i;
    }
    return CB_ERR;
}

void Notify(Combo* c, UINT code) {
    NotifyParent(c->hwnd, code);
}

void ShowSelectionInEdit(Combo* c) {
    if (!c->edit)
        return;
    std::u16string text = c->selected >= 0 ? c->items[static_cast<size_t>(c->selected)].text : u"";
    SetWindowTextW(c->edit, text.c_str());
    SendMessageW(c->edit, EM_SETSEL, 0, -1);
}

void SetSelected(Combo* c, int index) {
    c->selected = (index >= 0 && index < static_cast<int>(c->items.size())) ? index : -1;
    ShowSelectionInEdit(c);
    InvalidateRect(c->hwnd, nullptr, FALSE);
    if (c->list)
        InvalidateRect(c->list, nullptr, FALSE);
}

// A selection made by the user: the parent hears CBN_SELCHANGE when it changed.
void UserSelect(Combo* c, int index) {
    if (index < 0 || index >= static_cast<int>(c->items.size()) || index == c->selected)
        return;
    SetSelected(c, index);
    Notify(c, CBN_SELCHANGE);
}

int ListRows(Combo* c) {
    int rows = c->dropHeight > 0 ? std::max(1, (c->dropHeight - 2) / c->ItemHeight()) : kVisibleRows;
    return std::max(1, std::min<int>(rows, static_cast<int>(c->items.size())));
}

void EnsureRowVisible(Combo* c, int row) {
    int rows = ListRows(c);
    if (row < 0)
        return;
    if (row < c->top)
        c->top = row;
    else if (row >= c->top + rows)
        c->top = row - rows + 1;
    c->top = std::clamp(c->top, 0, std::max(0, static_cast<int>(c->items.size()) - rows));
}

void CloseList(Combo* c, bool chosen) {
    if (!c->list)
        return;
    HWND list = c->list;
    c->list = nullptr;
    if (GetCapture() == list)
        ReleaseCapture();
    DestroyWindow(list);
    HWND hwnd = c->hwnd;
    Notify(c, chosen ? CBN_SELENDOK : CBN_SELENDCANCEL);
    if (IsWindow(hwnd))
        Notify(c, CBN_CLOSEUP);
    if (IsWindow(hwnd))
        InvalidateRect(hwnd, nullptr, FALSE);
}

void OpenList(Combo* c) {
    if (c->list || !IsWindowEnabled(c->hwnd))
        return;
    HWND hwnd = c->hwnd;
    Notify(c, CBN_DROPDOWN);
    if (!IsWindow(hwnd) || c->items.empty())
        return;
    RECT wr;
    GetWindowRect(hwnd, &wr);
    int height = ListRows(c) * c->ItemHeight() + 2;
    RECT screen = CurrentBackend().ScreenRect();
    int y = wr.bottom + height <= screen.bottom ? wr.bottom : wr.top - height;
    c->hover = c->selected;
    c->top = 0;
    EnsureRowVisible(c, c->selected);
    c->list = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kComboListClass, nullptr,
                              WS_POPUP, wr.left, y, wr.right - wr.left, height, hwnd, nullptr, nullptr, c);
    if (!c->list)
        return;
    ShowWindow(c->list, SW_SHOWNOACTIVATE);
    UpdateWindow(c->list);
    SetCapture(c->list);
    InvalidateRect(hwnd, nullptr, FALSE);
}

int RowAt(Combo* c, int y) {
    int row = c->top + (y - 1) / c->ItemHeight();
    return (y < 1 || row >= static_cast<int>(c->items.size())) ? -1 : row;
}

void PaintField(Combo* c) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(c->hwnd, &ps);
    if (!dc)
        return;
    RECT rc;
    GetClientRect(c->hwnd, &rc);
    bool disabled = !IsWindowEnabled(c->hwnd);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    HWND parent = GetParent(c->hwnd);
    UINT ctl = disabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    auto brush = reinterpret_cast<HBRUSH>(
        parent ? SendMessageW(parent, ctl, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(c->hwnd))
               : 0);
    if (!brush)
        brush = GetSysColorBrush(COLOR_WINDOW);
    FillRect(dc, &rc, brush);
    FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW));
    RECT button{rc.right - ButtonWidth(), rc.top + 1, rc.right - 1, rc.bottom - 1};
    FillRect(dc, &button, GetSysColorBrush(COLOR_BTNFACE));
    int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
    POINT arrow[3] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
    HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, arrow, 3);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    if (!c->Editable()) {
        RECT field{rc.left + 2, rc.top + 2, button.left - 1, rc.bottom - 2};
        bool hl = c->focused && !c->list;
        if (hl)
            FillRect(dc, &field, GetSysColorBrush(COLOR_HIGHLIGHT));
        if (c->selected >= 0) {
            const std::u16string& text = c->items[static_cast<size_t>(c->selected)].text;
            HGDIOBJ oldFont = SelectObject(dc, ControlFont(c->font));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, disabled ? GetSysColor(COLOR_GRAYTEXT)
                             : hl     ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                      : GetTextColor(dc));
            RECT tr = field;
            tr.left += 2;
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr,
                      DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
            SelectObject(dc, oldFont);
        }
    }
    EndPaint(c->hwnd, &ps);
}

void PaintList(Combo* c, HWND list) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(list, &ps);
    if (!dc)
        return;
    RECT rc;
    GetClientRect(list, &rc);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW));
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(c->font));
    SetBkMode(dc, TRANSPARENT);
    int h = c->ItemHeight();
    for (int row = c->top; row < static_cast<int>(c->items.size()) && (row - c->top) * h < rc.bottom; ++row) {
        RECT r{1, 1 + (row - c->top) * h, rc.right - 1, 1 + (row - c->top + 1) * h};
        bool hl = row == c->hover;
        if (hl)
            FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(hl ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        r.left += 2;
        const std::u16string& text = c->items[static_cast<size_t>(row)].text;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    SelectObject(dc, oldFont);
    EndPaint(list, &ps);
}

void Layout(Combo* c) {
    if (!c->edit)
        return;
    RECT rc;
    GetClientRect(c->hwnd, &rc);
    MoveWindow(c->edit, 3, 3, std::max<int>(0, rc.right - ButtonWidth() - 4), std::max<int>(0, rc.bottom - 6),
               TRUE);
}

void OnKey(Combo* c, UINT vk) {
    bool alt = GetKeyState(VK_MENU) < 0;
    if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
        if (c->list)
            CloseList(c, true);
        else
            OpenList(c);
        return;
    }
    if (c->list) {
        if (vk == VK_RETURN || vk == VK_ESCAPE) {
            if (vk == VK_RETURN)
                UserSelect(c, c->hover);
            CloseList(c, vk == VK_RETURN);
            return;
        }
    }
    int n = static_cast<int>(c->items.size());
    int at = c->list ? c->hover : c->selected;
    int to = at;
    switch (vk) {
        case VK_DOWN:
            to = std::min(n - 1, at + 1);
            break;
        case VK_UP:
            to = std::max(0, at - 1);
            break;
        case VK_HOME:
            to = 0;
            break;
        case VK_END:
            to = n - 1;
            break;
        case VK_NEXT:
            to = std::min(n - 1, at + ListRows(c));
            break;
        case VK_PRIOR:
            to = std::max(0, at - ListRows(c));
            break;
        default:
            return;
    }
    if (n == 0)
        return;
    if (c->list) {
        c->hover = to;
        EnsureRowVisible(c, to);
        InvalidateRect(c->list, nullptr, FALSE);
    }
    UserSelect(c, to);
}

LRESULT ListMessage(Combo* c, HWND list, UINT msg, WPARAM wParam, LPARAM lParam) {
    RECT rc;
    GetClientRect(list, &rc);
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    bool inside = PtInRect(&rc, pt);
    switch (msg) {
        case WM_PAINT:
            PaintList(c, list);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_MOUSEMOVE: {
            int row = inside ? RowAt(c, pt.y) : -1;
            if (row >= 0 && row != c->hover) {
                c->hover = row;
                InvalidateRect(list, nullptr, FALSE);
            }
            return 0;
        }
        case WM_MOUSEWHEEL:
            c->top = std::clamp(c->top - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3, 0,
                                std::max(0, static_cast<int>(c->items.size()) - ListRows(c)));
            InvalidateRect(list, nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            if (!inside)
                CloseList(c, false);  // a press outside, the field's own included, closes the list
            return 0;
        case WM_LBUTTONUP: {
            // The release of the press that opened the list, over the field, keeps it open.
            int row = inside ? RowAt(c, pt.y) : -1;
            if (row >= 0) {
                HWND hwnd = c->hwnd;
                UserSelect(c, row);
                if (IsWindow(hwnd))
                    CloseList(c, true);
            }
            return 0;
        }
        case WM_CAPTURECHANGED:
            if (c->list == list && reinterpret_cast<HWND>(lParam) != list)
                CloseList(c, false);
            return 0;
        default:
            return DefWindowProcW(list, msg, wParam, lParam);
    }
}

// Creation, the field's height, font, painting and enabling.
Answer WindowMessage(Combo* c, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = c->hwnd;
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            c->dropHeight = cs->cy - c->FieldHeight();
            if (c->Editable()) {
                DWORD style = WS_CHILD | WS_VISIBLE | ((c->Style() & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0);
                c->edit = CreateWindowExW(0, u"EDIT", nullptr, style, 0, 0, 0, 0, hwnd,
                                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kEditId)), nullptr,
                                          nullptr);
                if (!c->edit)
                    return -1;
            }
            c->sizing = true;
            SetWindowPos(hwnd, nullptr, 0, 0, cs->cx, c->FieldHeight(),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            c->sizing = false;
            Layout(c);
            return 0;
        }
        case WM_WINDOWPOSCHANGING: {
            // The height given is that of the open list; the field keeps the height of one line.
            auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
            if (!c->sizing && !(wp->flags & SWP_NOSIZE)) {
                c->dropHeight = wp->cy - c->FieldHeight();
                wp->cy = c->FieldHeight();
            }
            return 0;
        }
        case WM_SIZE:
            Layout(c);
            return 0;
        case WM_SETFONT:
            c->font = reinterpret_cast<HFONT>(wParam);
            if (c->edit)
                SendMessageW(c->edit, WM_SETFONT, wParam, lParam);
            {
                RECT wr;
                GetWindowRect(hwnd, &wr);
                c->sizing = true;
                SetWindowPos(hwnd, nullptr, 0, 0, wr.right - wr.left, c->FieldHeight(),
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                c->sizing = false;
            }
            if (LOWORD(lParam))
                InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(c->font);
        case WM_PAINT:
            PaintField(c);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_ENABLE:
            if (c->edit)
                EnableWindow(c->edit, static_cast<BOOL>(wParam));
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        default:
            return std::nullopt;
    }
}

// Focus, mouse and keys on the field, and what its edit reports.
Answer InputMessage(Combo* c, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = c->hwnd;
    switch (msg) {
        case WM_SETFOCUS:
            if (c->edit) {
                SetFocus(c->edit);
                return 0;
            }
            c->focused = true;
            InvalidateRect(hwnd, nullptr, FALSE);
            Notify(c, CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            c->focused = false;
            CloseList(c, false);
            if (IsWindow(hwnd)) {
                InvalidateRect(hwnd, nullptr, FALSE);
                Notify(c, CBN_KILLFOCUS);
            }
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            HWND focusTarget = c->edit ? c->edit : hwnd;
            if (GetFocus() != focusTarget)
                SetFocus(hwnd);
            RECT rc;
            GetClientRect(hwnd, &rc);
            bool onButton = GET_X_LPARAM(lParam) >= rc.right - ButtonWidth();
            if (IsWindow(hwnd) && (!c->Editable() || onButton)) {
                if (c->list)
                    CloseList(c, false);
                else
                    OpenList(c);
            }
            return 0;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            OnKey(c, static_cast<UINT>(wParam));
            return 0;
        case WM_CHAR:
            if (!c->Editable() && wParam >= 32) {
                int found = Find(c, c->selected, std::u16string(1, static_cast<char16_t>(wParam)), false);
                if (found != CB_ERR)
                    UserSelect(c, found);
            }
            return 0;
        case WM_COMMAND:
            if (reinterpret_cast<HWND>(lParam) == c->edit && c->edit) {
                switch (HIWORD(wParam)) {
                    case EN_UPDATE:
                        Notify(c, CBN_EDITUPDATE);
                        break;
                    case EN_CHANGE:
                        Notify(c, CBN_EDITCHANGE);
                        break;
                    case EN_SETFOCUS:
                        Notify(c, CBN_SETFOCUS);
                        break;
                    case EN_KILLFOCUS:
                        CloseList(c, false);
                        if (IsWindow(hwnd))
                            Notify(c, CBN_KILLFOCUS);
                        break;
                    default:
                        break;
                }
            }
            return 0;
        default:
            return std::nullopt;
    }
}

// The field's text: the edit's, or the selected item's.
Answer TextMessage(Combo* c, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto text = [&] { return reinterpret_cast<LPCWSTR>(lParam) ? reinterpret_cast<LPCWSTR>(lParam) : u""; };
    switch (msg) {
        case WM_SETTEXT:
            if (c->edit)
                return SendMessageW(c->edit, WM_SETTEXT, wParam, lParam);
            {
                int found = Find(c, -1, text(), true);
                if (found == CB_ERR)
                    return CB_ERR;
                SetSelected(c, found);
                return TRUE;
            }
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            if (c->edit)
                return SendMessageW(c->edit, msg, wParam, lParam);
            return AnswerText(c->selected >= 0 ? c->items[static_cast<size_t>(c->selected)].text : u"", msg,
                              wParam, lParam);
        default:
            return std::nullopt;
    }
}

// The items: adding, removing, selecting, finding, their texts and data.
Answer ItemMessage(Combo* c, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = c->hwnd;
    auto text = [&] { return reinterpret_cast<LPCWSTR>(lParam) ? reinterpret_cast<LPCWSTR>(lParam) : u""; };
    auto index = static_cast<int>(static_cast<LONG>(wParam));
    int count = static_cast<int>(c->items.size());
    switch (msg) {
        case CB_ADDSTRING:
        case CB_INSERTSTRING: {
            Item item{text()};
            int at = count;
            if (msg == CB_INSERTSTRING) {
                if (index > count)
                    return CB_ERR;
                at = index < 0 ? count : index;
            } else if (c->Style() & CBS_SORT) {
                std::u16string key = Lower(item.text);
                at = static_cast<int>(std::upper_bound(c->items.begin(), c->items.end(), key,
                                                       [](const std::u16string& k, const Item& i) {
                                                           return k < Lower(i.text);
                                                       }) -
                                      c->items.begin());
            }
            c->items.insert(c->items.begin() + at, std::move(item));
            if (c->selected >= at)
                ++c->selected;
            if (c->list)
                InvalidateRect(c->list, nullptr, FALSE);
            return at;
        }
        case CB_DELETESTRING:
            if (index < 0 || index >= count)
                return CB_ERR;
            c->items.erase(c->items.begin() + index);
            if (c->selected == index)
                SetSelected(c, -1);
            else if (c->selected > index)
                --c->selected;
            InvalidateRect(hwnd, nullptr, FALSE);
            return count - 1;
        case CB_RESETCONTENT:
            CloseList(c, false);
            c->items.clear();
            SetSelected(c, -1);
            return 0;
        case CB_GETCOUNT:
            return count;
        case CB_GETCURSEL:
            return c->selected;
        case CB_SETCURSEL:
            SetSelected(c, index);
            return index >= 0 && index < count ? index : CB_ERR;
        case CB_GETLBTEXT:
        case CB_GETLBTEXTLEN: {
            if (index < 0 || index >= count)
                return CB_ERR;
            const std::u16string& s = c->items[static_cast<size_t>(index)].text;
            if (msg == CB_GETLBTEXT && lParam) {
                auto* buf = reinterpret_cast<LPWSTR>(lParam);
                std::copy(s.begin(), s.end(), buf);
                buf[s.size()] = 0;
            }
            return static_cast<LRESULT>(s.size());
        }
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
            return count ? Find(c, index, text(), msg == CB_FINDSTRINGEXACT) : CB_ERR;
        case CB_SELECTSTRING: {
            int found = count ? Find(c, index, text(), false) : CB_ERR;
            if (found != CB_ERR)
                SetSelected(c, found);
            return found;
        }
        case CB_GETITEMDATA:
            return index >= 0 && index < count
                       ? static_cast<LRESULT>(c->items[static_cast<size_t>(index)].data)
                       : CB_ERR;
        case CB_SETITEMDATA:
            if (index < 0 || index >= count)
                return CB_ERR;
            c->items[static_cast<size_t>(index)].data = static_cast<ULONG_PTR>(lParam);
            return TRUE;
        default:
            return std::nullopt;
    }
}

// The drop-down list's state and size, and the edit's limit and selection.
Answer DropDownMessage(Combo* c, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = c->hwnd;
    auto index = static_cast<int>(static_cast<LONG>(wParam));
    switch (msg) {
        case CB_SHOWDROPDOWN:
            if (wParam)
                OpenList(c);
            else
                CloseList(c, false);
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return c->list != nullptr;
        case CB_GETDROPPEDCONTROLRECT: {
            if (!lParam)
                return CB_ERR;
            RECT wr;
            GetWindowRect(hwnd, &wr);
            wr.bottom += std::max(c->dropHeight, ListRows(c) * c->ItemHeight() + 2);
            *reinterpret_cast<RECT*>(lParam) = wr;
            return TRUE;
        }
        case CB_GETITEMHEIGHT:
            return index == -1 ? c->FieldHeight() : c->ItemHeight();
        case CB_LIMITTEXT:
            return c->edit ? SendMessageW(c->edit, EM_LIMITTEXT, wParam, 0), TRUE : CB_ERR;
        case CB_GETEDITSEL:
            return c->edit ? SendMessageW(c->edit, EM_GETSEL, wParam, lParam) : CB_ERR;
        case CB_SETEDITSEL:
            if (!c->edit)
                return CB_ERR;
            SendMessageW(c->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<SHORT>(LOWORD(lParam))),
                         static_cast<LPARAM>(static_cast<SHORT>(HIWORD(lParam))));
            return TRUE;
        default:
            return std::nullopt;
    }
}

LRESULT HandleMessage(Combo* c, UINT msg, WPARAM wParam, LPARAM lParam) {
    return AnswerByGroup(c, msg, wParam, lParam, WindowMessage, InputMessage, TextMessage, ItemMessage,
                         DropDownMessage);
}

}  // namespace

LRESULT ComboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return RunControl<Combo>(hwnd, msg, wParam, lParam, HandleMessage);
}

LRESULT ComboListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    Combo* c = ControlState<Combo>(hwnd);  // the list borrows the combo box's state
    if (!c || msg == WM_NCDESTROY)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    return ListMessage(c, hwnd, msg, wParam, lParam);
}

}  // namespace vireola::ui
