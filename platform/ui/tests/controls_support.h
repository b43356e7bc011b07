// Shared helpers of the control tests: a parent window that records the notifications of its
// children, keys pressed with modifiers, and reading a control's text.
#pragma once

#include <string>
#include <vector>

#include "platform/com/streams.h"
#include "platform/ui/tests/ui_test_support.h"

namespace uitest {

enum Mods { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4 };

// Presses and releases a key with modifiers, then runs the queue.
inline void Press(BYTE vk, int mods = kNone) {
    using vireola::ui::test::Key;
    const std::pair<int, BYTE> modifiers[] = {{kCtrl, VK_CONTROL}, {kShift, VK_SHIFT}, {kAlt, VK_MENU}};
    for (auto [bit, key] : modifiers) {
        if (mods & bit)
            Key(key, true);
    }
    Key(vk, true);
    Key(vk, false);
    for (auto [bit, key] : modifiers) {
        if (mods & bit)
            Key(key, false);
    }
    Pump();
}

inline void Type(std::u16string_view text) {
    vireola::ui::test::Text(text);
    Pump();
}

inline std::u16string TextOf(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    std::u16string s(static_cast<size_t>(n) + 1, u'\0');
    int got = GetWindowTextW(hwnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(got));
    return s;
}

// The codes of WM_COMMAND notifications the parent received from one control.
inline std::vector<UINT> Notifications(HWND control) {
    std::vector<UINT> codes;
    for (auto& e : TheLog().entries) {
        if (e.msg == WM_COMMAND && reinterpret_cast<HWND>(e.lParam) == control)
            codes.push_back(HIWORD(e.wParam));
    }
    return codes;
}

inline int LineHeightOfDefaultFont() {
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    DeleteDC(dc);
    return tm.tmHeight;
}

// Clipboard text through the public functions.
inline bool SetClipText(const std::u16string& text) {
    if (!OpenClipboard(nullptr))
        return false;
    EmptyClipboard();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    std::copy_n(text.c_str(), text.size() + 1, static_cast<char16_t*>(GlobalLock(h)));
    GlobalUnlock(h);
    bool ok = SetClipboardData(CF_UNICODETEXT, h) != nullptr;
    CloseClipboard();
    return ok;
}
inline bool GetClipText(std::u16string* text) {
    if (!OpenClipboard(nullptr))
        return false;
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    if (h) {
        *text = static_cast<const char16_t*>(GlobalLock(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return h != nullptr;
}

inline bool Contains(const std::vector<UINT>& v, UINT x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

class ControlTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        parent = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 400, 300);
        TheLog().Watch({WM_COMMAND});
    }
    HWND parent = nullptr;
};

}  // namespace uitest
