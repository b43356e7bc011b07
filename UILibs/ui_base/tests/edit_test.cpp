/*
 * Exercises the skinned edit and the hosting of native windows by elements: styles from
 * attributes, default text, keys, change notifications, password masking and colours. Every
 * fixture test opens the same nine-element layout, in which the elements notify a recorder. Input
 * is injected and then run through the application's loop, so its message filters see the keys
 * before the windows do. Results are read from the notification log, the native windows and the
 * composed screen.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "UILibs/ui_base/windows/bk_dialog.h"
#include "UILibs/ui_base/controls/bk_edit.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "UILibs/ui_base/tests/dialog_fixture.h"
#include "platform/com/streams.h"
#include "testing/recording_host.h"

namespace {

namespace test = vireola::ui::test;
using vireola::testing::EventLog;
using vireola::testing::LogEntries;
using Log = std::vector<std::string>;

// Elements 1 to 5 are skinned edits, each with a different attribute under test. Elements 6 to 9
// host native windows: 6 and 8 differ in how the style is written, 7 names a class that is refused
// and 9 names none.
const char kEdits[] =
    "<div width=\"300\" height=\"200\" class=\"o\" crbg=\"FFFFFF\">"
    "<edit id=\"1\" pos=\"10,10,150,30\" class=\"field\" default_text=\"Search\" taborder=\"1\"/>"
    "<edit id=\"2\" pos=\"10,40,150,60\" password=\"1\" taborder=\"2\">secret</edit>"
    "<edit id=\"3\" pos=\"10,70,150,90\" readonly=\"1\" default_text=\"fixed\" taborder=\"3\"/>"
    "<edit id=\"4\" pos=\"10,100,150,120\" want_return=\"1\" taborder=\"4\">start</edit>"
    "<edit id=\"5\" pos=\"10,130,150,190\" multiline=\"1\" taborder=\"5\"/>"
    "<realctrl id=\"6\" pos=\"160,10,290,30\" ctrl=\"Edit\" style=\"50200000\"/>"
    "<realctrl id=\"7\" pos=\"160,40,290,60\" ctrl=\"BKDialog\"/>"
    "<realctrl id=\"8\" pos=\"160,70,290,90\" ctrl=\"edit\" style=\"0x50200000\"/>"
    "<realctrl id=\"9\" pos=\"160,100,290,120\"/></div>";
// Yellow field, blue border, red default text; grey when disabled.
const char kFieldSkin[] =
    "<edit name=\"field\" bg=\"FFFF00\" border=\"0000FF\" textdefault=\"FF0000\" bgdisable=\"808080\"/>";

// Counts the close requests that reach the dialog.
class CountingDialog : public CBkDialog {
public:
    // Counts the request and still passes it on, so the dialog behaves as usual. The low four bits
    // of a system command are used by the system itself, so they are masked off before the
    // comparison with SC_CLOSE.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override {
        closes += uMsg == WM_CLOSE || (uMsg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE);
        return CBkDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }
    int closes = 0;
};

class Edits : public dialogtest::LayoutFixtureOf<CountingDialog> {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // The first edit reaches its skin in two steps: its class "field" is a style class, and
        // that class names the skin "field".
        Open(kEdits, {1, 2, 3, 4, 5, 6, 7, 8, 9}, kFieldSkin, "<class name=\"field\" skin=\"field\"/>");
    }
    // Null when the element is not a skinned edit, for example the realctrl elements 6 to 9.
    CBkEdit* Edit(int id) { return dynamic_cast<CBkEdit*>(dialog.FindChildByCmdID(id)); }
    std::u16string WindowText(int id) {
        char16_t buf[64] = {};
        GetWindowTextW(Hwnd(id), buf, 64);
        return buf;
    }
    void Press(BYTE vk, BYTE modifier = 0) {
        // The modifier is pressed before the key and released after it, as a user would do; 0
        // means none. The queue is run once the whole sequence has been injected.
        if (modifier)
            test::Key(modifier, true);
        Type(vk);
        if (modifier)
            test::Key(modifier, false);
        Run();
    }
    void Click(int id) {
        // The point lies 5 pixels in from the element's top left corner, so in a filled edit the
        // click also places the caret near the start of the text.
        const RECT rc = *dialog.FindChildByCmdID(id)->GetRectPtr();
        ClickAt(dialog.m_hWnd, rc.left + 5, rc.top + 5);
        Run();
    }
    // Pixels of the composed screen inside the element's rectangle that are close to the colour.
    int CountNear(int id, uint32_t rgb) {
        int w = 0, h = 0;
        const std::vector<uint32_t> screen = test::ComposeScreen(&w, &h);
        // A copy, because the mapping to screen coordinates overwrites it and the element's own
        // rectangle must stay as it is.
        RECT rc = *dialog.FindChildByCmdID(id)->GetRectPtr();
        MapWindowPoints(dialog.m_hWnd, nullptr, reinterpret_cast<POINT*>(&rc), 2);
        int n = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x) {
                const uint32_t p = screen[static_cast<size_t>(y) * w + x];
                // The largest difference over the three colour channels decides; alpha is left
                // out. Against FF0000, C00000 differs by 63 and counts, while BF0000 differs by 64
                // and does not. The tolerance lets the softened edges of drawn text count.
                int d = 0;
                for (int shift = 0; shift < 24; shift += 8)
                    d = std::max(d, std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                             static_cast<int>((rgb >> shift) & 0xFF)));
                n += d < 64;
            }
        return n;
    }
};

TEST_F(Edits, WindowsFromAttributesAndOnlyHostableClasses) {
    char16_t name[32] = {};
    GetClassNameW(Hwnd(1), name, 32);
    EXPECT_EQ(std::u16string(name), u"BKEdit");
    // Bits that must be set and bits that must be clear in the window's style. For element 6,
    // 50200000 is read as hexadecimal and gives child, visible and vertical scroll bar. Element 8
    // is still a visible child although its style reads as 0.
    struct Case {
        int id;
        DWORD set, clear;
    } cases[] = {{1, ES_AUTOHSCROLL, ES_PASSWORD | ES_READONLY | WS_BORDER},
                 {2, ES_PASSWORD, ES_READONLY},
                 {3, ES_READONLY, ES_PASSWORD},
                 {5, ES_MULTILINE, ES_READONLY},
                 {6, WS_VSCROLL | WS_CHILD | WS_VISIBLE, 0},
                 {8, WS_CHILD | WS_VISIBLE, WS_VSCROLL}};  // "0x" makes the whole style 0
    for (const Case& c : cases) {
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(Hwnd(c.id), GWL_STYLE));
        EXPECT_EQ(style & c.set, c.set) << c.id;
        EXPECT_EQ(style & c.clear, 0u) << c.id;
        EXPECT_EQ(GetParent(Hwnd(c.id)), dialog.m_hWnd) << c.id;
    }
    // A class no skin may host is never made; no class, no window.
    EXPECT_EQ(Hwnd(7), nullptr);
    EXPECT_EQ(Hwnd(9), nullptr);
    // The window sits on the element, in the host's coordinates.
    RECT rc;
    GetWindowRect(Hwnd(6), &rc);
    MapWindowPoints(nullptr, dialog.m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    EXPECT_TRUE(elementtest::operator==(rc, RECT{160, 10, 290, 30})) << elementtest::Str(rc);
    CBkEdit probe;
    EXPECT_EQ(probe.SetAttribute("maxlength", "5", TRUE), 1);
    EXPECT_EQ(probe.SetAttribute("want_tab", "1", TRUE), 1);
    // Attribute names are case-sensitive, so "readOnly" is not taken for "readonly".
    EXPECT_EQ(probe.SetAttribute("readOnly", "1", TRUE), E_FAIL);
}

TEST_F(Edits, NativeWindowsFollowTheElementAndAdoptedOnesAreNeverDestroyed) {
    CBkWnd* own = dialog.FindChildByCmdID(6);
    // Taken now, since the element can no longer be asked for the window after its OnDestroy.
    HWND ownWindow = Hwnd(6);
    own->SetVisible(FALSE, TRUE);
    EXPECT_FALSE(IsWindowVisible(ownWindow));
    own->SetVisible(TRUE, TRUE);
    EXPECT_TRUE(IsWindowVisible(ownWindow));
    own->SetDisabled(TRUE);
    EXPECT_FALSE(IsWindowEnabled(ownWindow));
    own->SetDisabled(FALSE);
    EXPECT_TRUE(IsWindowEnabled(ownWindow));

    // A window another object made and keeps: placed by the element, left alone when it goes.
    HWND other = CreateWindowExW(0, u"Edit", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    auto* host = dynamic_cast<CBkRealCtrl*>(dialog.FindChildByCmdID(9));
    ASSERT_TRUE(host);
    host->SetRealWnd(other);
    // Handing over the window is followed by an explicit placement, which gives it the element's
    // width, 290 - 160 = 130.
    host->UpdatePosition();
    RECT rc;
    GetWindowRect(other, &rc);
    EXPECT_EQ(rc.right - rc.left, 130);
    own->OnDestroy();
    host->OnDestroy();
    EXPECT_FALSE(IsWindow(ownWindow));
    EXPECT_TRUE(IsWindow(other));
    // The element lets go of the adopted window without destroying it, so the test that made the
    // window destroys it below.
    EXPECT_EQ(host->GetRealHwnd(), nullptr);
    DestroyWindow(other);
}

TEST_F(Edits, TheDefaultTextIsShownButNeverReadAsInput) {
    CBkEdit* search = Edit(1);
    EXPECT_TRUE(search->IsPlaceholderShown());
    // The default text really is the native window's text, so reading the window gives "Search"
    // while GetEditText gives an empty string.
    EXPECT_EQ(WindowText(1), u"Search");
    EXPECT_EQ(std::u16string(search->GetEditText()), u"");
    EXPECT_GT(CountNear(1, 0xFF0000), 3);  // drawn in the default-text colour
    Click(1);
    // Getting the focus takes the default text out, so typing starts in an empty field.
    EXPECT_EQ(WindowText(1), u"");
    test::Text(u"ab");
    Run();
    EXPECT_EQ(std::u16string(search->GetEditText()), u"ab");
    EXPECT_EQ(CountNear(1, 0xFF0000), 0);
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), Hwnd(2));
    EXPECT_EQ(WindowText(1), u"ab");
    // The space at the end of the prefix keeps longer codes that begin with 7 out. The click and
    // the Tab give one focus notification each.
    EXPECT_EQ(LogEntries("notify 0x7 "), (Log{"notify 0x7 #1 0,0 0", "notify 0x7 #2 0,0 0"}));
    // Taking the default text out on focus is not counted as a change.
    EXPECT_EQ(LogEntries("notify 0x10000303").size(), 2u);  // one per typed character
    // Emptied and left, it shows the default text again.
    search->SetText(nullptr);
    // The focus is in edit 2 after the Tab, so edit 1 has to be entered once more before it can be
    // left.
    Click(1);
    Click(4);
    EXPECT_TRUE(search->IsPlaceholderShown());
    EXPECT_EQ(std::u16string(search->GetEditText()), u"");
    // A read-only edit keeps its default text when focused.
    Click(3);
    EXPECT_EQ(WindowText(3), u"fixed");
    EXPECT_EQ(std::u16string(Edit(3)->GetEditText()), u"");
}

TEST_F(Edits, EnterEscapeAndSelectAllInADialog) {
    Click(1);
    Press(VK_RETURN);  // not claimed: the dialog gives it to its focus element
    Press(VK_ESCAPE);
    Click(4);
    Press(VK_RETURN);  // claimed by "want_return": the edit window reports it
    Click(5);
    Press(VK_RETURN);  // multi-line: neither notified nor typed
    // The prefix also covers 0x10000303, the code for changed text, so this list shows as well
    // that none of these keys altered an edit.
    EXPECT_EQ(LogEntries("notify 0x1000030"), (Log{"notify 0x10000301 #1 0,0 0", "notify 0x10000302 #1 0,0 0",
                                                   "notify 0x10000301 #4 0,0 0"}));
    EXPECT_EQ(WindowText(5), u"");
    Click(4);
    Press('A', VK_CONTROL);
    // The starting values are wrong on purpose; the message has to fill in 0 and 5, the length of
    // "start".
    DWORD start = 1, end = 0;
    SendMessageW(Hwnd(4), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 5u);
    Press(VK_F4, VK_MENU);
    // Alt+F4 in an edit must not even arrive at the dialog as a close request, which is why the
    // requests are counted besides checking the window.
    EXPECT_EQ(dialog.closes, 0);
    EXPECT_TRUE(IsWindow(dialog.m_hWnd));
}

TEST_F(Edits, AnEditMayDestroyItsDialogFromItsOwnNotification) {
    for (int id : {4, 1}) {  // Enter reported by the edit window, and by the dialog for the edit
        // Creating again gives new elements, so the recorder has to be attached again. It also
        // brings back the dialog that the previous pass destroyed.
        ASSERT_TRUE(dialog.CreateAndShow(u"layout.xml", nullptr));
        // The number is kept instead of the element, because the element is gone by the time of
        // the check.
        const DWORD handle = dialog.FindChildByCmdID(id)->GetHandle();
        dialog.FindChildByCmdID(id)->SetNotify(&recorder);
        // The dialog goes while the edit or the dialog itself is still sending the notification,
        // so the sending code must not touch the element or the window on its way back.
        recorder.hook = [this](BkNotifyEvent* e) {
            if (e->code == CBkEdit::NotifyEnter)
                dialog.Destroy();
            return TRUE;
        };
        Click(id);
        Press(VK_RETURN);
        // Cleared so that notifications of the next pass's creation and click do not meet the old
        // hook.
        recorder.hook = nullptr;
        EXPECT_FALSE(IsWindow(dialog.m_hWnd)) << id;
        EXPECT_EQ(BkWndRegistry::GetWindow(handle), nullptr) << id;
    }
}

TEST_F(Edits, ChangesAreNotifiedAgainstTheStoredText) {
    Click(4);
    // The click left the caret near the start; End moves it behind "start", so the letters are
    // appended.
    Press(VK_END);
    test::Text(u"x");
    Run();
    Press(VK_BACK);  // back to the stored text: no notification
    test::Text(u"y");
    Run();
    // "startx" and "starty" differ from the stored "start" and are notified, while the Backspace
    // between them restores it. The comparison is with the text last set, not with the one last
    // notified.
    EXPECT_EQ(LogEntries("notify 0x10000303").size(), 2u);
    EXPECT_EQ(std::u16string(Edit(4)->GetEditText()), u"starty");
    Edit(4)->SetText(u"set");  // setting the text is no change of the user's
    EXPECT_EQ(LogEntries("notify 0x10000303").size(), 2u);
}

TEST_F(Edits, APasswordIsMaskedAndNeverCopied) {
    EXPECT_NE(SendMessageW(Hwnd(2), EM_GETPASSWORDCHAR, 0, 0), 0);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // A known text goes onto the clipboard first, so a copy that got through would show as a
    // different text.
    const std::u16string before = u"before";
    // Room for the terminating zero as well: 7 characters of 2 bytes, 14 in all.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (before.size() + 1) * sizeof(char16_t));
    std::copy_n(before.c_str(), before.size() + 1, static_cast<char16_t*>(GlobalLock(mem)));
    GlobalUnlock(mem);
    // From here on the memory belongs to the clipboard, so the test does not free it.
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
    Click(2);
    Press('A', VK_CONTROL);
    Press('C', VK_CONTROL);
    // Sent straight to the window, so the cut is tried without any key handling in between.
    SendMessageW(Hwnd(2), WM_CUT, 0, 0);
    ASSERT_TRUE(OpenClipboard(nullptr));
    const auto* text = static_cast<const char16_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)));
    EXPECT_EQ(std::u16string(text ? text : u""), before);
    CloseClipboard();
    // The refused cut must not have removed the selected text either.
    EXPECT_EQ(std::u16string(Edit(2)->GetEditText()), u"secret");
}

TEST_F(Edits, ColoursFollowTheSkinAndTheState) {
    HWND field = Hwnd(1);
    RECT window;
    GetWindowRect(field, &window);
    int w = 0, h = 0;
    auto screenAt = [&](int x, int y) {
        // Composed anew on each call, so the check after disabling sees the new picture. The mask
        // drops alpha.
        const std::vector<uint32_t> screen = test::ComposeScreen(&w, &h);
        return screen[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
    };
    EXPECT_EQ(screenAt(window.left, window.top), 0x0000FFu);              // the frame
    // Three pixels in from the bottom right corner: past the frame and away from the default text
    // at the left.
    EXPECT_EQ(screenAt(window.right - 3, window.bottom - 3), 0xFFFF00u);  // the field
    // Disabling alone has to switch the field to the skin's "bgdisable" colour; the test asks for
    // no repaint itself.
    dialog.FindChildByCmdID(1)->SetDisabled(TRUE);
    Run();
    EXPECT_EQ(screenAt(window.right - 3, window.bottom - 3), 0x808080u);
}

}  // namespace
