#include <gtest/gtest.h>

#include "platform/ui/tests/controls_support.h"

using namespace uitest;

namespace {

class EditTest : public ControlTest {
protected:
    HWND MakeEdit(DWORD style = ES_AUTOHSCROLL, const char16_t* text = u"", int width = 200,
                  int height = 24) {
        HWND e = CreateWindowExW(0, u"EDIT", text, WS_CHILD | WS_VISIBLE | style, 10, 10, width, height,
                                 parent, reinterpret_cast<HMENU>(7), nullptr, nullptr);
        EXPECT_NE(e, nullptr);
        SetFocus(e);
        Pump();
        TheLog().Clear();
        return e;
    }
    static std::pair<DWORD, DWORD> Sel(HWND e) {
        DWORD a = 0, b = 0;
        SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        return {a, b};
    }
    // The caret: EM_SETSEL leaves it at the second position.
    static void SetSel(HWND e, int anchor, int caret) { SendMessageW(e, EM_SETSEL, anchor, caret); }
};

struct KeyStroke {
    BYTE vk;
    int mods;
};

struct KeyCase {
    const char* name;
    const char16_t* text;
    DWORD style;
    int anchor, caret;
    std::vector<KeyStroke> keys;
    const char16_t* typed;   // typed after the keys; null for none
    const char16_t* result;  // the text afterwards; null when unchanged
    DWORD selFrom, selTo;
};

TEST_F(EditTest, KeyboardTable) {
    // "one two  three": words start at 0, 4 and 9; the text ends at 14.
    const char16_t* words = u"one two  three";
    const KeyCase cases[] = {
        {"ctrl left to word start", words, 0, 14, 14, {{VK_LEFT, kCtrl}}, nullptr, nullptr, 9, 9},
        {"ctrl left twice", words, 0, 14, 14, {{VK_LEFT, kCtrl}, {VK_LEFT, kCtrl}}, nullptr, nullptr, 4, 4},
        {"ctrl right skips the blanks",
         words,
         0,
         0,
         0,
         {{VK_RIGHT, kCtrl}, {VK_RIGHT, kCtrl}},
         nullptr,
         nullptr,
         9,
         9},
        {"ctrl shift right selects a word",
         words,
         0,
         0,
         0,
         {{VK_RIGHT, kCtrl | kShift}},
         nullptr,
         nullptr,
         0,
         4},
        {"shift end", words, 0, 3, 3, {{VK_END, kShift}}, nullptr, nullptr, 3, 14},
        {"shift left twice", words, 0, 5, 5, {{VK_LEFT, kShift}, {VK_LEFT, kShift}}, nullptr, nullptr, 3, 5},
        {"left collapses a selection", words, 0, 2, 6, {{VK_LEFT, kNone}}, nullptr, nullptr, 2, 2},
        {"right collapses a selection", words, 0, 2, 6, {{VK_RIGHT, kNone}}, nullptr, nullptr, 6, 6},
        {"home", words, 0, 5, 5, {{VK_HOME, kNone}}, nullptr, nullptr, 0, 0},
        {"line break is one stop",
         u"a\r\nb",
         ES_MULTILINE,
         1,
         1,
         {{VK_RIGHT, kNone}},
         nullptr,
         nullptr,
         3,
         3},
        {"back over a line break", u"a\r\nb", ES_MULTILINE, 3, 3, {{VK_LEFT, kNone}}, nullptr, nullptr, 1, 1},
        {"surrogate pair is one stop", u"x\U0001F600y", 0, 1, 1, {{VK_RIGHT, kNone}}, nullptr, nullptr, 3, 3},
        {"multi-line down keeps the column",
         u"abcd\r\nab\r\nabcd",
         ES_MULTILINE,
         3,
         3,
         {{VK_DOWN, kNone}, {VK_DOWN, kNone}},
         nullptr,
         nullptr,
         13,
         13},
        {"multi-line end stops at the line break",
         u"abc\r\ndef",
         ES_MULTILINE,
         1,
         1,
         {{VK_END, kNone}},
         nullptr,
         nullptr,
         3,
         3},
        {"ctrl end in multi-line",
         u"abc\r\ndef",
         ES_MULTILINE,
         1,
         1,
         {{VK_END, kCtrl}},
         nullptr,
         nullptr,
         8,
         8},
        {"backspace", u"abc", 0, 3, 3, {{VK_BACK, kNone}}, nullptr, u"ab", 2, 2},
        {"delete", u"abc", 0, 0, 0, {{VK_DELETE, kNone}}, nullptr, u"bc", 0, 0},
        {"backspace takes a whole line break",
         u"a\r\nb",
         ES_MULTILINE,
         3,
         3,
         {{VK_BACK, kNone}},
         nullptr,
         u"ab",
         1,
         1},
        {"backspace takes a whole surrogate pair",
         u"x\U0001F600",
         0,
         3,
         3,
         {{VK_BACK, kNone}},
         nullptr,
         u"x",
         1,
         1},
        {"ctrl delete removes to the next word",
         u"one two",
         0,
         0,
         0,
         {{VK_DELETE, kCtrl}},
         nullptr,
         u"two",
         0,
         0},
        {"typing replaces the selection", u"hello", 0, 1, 4, {}, u"EY", u"hEYo", 3, 3},
        {"enter in multi-line inserts a line break", u"ab", ES_MULTILINE, 1, 1, {}, u"\r", u"a\r\nb", 3, 3},
        {"enter in single-line does nothing", u"ab", 0, 1, 1, {}, u"\r", nullptr, 1, 1},
        {"number style keeps digits", u"", ES_NUMBER, 0, 0, {}, u"1a2", u"12", 2, 2},
        {"upper-case style", u"", ES_UPPERCASE, 0, 0, {}, u"abC", u"ABC", 3, 3},
        {"read-only refuses typing", u"ab", ES_READONLY, 2, 2, {{VK_BACK, kNone}}, u"x", nullptr, 2, 2},
        {"composed and astral input", u"", 0, 0, 0, {}, u"e\u0301\U0001F600", u"e\u0301\U0001F600", 4, 4},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND e = MakeEdit(c.style | ES_AUTOHSCROLL, c.text, 300, 80);
        SetSel(e, c.anchor, c.caret);
        for (const KeyStroke& k : c.keys)
            Press(k.vk, k.mods);
        if (c.typed)
            Type(c.typed);
        EXPECT_EQ(TextOf(e), c.result ? c.result : c.text);
        EXPECT_EQ(Sel(e), std::make_pair(c.selFrom, c.selTo));
        DestroyWindow(e);
    }
}

TEST_F(EditTest, TypingNotifiesParentInOrder) {
    HWND e = MakeEdit();
    Type(u"a");
    EXPECT_EQ(Notifications(e), (std::vector<UINT>{EN_UPDATE, EN_CHANGE}));
    TheLog().Clear();
    SetSel(e, 0, -1);
    Press(VK_LEFT);
    EXPECT_TRUE(Notifications(e).empty());
    SetWindowTextW(e, u"set");
    EXPECT_EQ(Notifications(e), (std::vector<UINT>{EN_UPDATE, EN_CHANGE}));
    EXPECT_EQ(GetDlgCtrlID(e), 7);
    TheLog().Clear();
    HWND multi = MakeEdit(ES_MULTILINE);
    SetWindowTextW(multi, u"set");
    EXPECT_FALSE(Contains(Notifications(multi), EN_CHANGE));
    SetFocus(parent);
    EXPECT_TRUE(Contains(Notifications(multi), EN_KILLFOCUS));
}

TEST_F(EditTest, UndoCoalescesTypingAndRedoes) {
    HWND e = MakeEdit();
    Type(u"abc");
    Press('Z', kCtrl);
    EXPECT_EQ(TextOf(e), u"");
    Press('Z', kCtrl);  // undo of the undo
    EXPECT_EQ(TextOf(e), u"abc");
    Press(VK_LEFT);
    Type(u"X");
    EXPECT_EQ(TextOf(e), u"abXc");
    EXPECT_TRUE(SendMessageW(e, EM_CANUNDO, 0, 0));
    EXPECT_TRUE(SendMessageW(e, EM_UNDO, 0, 0));
    EXPECT_EQ(TextOf(e), u"abc");
    SendMessageW(e, EM_EMPTYUNDOBUFFER, 0, 0);
    EXPECT_FALSE(SendMessageW(e, WM_UNDO, 0, 0));
    SetWindowTextW(e, u"new");
    EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));
}

