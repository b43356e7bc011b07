// The menu painter as a window of the program uses it: the class through the manifest, offered every
// message of the window before its own handling, while the menu layer tracks a menu.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "interfaces/widgets.h"
#include "platform/atl/atlbase.h"
#include "platform/ui/ui_test.h"
#include "testing/com_environment.h"

namespace {

CComPtr<IMenuPainter> g_painter;
// Steps run one at a time while the menu waits for input, each after the keys of the one before.
std::vector<std::function<void(HWND menuWindow)>> g_idle;
std::vector<UINT> g_commands;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LONG_PTR result = 0;
    if (g_painter && g_painter->ProcessWindowMessage(hwnd, msg, wParam, lParam, 0, &result))
        return result;
    if (msg == WM_ENTERIDLE && !g_idle.empty()) {
        auto step = std::move(g_idle.front());
        g_idle.erase(g_idle.begin());
        step(reinterpret_cast<HWND>(lParam));
    } else if (msg == WM_COMMAND) {
        g_commands.push_back(LOWORD(wParam));
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class MenuPainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        vireola::ui::test::ResetAll();
        ASSERT_EQ(g_painter.CoCreateInstance(CLSID_MenuPainter, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        ASSERT_TRUE(vireola::ui::test::RegisterTestClass(u"PaintedOwner", OwnerProc, 0));
        owner = CreateWindowExW(0, u"PaintedOwner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                nullptr, nullptr, nullptr);
        sub = CreatePopupMenu();
        AppendMenuW(sub, MF_STRING, 31, u"Inner");
        menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING | MF_CHECKED, 11, u"Checked item");
        AppendMenuW(menu, MF_STRING | MF_GRAYED, 12, u"Disabled item");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More");
        AppendMenuW(menu, MF_STRING, 14, u"Plain item with a longer text");
        g_commands.clear();
    }
    void TearDown() override {
        DestroyMenu(menu);
        DestroyWindow(owner);
        g_painter.Release();
        g_idle.clear();
        vireola::ui::test::ResetAll();
    }
    static void Key(BYTE vk) {
        vireola::ui::test::Key(vk, true);
        vireola::ui::test::Key(vk, false);
    }

    HWND owner = nullptr;
    HMENU menu = nullptr;
    HMENU sub = nullptr;
};

// The pixel at (x, y) of the menu window, as 0xRRGGBB.
uint32_t At(const std::vector<uint32_t>& px, int w, int x, int y) {
    return px[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
}

TEST_F(MenuPainterTest, ItemsAre25PixelsHighWithCheckArrowAndSeparatorPictures) {
    std::vector<RECT> items;
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    RECT menuRect{};
    g_idle.push_back([&](HWND menuWindow) {
        for (int i = 0; i < 5; ++i) {
            RECT rc{};
            GetMenuItemRect(owner, menu, i, &rc);
            items.push_back(rc);
        }
        GetWindowRect(menuWindow, &menuRect);
        px = vireola::ui::test::ClientPixels(menuWindow, &w, &h);
        Key(VK_ESCAPE);
    });
    TrackPopupMenuEx(menu, TPM_RETURNCMD, 300, 300, owner, nullptr);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].bottom - items[0].top, 25);
    EXPECT_EQ(items[2].bottom - items[2].top, 1);  // the separator picture's height
    EXPECT_EQ(items[4].bottom - items[4].top, 25);
    EXPECT_GT(items[4].right - items[4].left, 34 + 100);  // the longest text and its margins
    ASSERT_FALSE(px.empty());
    // Client coordinates of an item: the menu window's client is its whole rectangle.
    auto local = [&](const RECT& rc) {
        return RECT{rc.left - menuRect.left, rc.top - menuRect.top, rc.right - menuRect.left,
                    rc.bottom - menuRect.top};
    };
    auto count = [&](const RECT& area, auto test) {
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                n += test(At(px, w, x, y));
        return n;
    };
    auto blue = [](uint32_t p) { return p == 0x1787CB; };
    auto dark = [](uint32_t p) { return p == 0x4B4B4B; };
    RECT checked = local(items[0]), more = local(items[3]), separator = local(items[2]);
    // The check picture in the 17-pixel column at the left, the text in bold blue beside it.
    EXPECT_GT(count(RECT{checked.left, checked.top, checked.left + 17, checked.bottom}, blue), 5);
    EXPECT_GT(count(RECT{checked.left + 17, checked.top, checked.right, checked.bottom}, blue), 5);
    // The arrow picture in the column at the right, and nothing of the layer's own arrow beside it.
    EXPECT_GT(count(RECT{more.right - 17, more.top, more.right, more.bottom}, dark), 10);
    // The separator starts 17 pixels in.
    EXPECT_EQ(At(px, w, separator.left + 2, separator.top), 0xFFFFFFu);
    EXPECT_EQ(At(px, w, separator.left + 30, separator.top), 0xDCDCDCu);
    // The disabled text in grey.
    RECT disabled = local(items[1]);
    EXPECT_GT(count(disabled, [](uint32_t p) { return p == 0xACACAC; }), 5);
}

TEST_F(MenuPainterTest, SelectionIsLightBlueExceptOnADisabledItemAndKeysStillChoose) {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    RECT first{}, second{}, menuRect{};
    g_idle.push_back([&](HWND menuWindow) {
        GetMenuItemRect(owner, menu, 0, &first);
        GetMenuItemRect(owner, menu, 1, &second);
        GetWindowRect(menuWindow, &menuRect);
        Key(VK_DOWN);
    });
    g_idle.push_back([&](HWND menuWindow) {
        px = vireola::ui::test::ClientPixels(menuWindow, &w, &h);
        Key(VK_DOWN);
        Key(VK_DOWN);
        Key(VK_DOWN);
        Key(VK_RETURN);
    });
    const UINT chosen = TrackPopupMenuEx(menu, TPM_RETURNCMD, 300, 300, owner, nullptr);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(At(px, w, first.left - menuRect.left + 30, first.top - menuRect.top + 2), 0xD9EAFAu);
    EXPECT_EQ(At(px, w, second.left - menuRect.left + 30, second.top - menuRect.top + 2), 0xFFFFFFu);
    // Down over the disabled item and the submenu, past the separator, to the last item; Enter chooses it.
    EXPECT_EQ(chosen, 14u);
}

TEST_F(MenuPainterTest, HandlesOnlyMenuMessagesOfMapZero) {
    LONG_PTR result = 7;
    EXPECT_EQ(
        g_painter->ProcessWindowMessage(owner, WM_INITMENU, reinterpret_cast<UINT_PTR>(menu), 0, 1, &result),
        0);
    EXPECT_EQ(GetMenuState(menu, 11, MF_BYCOMMAND) & MF_OWNERDRAW, 0u);
    EXPECT_EQ(
        g_painter->ProcessWindowMessage(owner, WM_INITMENU, reinterpret_cast<UINT_PTR>(menu), 0, 0, &result),
        1);
    EXPECT_EQ(result, 0);
    // Marked owner-drawn with its other type bits and its text kept.
    EXPECT_TRUE(GetMenuState(menu, 11, MF_BYCOMMAND) & MF_OWNERDRAW);
    EXPECT_TRUE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_SEPARATOR ||
                GetMenuState(menu, 2, MF_BYPOSITION) & MF_SEPARATOR);
    WCHAR text[32] = {};
    EXPECT_EQ(GetMenuStringW(menu, 11, text, 32, MF_BYCOMMAND), 12);
    // Another control's drawing passes through.
    DRAWITEMSTRUCT button{ODT_BUTTON, 5, 5, ODA_DRAWENTIRE, 0, owner, nullptr, {0, 0, 10, 10}, 0};
    EXPECT_EQ(g_painter->ProcessWindowMessage(owner, WM_DRAWITEM, 5, reinterpret_cast<LONG_PTR>(&button), 0,
                                              &result),
              0);
    MEASUREITEMSTRUCT list{ODT_LISTBOX, 5, 0, 0, 0, 0};
    EXPECT_EQ(g_painter->ProcessWindowMessage(owner, WM_MEASUREITEM, 5, reinterpret_cast<LONG_PTR>(&list), 0,
                                              &result),
              0);
    EXPECT_EQ(g_painter->ProcessWindowMessage(owner, WM_PAINT, 0, 0, 0, &result), 0);
}

}  // namespace
