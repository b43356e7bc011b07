/*
 * Drives native combo boxes in a dialog built from a layout with keyboard input and checks the
 * notifications that reach the event log. The fixture opens one dialog with three combos and gives
 * each the same three items; the tests then send keys and compare log lines. Expectations about
 * input come after a Run, directly or through Press, and the log is cleared between steps so that
 * entries of an earlier step do not count.
 */
#include <gtest/gtest.h>

#include "UILibs/ui_base/windows/bk_dialog.h"
#include "UILibs/ui_base/controls/bk_wnd_combobox.h"
#include "UILibs/ui_base/tests/dialog_fixture.h"
#include "platform/ui/controls.h"
#include "testing/recording_host.h"

namespace {

namespace test = vireola::ui::test;
using vireola::testing::EventLog;
using vireola::testing::LogEntries;
using Log = std::vector<std::string>;

// Combos 1 and 3 are editable and only 1 also asks for Enter, so 1 against 3 isolates want_return
// and 3 against 2 isolates editable.
const char kComboBoxLayout[] =
    "<div width=\"300\" height=\"100\" crbg=\"FFFFFF\">"
    "<combobox id=\"1\" pos=\"10,10,150,30\" editable=\"1\" want_return=\"1\"/>"
    "<combobox id=\"2\" pos=\"10,40,150,60\"/>"
    "<combobox id=\"3\" pos=\"160,10,290,30\" editable=\"1\"/></div>";

class NativeCombos : public dialogtest::LayoutFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        Open(kComboBoxLayout, {1, 2, 3});
        for (int id = 1; id <= 3; ++id) {
            ASSERT_NE(Combo(id), nullptr) << id;
            for (const char16_t* item : {u"alpha", u"beta", u"gamma"})
                SendMessageW(Hwnd(id), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        }
    }
    void Press(BYTE vk) {
        test::Key(vk, true);
        test::Key(vk, false);
        Run();
    }
    CBkWndCombobox* Combo(int id) { return dynamic_cast<CBkWndCombobox*>(dialog.FindChildByCmdID(id)); }
};

TEST_F(NativeCombos, StylesFollowEditable) {
    // The mask 3 keeps the combo type: CBS_DROPDOWN is 2 and CBS_DROPDOWNLIST is 3, so testing the
    // CBS_DROPDOWN bit alone would match both.
    EXPECT_EQ(GetWindowLongW(Hwnd(1), GWL_STYLE) & 3, CBS_DROPDOWN);
    EXPECT_EQ(GetWindowLongW(Hwnd(2), GWL_STYLE) & 3, CBS_DROPDOWNLIST);
    EXPECT_NE(Combo(1)->EditHwnd(), nullptr);
    EXPECT_EQ(Combo(2)->EditHwnd(), nullptr);
    EXPECT_EQ(Combo(2)->SetAttribute("bogus", "1", FALSE), E_FAIL);
}

TEST_F(NativeCombos, SelectionEditsAndEnterAreReported) {
    // Choosing an item by keyboard.
    ::SetFocus(Hwnd(2));
    Run();
    EXPECT_TRUE(Combo(2)->IsFocused());
    Press(VK_DOWN);
    Press(VK_DOWN);
    // The last number follows the selection: the first Down goes from none to item 0, the second
    // to item 1.
    EXPECT_EQ(LogEntries("notify 0x10000701"),
              (Log{"notify 0x10000701 #2 0,0 0", "notify 0x10000701 #2 0,0 1"}));
    // A non-editable combo box reports no edits or Enter.
    EventLog().clear();
    Press(VK_RETURN);
    EXPECT_TRUE(LogEntries("notify 0x10000702").empty());
    EXPECT_TRUE(LogEntries("notify 0x10000703").empty());

    // Typing in an editable one reports the edit; Enter only with "want_return".
    for (int id : {1, 3}) {
        EventLog().clear();
        ::SetFocus(Hwnd(id));
        Run();
        EXPECT_EQ(GetFocus(), Combo(id)->EditHwnd());
        EXPECT_TRUE(Combo(id)->IsFocused());
        test::Text(u"x");
        Run();
        EXPECT_EQ(LogEntries("notify 0x10000702"),
                  Log{"notify 0x10000702 #" + std::to_string(id) + " 0,0 -1"});
        Press(VK_RETURN);
        EXPECT_EQ(LogEntries("notify 0x10000703").size(), id == 1 ? 1u : 0u) << id;
    }
    // The focus leaves: the element is no longer focused.
    ::SetFocus(Hwnd(2));
    Run();
    EXPECT_FALSE(Combo(3)->IsFocused());

    // Without a receiver nothing is sent.
    Combo(1)->SetNotify(nullptr);
    // Cleared before the focus moves, so a notification caused by the focus change alone would
    // fail the test too.
    EventLog().clear();
    ::SetFocus(Hwnd(1));
    test::Text(u"y");
    Press(VK_RETURN);
    EXPECT_TRUE(LogEntries("notify").empty());
}

}  // namespace