TEST_F(EditTest, LimitCutsTypingAndPastes) {
    HWND e = MakeEdit();
    SendMessageW(e, EM_LIMITTEXT, 5, 0);
    EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 5);
    Type(u"abcdefg");
    EXPECT_EQ(TextOf(e), u"abcde");
    EXPECT_TRUE(Contains(Notifications(e), EN_MAXTEXT));

    // A megabyte pasted into a limited edit keeps only what fits.
    std::u16string big(1 << 20, u'x');
    ASSERT_TRUE(SetClipText(big));
    SendMessageW(e, EM_LIMITTEXT, 10, 0);
    SetSel(e, 0, -1);
    SendMessageW(e, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(e), std::u16string(10, u'x'));

    // The cut never splits a surrogate pair.
    ASSERT_TRUE(SetClipText(u"ab\U0001F600"));
    SendMessageW(e, EM_LIMITTEXT, 3, 0);
    SetSel(e, 0, -1);
    SendMessageW(e, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(e), u"ab");
    // WM_SETTEXT is not limited, as on Windows.
    SetWindowTextW(e, u"longer than three");
    EXPECT_EQ(TextOf(e), u"longer than three");
}

TEST_F(EditTest, ClipboardRoundTrips) {
    HWND from = MakeEdit(ES_AUTOHSCROLL, u"hello world");
    HWND to = MakeEdit(ES_AUTOHSCROLL, u"<>");
    SetFocus(from);
    SetSel(from, 6, 11);
    Press('C', kCtrl);
    SetFocus(to);
    SetSel(to, 1, 1);
    Press('V', kCtrl);
    EXPECT_EQ(TextOf(to), u"<world>");
    SetFocus(from);
    SetSel(from, 0, 6);
    Press('X', kCtrl);
    EXPECT_EQ(TextOf(from), u"world");

    // The same text is there for any reader of the clipboard.
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(h))), u"hello ");
    GlobalUnlock(h);
    CloseClipboard();

    // A single-line edit keeps a pasted text up to its first line break; a multi-line one all of it.
    ASSERT_TRUE(SetClipText(u"one\r\ntwo"));
    SetWindowTextW(from, u"");
    SendMessageW(from, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(from), u"one");
    HWND multi = MakeEdit(ES_MULTILINE);
    SendMessageW(multi, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(multi), u"one\r\ntwo");
    EXPECT_EQ(SendMessageW(multi, EM_GETLINECOUNT, 0, 0), 2);

    // Digits only: a paste with anything else is refused whole.
    HWND digits = MakeEdit(ES_NUMBER);
    ASSERT_TRUE(SetClipText(u"12x"));
    SendMessageW(digits, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(digits), u"");
}

