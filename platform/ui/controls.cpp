// The class table of the built-in controls and the helpers they share.
#include <algorithm>
#include <cstring>

#include "platform/ui/controls_internal.h"
#include "platform/ui/ui_internal.h"

namespace vireola::ui {

void RegisterSystemClassesLocked() {
    static bool done = false;
    if (done)
        return;
    done = true;
    struct Entry {
        const char16_t* name;
        WNDPROC proc;
        UINT style;
        LPCWSTR cursor;
        int background;  // COLOR_xxx + 1, or 0
    };
    static const Entry kClasses[] = {
        {u"Edit", EditProc, CS_DBLCLKS | CS_PARENTDC, IDC_IBEAM, 0},
        {kMenuClass, MenuWindowProc, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW, 0},
        {u"tooltips_class32", TooltipProc, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW, 0},
        {u"ComboBox", ComboProc, CS_DBLCLKS | CS_PARENTDC | CS_VREDRAW | CS_HREDRAW, IDC_ARROW, 0},
        {kComboListClass, ComboListProc, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW, 0},
        {u"msctls_hotkey32", HotkeyProc, 0, IDC_ARROW, 0},
        {kDialogClass, DialogBoxProc, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW, COLOR_BTNFACE + 1},
    };
    for (const Entry& e : kClasses) {
        std::u16string key(e.name);
        for (auto& c : key) {
            if (c >= u'A' && c <= u'Z')
                c = c - u'A' + u'a';
        }
        if (State().classes.count(key))
            continue;
        auto cls = std::make_shared<WindowClass>();
        cls->name = e.name;
        cls->style = e.style | CS_GLOBALCLASS;
        cls->proc = e.proc;
        cls->cursor = LoadCursorW(nullptr, e.cursor);
        cls->background = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(e.background));
        cls->wndExtra = sizeof(void*);
        cls->atom = State().nextAtom++;
        State().classes[key] = cls;
    }
}

void NotifyParent(HWND hwnd, UINT code) {
    HWND parent = GetParent(hwnd);
    if (!parent)
        return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

LRESULT AnswerText(const std::u16string& text, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_GETTEXTLENGTH)
        return static_cast<LRESULT>(text.size());
    auto* buf = reinterpret_cast<LPWSTR>(lParam);
    if (!buf || wParam == 0)
        return 0;
    size_t n = std::min<size_t>(wParam - 1, text.size());
    std::copy_n(text.data(), n, buf);
    buf[n] = 0;
    return static_cast<LRESULT>(n);
}

HBRUSH ControlBackground(HWND hwnd, HDC dc, bool staticLook) {
    UINT ctl = staticLook ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    HWND parent = GetParent(hwnd);
    auto brush = reinterpret_cast<HBRUSH>(
        parent ? SendMessageW(parent, ctl, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)) : 0);
    if (!brush)
        brush = reinterpret_cast<HBRUSH>(
            DefWindowProcW(hwnd, ctl, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
    return brush;
}

HFONT ControlFont(HFONT font) {
    return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

LOGFONTW ControlLogFont(HFONT font) {
    LOGFONTW lf{};
    if (!GetObjectW(font, sizeof lf, &lf))
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    return lf;
}

SIZE MeasureText(HFONT font, const std::u16string& text) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, ControlFont(font));
    SIZE size{0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (text.empty()) {
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        size.cy = tm.tmHeight;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return size;
}

int LineHeightOf(HFONT font) {
    return MeasureText(font, u"").cy;
}

}  // namespace vireola::ui
