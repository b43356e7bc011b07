// A dialog that hosts an edit, a combo box and a hot-key control, with a tool tip and a pop-up menu,
// driven only by input as a user makes it. The same scenario runs on the headless backend (input
// injected into the window layer) and on an X server (input made by the server's keyboard and pointer).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/commctrl.h"
#include "platform/ui/tests/controls_support.h"

namespace uitest {

// How the scenario's input reaches the program, and how it waits for its effects.
class InputDriver {
public:
    virtual ~InputDriver() = default;
    // A shown top-level window of the given size that has the keyboard.
    virtual HWND MakeDialog(int x, int y, int width, int height) = 0;
    // Key presses by virtual key ('A'..'Z', VK_DOWN, VK_RETURN...), each pressed and released.
    virtual void Keys(const std::vector<BYTE>& keys) = 0;
    // A key pressed while the modifiers (kCtrl, kAlt, kShift) are held.
    virtual void Chord(BYTE key, int mods) = 0;
    // The acute accent and then the letter, as a dead key or an input method composes them.
    virtual void ComposeAcute(BYTE letter) = 0;
    virtual void PointerTo(int screenX, int screenY) = 0;
    // Runs the test thread's messages until done() holds; false when it never does.
    virtual bool Until(const std::function<bool()>& done) = 0;
    // The window can be seen on the screen.
    virtual bool OnScreen(HWND top) { return IsWindowVisible(top) != FALSE; }
};

namespace hosted {

// Records the mouse moves a window handled before the procedure it replaces saw them.
inline std::vector<HWND>& Moves() {
    static std::vector<HWND> moves;
    return moves;
}
inline WNDPROC& Previous() {
    static WNDPROC previous = nullptr;
    return previous;
}
inline LRESULT RecordMoves(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_MOUSEMOVE)
        Moves().push_back(h);
    return CallWindowProcW(Previous(), h, m, w, l);
}

}  // namespace hosted

// The ui clock must be the manual one, so the tip's delay passes only when the scenario says.
inline void RunHostedScenario(InputDriver& input) {
    HWND dialog = input.MakeDialog(200, 200, 420, 200);
    ASSERT_TRUE(dialog);
    auto child = [&](const char16_t* cls, DWORD style, int y, int id) {
        return CreateWindowExW(0, cls, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10, y, 300, 24,
                               dialog, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    };
    HWND edit = child(u"EDIT", ES_AUTOHSCROLL, 10, 1);
    HWND combo = child(u"COMBOBOX", CBS_DROPDOWN | CBS_AUTOHSCROLL, 50, 2);
    HWND hotkey = child(HOTKEY_CLASSW, 0, 90, 3);
    ASSERT_TRUE(edit && combo && hotkey);
    HWND tip =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0,
                        0, 0, 0, dialog, nullptr, nullptr, nullptr);
    TOOLINFOW ti{sizeof ti, TTF_IDISHWND | TTF_SUBCLASS,     dialog, reinterpret_cast<UINT_PTR>(edit), {},
                 nullptr,   const_cast<LPWSTR>(u"Type here")};
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    hosted::Moves().clear();
    hosted::Previous() = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&hosted::RecordMoves)));

    // Typed keys, and a composed character.
    SetFocus(edit);
    input.Keys({'H', 'I'});
    input.ComposeAcute('E');
    EXPECT_TRUE(input.Until([&] { return TextOf(edit) == u"hi\u00e9"; })) << "edit holds " << [&] {
        std::string units;
        for (char16_t c : TextOf(edit))
            units += " #" + std::to_string(static_cast<unsigned>(c));
        return units;
    }();

    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"first"));
    SetFocus(combo);
    input.Keys({'X'});
    EXPECT_TRUE(input.Until([&] { return TextOf(combo) == u"x"; }));

    SetFocus(hotkey);
    input.Chord('K', kCtrl | kAlt);
    EXPECT_TRUE(input.Until([&] {
        return SendMessageW(hotkey, HKM_GETHOTKEY, 0, 0) == MAKEWORD('K', HOTKEYF_CONTROL | HOTKEYF_ALT);
    }));

    // A pop-up menu chosen by keyboard once it is up and waiting.
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 101, u"&Open");
    AppendMenuW(menu, MF_STRING, 102, u"&Save");
    bool typed = false;
    TheLog().hooks[dialog] = [&](UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_ENTERIDLE && !typed) {
            typed = true;
            input.Keys({VK_DOWN, VK_DOWN, VK_RETURN});
        }
        return false;
    };
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 250, 250, dialog, nullptr), 102);
    TheLog().hooks.erase(dialog);
    DestroyMenu(menu);

    // The tip of the edit shows once the pointer rested on it for the initial delay (500 ms).
    RECT r;
    GetWindowRect(edit, &r);
    input.PointerTo(r.left + 20, r.top + 10);
    ASSERT_TRUE(input.Until([&] { return !hosted::Moves().empty(); }));
    vireola::ui::test::AdvanceClock(499);
    Pump();
    EXPECT_FALSE(IsWindowVisible(tip));
    vireola::ui::test::AdvanceClock(1);
    EXPECT_TRUE(input.Until([&] { return IsWindowVisible(tip) != FALSE; }));
    EXPECT_EQ(TextOf(tip), u"Type here");
    EXPECT_TRUE(input.OnScreen(tip));
    SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hosted::Previous()));
}

}  // namespace uitest
