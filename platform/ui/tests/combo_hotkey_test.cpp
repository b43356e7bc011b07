#include <gtest/gtest.h>

#include "platform/ui/commctrl.h"
#include "platform/ui/tests/controls_support.h"

using namespace uitest;
namespace t = vireola::ui::test;

namespace {

class ComboTest : public ControlTest {
protected:
    HWND MakeCombo(DWORD kind, const std::vector<const char16_t*>& items = {u"alpha", u"beta", u"gamma"}) {
        // The style the skinned combo box uses, with its kind.
        HWND c = CreateWindowExW(0, u"COMBOBOX", nullptr, 0x56200440 | kind, 20, 20, 150, 200, parent,
                                 reinterpret_cast<HMENU>(9), nullptr, nullptr);
        EXPECT_NE(c, nullptr);
        for (auto* s : items)
            SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        TheLog().Clear();
        return c;
    }
    static void Click(POINT screen) {
        t::MouseMove(screen.x, screen.y);
        t::MouseButton(t::Button::Left, true);
        t::MouseButton(t::Button::Left, false);
        Pump();
    }
    static POINT FieldPoint(HWND c) {
        RECT r;
        GetWindowRect(c, &r);
        return {r.left + 10, (r.top + r.bottom) / 2};
    }
    static POINT RowPoint(HWND c, int row) {
        RECT r;
        GetWindowRect(c, &r);
        int h = static_cast<int>(SendMessageW(c, CB_GETITEMHEIGHT, 0, 0));
        return {r.left + 10, r.bottom + 1 + row * h + h / 2};
    }
    static std::u16string Item(HWND c, int i) {
        std::u16string s(static_cast<size_t>(SendMessageW(c, CB_GETLBTEXTLEN, i, 0)), u'\0');
        SendMessageW(c, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(s.data()));
        return s;
    }
};

TEST_F(ComboTest, MessageTable) {
    HWND c = MakeCombo(CBS_DROPDOWNLIST | CBS_SORT, {u"pear", u"Apple", u"fig"});
    EXPECT_EQ(SendMessageW(c, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(Item(c, 0), u"Apple");  // sorted without case
    EXPECT_EQ(Item(c, 2), u"pear");
    EXPECT_EQ(SendMessageW(c, CB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"banana")), 1);
    EXPECT_EQ(SendMessageW(c, CB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")), CB_ERR);
    EXPECT_EQ(SendMessageW(c, CB_GETLBTEXTLEN, 7, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(c, CB_FINDSTRING, -1, reinterpret_cast<LPARAM>(u"F")), 2);
    EXPECT_EQ(SendMessageW(c, CB_FINDSTRING, 2, reinterpret_cast<LPARAM>(u"a")), 0);  // wraps around
    EXPECT_EQ(SendMessageW(c, CB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>(u"PEAR")), 3);
    EXPECT_EQ(SendMessageW(c, CB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>(u"pea")), CB_ERR);
    EXPECT_EQ(SendMessageW(c, CB_SELECTSTRING, -1, reinterpret_cast<LPARAM>(u"ba")), 1);
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(TextOf(c), u"banana");
    EXPECT_TRUE(SendMessageW(c, CB_SETITEMDATA, 1, 0x1234));
    EXPECT_EQ(SendMessageW(c, CB_GETITEMDATA, 1, 0), 0x1234);
    EXPECT_EQ(SendMessageW(c, CB_DELETESTRING, 0, 0), 3);
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 0);  // the selection follows its item
    EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 5, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), CB_ERR);
    SendMessageW(c, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(c, CB_GETCOUNT, 0, 0), 0);
    // Programmatic changes notify nothing.
    EXPECT_TRUE(Notifications(c).empty());
}

TEST_F(ComboTest, KeyboardSelectsAndDropsDown) {
    HWND c = MakeCombo(CBS_DROPDOWNLIST);
    SetFocus(c);
    TheLog().Clear();
    Press(VK_DOWN);
    Press(VK_DOWN);
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Notifications(c), (std::vector<UINT>{CBN_SELCHANGE, CBN_SELCHANGE}));
    Type(u"g");
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 2);
    TheLog().Clear();
    Press(VK_F4);
    EXPECT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
    Press(VK_UP);
    Press(VK_RETURN);
    EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Notifications(c), (std::vector<UINT>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
}

TEST_F(ComboTest, MouseChoosesFromTheDroppedList) {
    HWND c = MakeCombo(CBS_DROPDOWNLIST);
    Click(FieldPoint(c));
    ASSERT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(GetFocus(), c);
    Click(RowPoint(c, 2));
    EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Notifications(c),
              (std::vector<UINT>{CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
    // A press elsewhere closes the list and keeps the selection.
    TheLog().Clear();
    Click(FieldPoint(c));
    ASSERT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
    Click({350, 350});
    EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Notifications(c), (std::vector<UINT>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ComboTest, EditableComboHasAnEditChild) {
    HWND c = MakeCombo(CBS_DROPDOWN);
    RECT r;
    GetWindowRect(c, &r);
    EXPECT_EQ(r.bottom - r.top, SendMessageW(c, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    HWND edit = GetWindow(c, GW_CHILD);
    ASSERT_NE(edit, nullptr);
    WCHAR cls[16];
    GetClassNameW(edit, cls, 16);
    EXPECT_EQ(std::u16string(cls), u"Edit");
    SendMessageW(c, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(TextOf(edit), u"beta");
    SetFocus(c);
    EXPECT_EQ(GetFocus(), edit);
    TheLog().Clear();
    Press(VK_END);
    Type(u"x");
    EXPECT_EQ(TextOf(c), u"betax");
    EXPECT_EQ(Notifications(c), (std::vector<UINT>{CBN_EDITUPDATE, CBN_EDITCHANGE}));
    SendMessageW(c, CB_LIMITTEXT, 5, 0);
    Type(u"y");
    EXPECT_EQ(TextOf(c), u"betax");
}

struct HotkeyCase {
    const char* name;
    BYTE vk;
    int mods;
    WORD value;
    const char16_t* text;
};

TEST_F(ComboTest, HotkeyKeepsTheTypedCombination) {
    HWND h = CreateWindowExW(0, HOTKEY_CLASSW, nullptr, 0x56000080, 20, 60, 150, 24, parent,
                             reinterpret_cast<HMENU>(4), nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    SetFocus(h);
    EXPECT_EQ(TextOf(h), u"None");
    const HotkeyCase cases[] = {
        {"ctrl alt letter", 'X', kCtrl | kAlt, MAKEWORD('X', HOTKEYF_CONTROL | HOTKEYF_ALT),
         u"Ctrl + Alt + X"},
        {"shift function key", VK_F1, kShift, MAKEWORD(VK_F1, HOTKEYF_SHIFT), u"Shift + F1"},
        {"extended key", VK_DELETE, kCtrl, MAKEWORD(VK_DELETE, HOTKEYF_CONTROL | HOTKEYF_EXT),
         u"Ctrl + Delete"},
        {"system key", VK_F10, kAlt, MAKEWORD(VK_F10, HOTKEYF_ALT), u"Alt + F10"},
        {"backspace clears", VK_BACK, kNone, 0, u"None"},
        {"all three", 'Q', kCtrl | kShift | kAlt,
         MAKEWORD('Q', HOTKEYF_CONTROL | HOTKEYF_SHIFT | HOTKEYF_ALT), u"Ctrl + Shift + Alt + Q"},
    };
    for (const HotkeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Press(c.vk, c.mods);
        EXPECT_EQ(SendMessageW(h, HKM_GETHOTKEY, 0, 0), c.value);
        EXPECT_EQ(TextOf(h), c.text);
    }
    EXPECT_TRUE(Contains(Notifications(h), EN_CHANGE));
    // Characters never change it; a rule turns a bare key into Ctrl + key.
    Type(u"abc");
    EXPECT_EQ(TextOf(h), u"Ctrl + Shift + Alt + Q");
    SendMessageW(h, HKM_SETRULES, HKCOMB_NONE | HKCOMB_S, MAKELPARAM(HOTKEYF_CONTROL, 0));
    Press('A');
    EXPECT_EQ(SendMessageW(h, HKM_GETHOTKEY, 0, 0), MAKEWORD('A', HOTKEYF_CONTROL));
    TheLog().Clear();
    SendMessageW(h, HKM_SETHOTKEY, MAKEWORD(VK_HOME, HOTKEYF_SHIFT | HOTKEYF_EXT), 0);
    EXPECT_EQ(TextOf(h), u"Shift + Home");
    EXPECT_TRUE(Notifications(h).empty());
}

}  // namespace