TEST_F(EditTest, PasswordNeverReachesTheClipboard) {
    ASSERT_TRUE(SetClipText(u"before"));
    HWND e = MakeEdit(ES_PASSWORD, u"secret");
    EXPECT_NE(SendMessageW(e, EM_GETPASSWORDCHAR, 0, 0), 0);
    SetSel(e, 0, -1);
    Press('C', kCtrl);
    SendMessageW(e, WM_COPY, 0, 0);
    SendMessageW(e, WM_CUT, 0, 0);
    Press('X', kCtrl);
    Press(VK_DELETE, kShift);
    Press(VK_INSERT, kCtrl);
    EXPECT_EQ(TextOf(e), u"secret");
    std::u16string clip;
    ASSERT_TRUE(GetClipText(&clip));
    EXPECT_EQ(clip, u"before");
    // Pasting into a password edit is allowed.
    SendMessageW(e, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(e), u"before");
}

TEST_F(EditTest, InvalidUtf16RoundTripsAndPaints) {
    HWND e = MakeEdit();
    const char16_t bad[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    SetWindowTextW(e, bad);
    EXPECT_EQ(TextOf(e), std::u16string(bad));
    UpdateWindow(e);
    SetSel(e, 0, -1);
    Press(VK_DELETE);
    EXPECT_EQ(TextOf(e), u"");
}

TEST_F(EditTest, MouseClickDragAndDoubleClick) {
    HWND e = MakeEdit(ES_AUTOHSCROLL, u"alpha beta gamma", 300);
    RECT rc;
    GetWindowRect(e, &rc);
    auto pointOf = [&](int index) {
        LRESULT p = SendMessageW(e, EM_POSFROMCHAR, index, 0);
        return POINT{rc.left + GET_X_LPARAM(p) + 1, rc.top + GET_Y_LPARAM(p) + 3};
    };
    using vireola::ui::test::Button;
    using vireola::ui::test::MouseButton;
    using vireola::ui::test::MouseMove;
    POINT p = pointOf(6);
    MouseMove(p.x, p.y);
    MouseButton(Button::Left, true);
    Pump();
    EXPECT_EQ(Sel(e), std::make_pair(6u, 6u));
    EXPECT_EQ(GetCapture(), e);
    POINT q = pointOf(10);
    MouseMove(q.x, q.y);
    MouseButton(Button::Left, false);
    Pump();
    EXPECT_EQ(Sel(e), std::make_pair(6u, 10u));
    EXPECT_EQ(GetCapture(), nullptr);

    // A double click selects the word with its trailing blank.
    vireola::ui::test::UseManualClock();
    POINT r = pointOf(13);
    MouseMove(r.x, r.y);
    for (int i = 0; i < 2; ++i) {
        MouseButton(Button::Left, true);
        MouseButton(Button::Left, false);
    }
    Pump();
    EXPECT_EQ(Sel(e), std::make_pair(11u, 16u));
    vireola::ui::test::AdvanceClock(1000);
    MouseButton(Button::Left, true);
    MouseButton(Button::Left, false);
    Pump();
    p = pointOf(2);
    MouseMove(p.x, p.y);
    vireola::ui::test::Key(VK_SHIFT, true);
    MouseButton(Button::Left, true);
    MouseButton(Button::Left, false);
    vireola::ui::test::Key(VK_SHIFT, false);
    Pump();
    EXPECT_EQ(Sel(e), std::make_pair(2u, 13u));
}

TEST_F(EditTest, ColoursComeFromTheParentAndSelectionShowsOnlyWithFocus) {
    HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
    TheLog().hooks[parent] = [&](UINT m, WPARAM w, LPARAM, LRESULT* r) {
        if (m != WM_CTLCOLOREDIT)
            return false;
        SetTextColor(reinterpret_cast<HDC>(w), RGB(0, 0, 0));
        *r = reinterpret_cast<LRESULT>(brush);
        return true;
    };
    HWND e = MakeEdit(ES_AUTOHSCROLL, u"WWWW", 120, 24);
    UpdateWindow(e);
    EXPECT_EQ(vireola::ui::test::ClientPixel(e, 110, 20), 0xFF0AC81Eu);
    auto highlighted = [&] {
        int w = 0, h = 0;
        auto px = vireola::ui::test::ClientPixels(e, &w, &h);
        uint32_t hl = 0xFF000000u | (GetRValue(GetSysColor(COLOR_HIGHLIGHT)) << 16) |
                      (GetGValue(GetSysColor(COLOR_HIGHLIGHT)) << 8) |
                      GetBValue(GetSysColor(COLOR_HIGHLIGHT));
        return std::count(px.begin(), px.end(), hl);
    };
    SetSel(e, 0, -1);
    UpdateWindow(e);
    EXPECT_GT(highlighted(), 20);
    SetFocus(parent);
    UpdateWindow(e);
    EXPECT_EQ(highlighted(), 0);
    TheLog().hooks.clear();
    DestroyWindow(e);
    DeleteObject(brush);
}

TEST_F(EditTest, ScrollsToKeepTheCaretVisible) {
    HWND e = MakeEdit(ES_AUTOHSCROLL, u"", 60);
    std::u16string longText(200, u'm');
    Type(longText);
    LRESULT p = SendMessageW(e, EM_POSFROMCHAR, 200, 0);
    EXPECT_LT(GET_X_LPARAM(p), 60);
    EXPECT_GT(GET_X_LPARAM(p), 0);
    SetSel(e, 0, 0);
    SendMessageW(e, EM_SCROLLCARET, 0, 0);
    p = SendMessageW(e, EM_POSFROMCHAR, 0, 0);
    EXPECT_EQ(GET_X_LPARAM(p), 1);
    // Without ES_AUTOHSCROLL a single line takes no more than fits.
    HWND fixed = MakeEdit(0, u"", 60);
    Type(longText);
    EXPECT_LT(TextOf(fixed).size(), 200u);
    EXPECT_TRUE(Contains(Notifications(fixed), EN_MAXTEXT));
    // Without ES_AUTOHSCROLL a multi-line edit wraps.
    HWND wrap = MakeEdit(ES_MULTILINE, u"", 60, 200);
    Type(u"aa bb cc dd ee ff gg hh ii jj");
    EXPECT_GT(SendMessageW(wrap, EM_GETLINECOUNT, 0, 0), 2);
}

}  // namespace
