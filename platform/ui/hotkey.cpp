// The built-in "msctls_hotkey32" class: shows and keeps the key combination typed into it.
#include <algorithm>
#include <string>

#include "platform/ui/commctrl.h"
#include "platform/ui/controls_internal.h"
#include "platform/ui/text_layout.h"

namespace vireola::ui {
namespace {

struct Hotkey {
    HWND hwnd = nullptr;
    BYTE vk = 0;
    BYTE mods = 0;  // HOTKEYF_*
    WORD invalid = 0;
    BYTE fallback = 0;
    HFONT font = nullptr;
    bool focused = false;
};

BYTE HeldModifiers() {
    BYTE m = 0;
    if (GetKeyState(VK_SHIFT) < 0)
        m |= HOTKEYF_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0)
        m |= HOTKEYF_CONTROL;
    if (GetKeyState(VK_MENU) < 0)
        m |= HOTKEYF_ALT;
    return m;
}

bool IsExtended(UINT vk) {
    return (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE || vk == VK_DIVIDE ||
           vk == VK_NUMLOCK;
}

std::u16string KeyName(UINT vk, bool extended) {
    LONG lp = static_cast<LONG>(MapVirtualKeyW(vk, 0) << 16) | (extended ? (1L << 24) : 0);
    WCHAR buf[32] = {};
    GetKeyNameTextW(lp, buf, 32);
    return buf;
}

// The HKCOMB_* bit of a modifier set.
WORD CombinationBit(BYTE mods) {
    switch (mods & (HOTKEYF_SHIFT | HOTKEYF_CONTROL | HOTKEYF_ALT)) {
        case 0:
            return HKCOMB_NONE;
        case HOTKEYF_SHIFT:
            return HKCOMB_S;
        case HOTKEYF_CONTROL:
            return HKCOMB_C;
        case HOTKEYF_ALT:
            return HKCOMB_A;
        case HOTKEYF_SHIFT | HOTKEYF_CONTROL:
            return HKCOMB_SC;
        case HOTKEYF_SHIFT | HOTKEYF_ALT:
            return HKCOMB_SA;
        case HOTKEYF_CONTROL | HOTKEYF_ALT:
            return HKCOMB_CA;
        default:
            return HKCOMB_SCA;
    }
}

// "Ctrl + Shift + Alt + key" in the order Windows shows them; "None" when there is nothing.
std::u16string Describe(BYTE mods, UINT vk) {
    std::u16string s;
    if (mods & HOTKEYF_CONTROL)
        s += KeyName(VK_CONTROL, false) + u" + ";
    if (mods & HOTKEYF_SHIFT)
        s += KeyName(VK_SHIFT, false) + u" + ";
    if (mods & HOTKEYF_ALT)
        s += KeyName(VK_MENU, false) + u" + ";
    if (vk)
        s += KeyName(vk, (mods & HOTKEYF_EXT) != 0);
    return s.empty() ? u"None" : s;
}

// Typed combinations (user) follow the rules and notify the parent; set ones are kept as given.
void Set(Hotkey* h, BYTE vk, BYTE mods, bool user) {
    if (user && vk && (h->invalid & CombinationBit(mods)))
        mods = static_cast<BYTE>((mods & HOTKEYF_EXT) | h->fallback);
    bool changed = vk != h->vk || mods != h->mods;
    h->vk = vk;
    h->mods = mods;
    InvalidateRect(h->hwnd, nullptr, FALSE);
    if (changed && user)
        NotifyParent(h->hwnd, EN_CHANGE);
}

void OnKeyDown(Hotkey* h, UINT vk) {
    BYTE held = HeldModifiers();
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) {
        InvalidateRect(h->hwnd, nullptr, FALSE);  // the held modifiers show while no key is set
        return;
    }
    if (!held && (vk == VK_BACK || vk == VK_DELETE || vk == VK_ESCAPE || vk == VK_SPACE || vk == VK_TAB)) {
        Set(h, 0, 0, true);  // these keys clear the control instead of becoming a hot key
        return;
    }
    Set(h, static_cast<BYTE>(vk), static_cast<BYTE>(held | (IsExtended(vk) ? HOTKEYF_EXT : 0)), true);
}

void Paint(Hotkey* h) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h->hwnd, &ps);
    if (!dc)
        return;
    RECT rc;
    GetClientRect(h->hwnd, &rc);
    bool disabled = !IsWindowEnabled(h->hwnd);
    SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    HWND parent = GetParent(h->hwnd);
    UINT ctl = disabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    auto brush = reinterpret_cast<HBRUSH>(
        parent ? SendMessageW(parent, ctl, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h->hwnd))
               : 0);
    FillRect(dc, &rc, brush ? brush : GetSysColorBrush(COLOR_WINDOW));
    std::u16string text = h->vk                             ? Describe(h->mods, h->vk)
                          : (HeldModifiers() && h->focused) ? Describe(HeldModifiers(), 0)
                                                            : u"None";
    HGDIOBJ old = SelectObject(dc, ControlFont(h->font));
    SetBkMode(dc, TRANSPARENT);
    RECT tr{rc.left + 2, rc.top, rc.right - 2, rc.bottom};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (h->focused) {
        RECT calc = tr;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &calc,
                  DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
        RECT caret{calc.right + 1, (rc.top + rc.bottom) / 2 - 6, calc.right + 2,
                   (rc.top + rc.bottom) / 2 + 6};
        FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
    }
    SelectObject(dc, old);
    EndPaint(h->hwnd, &ps);
}

LRESULT HandleMessage(Hotkey* h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case HKM_SETHOTKEY:
            Set(h, LOBYTE(LOWORD(wParam)), HIBYTE(LOWORD(wParam)), false);
            return 0;
        case HKM_GETHOTKEY:
            return MAKEWORD(h->vk, h->mods);
        case HKM_SETRULES:
            h->invalid = static_cast<WORD>(wParam);
            h->fallback = static_cast<BYTE>(LOWORD(lParam));
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            OnKeyDown(h, static_cast<UINT>(wParam));
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            InvalidateRect(h->hwnd, nullptr, FALSE);
            return 0;
        case WM_CHAR:
        case WM_SYSCHAR:
            return 0;  // keys, not characters, make the combination
        case WM_GETDLGCODE:
            return DLGC_WANTCHARS | DLGC_WANTARROWS;
        case WM_SETFONT:
            h->font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam))
                InvalidateRect(h->hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(h->font);
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            h->focused = msg == WM_SETFOCUS;
            InvalidateRect(h->hwnd, nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN:
            SetFocus(h->hwnd);
            return 0;
        case WM_ENABLE:
            InvalidateRect(h->hwnd, nullptr, FALSE);
            return 0;
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            return AnswerText(Describe(h->mods, h->vk), msg, wParam, lParam);
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            Paint(h);
            return 0;
        default:
            return DefWindowProcW(h->hwnd, msg, wParam, lParam);
    }
}

}  // namespace

LRESULT HotkeyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return RunControl<Hotkey>(hwnd, msg, wParam, lParam, HandleMessage);
}

}  // namespace vireola::ui
