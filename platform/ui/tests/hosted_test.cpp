// A dialog that hosts an edit, a combo box and a hot-key control, with a tool tip and a pop-up menu,
// driven only by injected input, as a user would.
#include <gtest/gtest.h>

#include "platform/ui/commctrl.h"
#include "platform/ui/tests/controls_support.h"

using namespace uitest;
namespace t = vireola::ui::test;

namespace {

class HostedTest : public UiTest {};

void Tap(BYTE vk) {
    t::Key(vk, true);
    t::Key(vk, false);
}

TEST_F(HostedTest, ControlsOfOneDialogTakeTypedTextMenusAndTips) {
    t::UseManualClock();
    HWND dialog = MakeWindow(WS_POPUP | WS_VISIBLE, 200, 200, 420, 200);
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

    // Typed keys, and a character an input method composed.
    SetFocus(edit);
    Tap('H');
    Tap('I');
    t::Text(u"\u00e9");
    Pump();
    EXPECT_EQ(TextOf(edit), u"hi\u00e9");

    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"first"));
    SetFocus(combo);
    Tap('X');
    Pump();
    EXPECT_EQ(TextOf(combo), u"x");

    SetFocus(hotkey);
    Press('K', kCtrl | kAlt);
    EXPECT_EQ(SendMessageW(hotkey, HKM_GETHOTKEY, 0, 0), MAKEWORD('K', HOTKEYF_CONTROL | HOTKEYF_ALT));

    // A pop-up menu chosen by keyboard.
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 101, u"&Open");
    AppendMenuW(menu, MF_STRING, 102, u"&Save");
    Tap(VK_DOWN);
    Tap(VK_DOWN);
    Tap(VK_RETURN);
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 250, 250, dialog, nullptr), 102);
    DestroyMenu(menu);

    // The tip of the edit shows after the cursor rested on it for the initial delay.
    RECT r;
    GetWindowRect(edit, &r);
    t::MouseMove(r.left + 20, r.top + 10);
    Pump();
    EXPECT_FALSE(IsWindowVisible(tip));
    t::AdvanceClock(500);
    Pump();
    EXPECT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(TextOf(tip), u"Type here");
}

}  // namespace
