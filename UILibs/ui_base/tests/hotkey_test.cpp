/*
 * Tests two hot key controls in one dialog: one that turns keystrokes into a stored combination
 * with a readable text, and a native window that reports its value to the receiver. Chord plays
 * key presses into the first control, and the tests compare its window text with Key and
 * Modifiers. The second is set by message and observed through the event log as the focus moves on
 * to the edit field.
 */
#include <gtest/gtest.h>

#include "UILibs/ui_base/windows/bk_dialog.h"
#include "UILibs/ui_base/controls/bk_hotkey.h"
#include "UILibs/ui_base/tests/dialog_fixture.h"
#include "platform/ui/commctrl.h"
#include "testing/recording_host.h"

namespace {

namespace test = vireola::ui::test;
using vireola::testing::EventLog;
using vireola::testing::LogEntries;
using Log = std::vector<std::string>;

const char kLayout[] =
    "<div width=\"300\" height=\"100\" crbg=\"FFFFFF\">"
    "<hotkeyctrl id=\"1\" pos=\"10,10,150,30\"/><hotkey id=\"2\" pos=\"10,40,150,60\"/>"
    "<edit id=\"3\" pos=\"10,70,150,90\"/></div>";

class HotKeys : public dialogtest::LayoutFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        Open(kLayout, {1, 2});
        ctrl = dynamic_cast<CBkHotKeyCtrl*>(dialog.FindChildByCmdID(1));
        ASSERT_NE(ctrl, nullptr);
        ASSERT_NE(Hwnd(1), nullptr);
    }
    std::u16string Text() {
        char16_t buf[64] = {};
        GetWindowTextW(Hwnd(1), buf, 64);
        return buf;
    }
    // Holds the modifiers, presses and releases the key, lets the modifiers go.
    void Chord(std::initializer_list<BYTE> modifiers, BYTE vk) {
        ::SetFocus(Hwnd(1));
        // The modifiers go down before the key, so they are already held when it arrives, and come
        // up after it. The combination therefore has to survive their release.
        for (BYTE m : modifiers)
            test::Key(m, true);
        test::Key(vk, true);
        test::Key(vk, false);
        for (BYTE m : modifiers)
            test::Key(m, false);
        Run();
    }
    CBkHotKeyCtrl* ctrl = nullptr;
};

TEST_F(HotKeys, CapturedCombinationsAndRefusals) {
    // The mask adds Shift 1, Ctrl 2 and Alt 4, so Ctrl + Alt gives 6. Refused combinations read
    // "无" and store 0, 0. The numeric pad's plus and minus are stored as the OEM keys.
    const struct {
        std::initializer_list<BYTE> modifiers;
        BYTE key;
        const char16_t* text;
        WORD storedKey, storedMask;
    } cases[] = {
        {{VK_CONTROL, VK_MENU}, 'X', u"Ctrl + Alt + X", 'X', 6},
        {{VK_CONTROL}, 'C', u"无", 0, 0},
        {{}, VK_ESCAPE, u"无", 0, 0},
        {{}, VK_F1, u"无", 0, 0},
        {{VK_SHIFT, VK_MENU}, 'Q', u"无", 0, 0},
        {{VK_SHIFT}, 'Q', u"Shift + Q", 'Q', 1},
        {{VK_CONTROL}, VK_ADD, u"Ctrl + +", VK_OEM_PLUS, 2},
        {{VK_CONTROL, VK_SHIFT}, VK_SUBTRACT, u"Ctrl + Shift + -", VK_OEM_MINUS, 3},
        {{VK_MENU}, VK_F10, u"Alt + F10", VK_F10, 4},
        {{}, VK_F10, u"F10", VK_F10, 0},
        {{VK_CONTROL}, VK_HOME, u"Ctrl + Home", VK_HOME, 2},  // the extended key's name
    };
    // All rows use the same control, so a refused row must also wipe what an earlier one stored:
    // Ctrl + C follows the accepted Ctrl + Alt + X.
    for (const auto& c : cases) {
        Chord(c.modifiers, c.key);
        EXPECT_EQ(Text(), c.text) << int(c.key);
        EXPECT_EQ(ctrl->Key(), c.storedKey) << int(c.key);
        EXPECT_EQ(ctrl->Modifiers(), c.storedMask) << int(c.key);
    }
    // A modifier alone clears an earlier combination.
    Chord({VK_SHIFT}, 'Q');
    ASSERT_EQ(ctrl->Key(), 'Q');
    ::SetFocus(Hwnd(1));
    // Pumped once with Ctrl down and once after its release, so neither message may bring the old
    // combination back.
    test::Key(VK_CONTROL, true);
    Run();
    test::Key(VK_CONTROL, false);
    Run();
    EXPECT_EQ(Text(), u"无");
    EXPECT_EQ(ctrl->Key(), 0);
    // Characters never reach the text.
    SendMessageW(Hwnd(1), WM_CHAR, 'a', 0);
    EXPECT_EQ(Text(), u"无");
    // DLGC_WANTALLKEYS claims Tab too, which a dialog would otherwise use to move the focus.
    EXPECT_EQ(SendMessageW(Hwnd(1), WM_GETDLGCODE, VK_TAB, 0),
              DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_WANTCHARS);
}

TEST_F(HotKeys, RefusedTable) {
    EXPECT_TRUE(CBkHotKeyCtrl::IsRefused(CBkHotKeyCtrl::ModCtrl, 'O'));
    EXPECT_TRUE(CBkHotKeyCtrl::IsRefused(CBkHotKeyCtrl::ModShift | CBkHotKeyCtrl::ModAlt, 'S'));
    EXPECT_TRUE(CBkHotKeyCtrl::IsRefused(0, VK_SPACE));
    // The modifiers and the key are matched together: Space is refused alone but allowed with
    // Ctrl.
    EXPECT_FALSE(CBkHotKeyCtrl::IsRefused(CBkHotKeyCtrl::ModCtrl, VK_SPACE));
    EXPECT_FALSE(CBkHotKeyCtrl::IsRefused(0, 0));  // the empty rows match no real key
    EXPECT_EQ(CBkHotKeyCtrl::Format(0, 0), u"无");
}

TEST_F(HotKeys, NativeControlReportsItsCombinationWhenItLosesTheFocus) {
    char16_t name[32] = {};
    GetClassNameW(Hwnd(2), name, 32);
    EXPECT_EQ(std::u16string(name), u"BKHotkey");
    SendMessageW(Hwnd(2), HKM_SETHOTKEY, MAKEWORD('K', HOTKEYF_CONTROL | HOTKEYF_ALT), 0);
    ::SetFocus(Hwnd(2));
    Run();
    // Neither setting the value nor gaining the focus is reported, only losing it below.
    EXPECT_TRUE(LogEntries("notify").empty());
    ::SetFocus(Hwnd(3));
    Run();
    // The key is in the low byte and the modifiers in the high byte: 'K' is 0x4B and Ctrl + Alt is
    // 6, so the log shows 0x064B, or 1611.
    const LRESULT value = MAKEWORD('K', HOTKEYF_CONTROL | HOTKEYF_ALT);
    EXPECT_EQ(LogEntries("notify 0x10000601"), Log{"notify 0x10000601 #2 " + std::to_string(value) + ",0 0"});
    // Without a receiver nothing is sent.
    dialog.FindChildByCmdID(2)->SetNotify(nullptr);
    EventLog().clear();
    ::SetFocus(Hwnd(2));
    ::SetFocus(Hwnd(3));
    Run();
    EXPECT_TRUE(LogEntries("notify").empty());
}

}  // namespace
