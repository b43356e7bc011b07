/*
 * Drives popup menus through the Win32 menu calls and checks the items, the commands chosen and
 * the messages the owner receives. TrackPopupMenu and TrackPopupMenuEx run their own message loop
 * and return when the menu has closed, so a test must prepare its input beforehand: either it
 * queues keys, or it installs a hook on the parent window that acts when the loop goes idle. The
 * fixture builds the sample menu and destroys the top-level menus at the end.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/menu_window.h"
#include "platform/ui/tests/controls_support.h"

using namespace uitest;
using vireola::ui::test::Key;

namespace {

class MenuTest : public ControlTest {
protected:
    // Destroying a menu takes its submenus along, so the list holds roots and not attached
    // submenus. A test that destroys a root itself must clear the list.
    void TearDown() override {
        for (HMENU m : menus_)
            DestroyMenu(m);
        ControlTest::TearDown();
    }
    HMENU Popup() {
        HMENU m = CreatePopupMenu();
        menus_.push_back(m);
        return m;
    }
    // [&Alpha 1, separator, &Beta 2, &Sub > [&Gamma 3, &Delta 4], disabled 5]
    HMENU Sample() {
        // Not made with Popup(): once attached, this menu belongs to the item that opens it and
        // would otherwise be destroyed twice.
        HMENU sub = CreatePopupMenu();
        AppendMenuW(sub, MF_STRING, 3, u"&Gamma");
        AppendMenuW(sub, MF_STRING, 4, u"&Delta\tCtrl+D");
        HMENU m = Popup();
        AppendMenuW(m, MF_STRING, 1, u"&Alpha");
        AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(m, MF_STRING, 2, u"&Beta");
        AppendMenuW(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"&Sub");
        AppendMenuW(m, MF_STRING | MF_GRAYED, 5, u"Off");
        return m;
    }
    static void Keys(std::initializer_list<BYTE> keys) {
        for (BYTE k : keys) {
            Key(k, true);
            Key(k, false);
        }
    }
    // Runs a step at each WM_ENTERIDLE of the menu loop; the last step is repeated.
    void OnIdle(std::vector<std::function<void()>> steps) {
        // The counter is shared because the hook is stored as a copied function object whose
        // captures are const. It runs on past the end: with three steps, the fourth idle takes
        // min(3, 2) = 2, the last step again.
        auto index = std::make_shared<size_t>(0);
        TheLog().hooks[parent] = [steps, index](UINT m, WPARAM, LPARAM, LRESULT*) {
            if (m == WM_ENTERIDLE && !steps.empty())
                steps[std::min(*index, steps.size() - 1)](), ++*index;
            return false;
        };
    }
    static POINT Centre(HMENU menu, UINT item) {
        RECT r{};
        EXPECT_TRUE(GetMenuItemRect(nullptr, menu, item, &r));
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    static void ClickAt(POINT p) {
        using namespace vireola::ui::test;
        MouseMove(p.x, p.y);
        MouseButton(Button::Left, true);
        MouseButton(Button::Left, false);
    }
    std::vector<HMENU> menus_;
};

TEST_F(MenuTest, ItemsByCommandReachIntoSubmenus) {
    HMENU m = Sample();
    // By position, 3 is the Sub item (Alpha 0, separator 1, Beta 2), while command 3 is Gamma
    // inside the submenu. The checks below depend on which of the two a call is given.
    HMENU sub = GetSubMenu(m, 3);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(GetMenuItemCount(m), 5);
    EXPECT_EQ(GetMenuItemID(m, 0), 1u);
    EXPECT_EQ(GetMenuItemID(m, 3), static_cast<UINT>(-1));  // a submenu item
    WCHAR buf[32];
    // 13 is 6 for &Delta, 1 for the tab and 6 for Ctrl+D. The ampersand counts, the terminator
    // does not.
    EXPECT_EQ(GetMenuStringW(m, 4, buf, 32, MF_BYCOMMAND), 13);
    EXPECT_EQ(std::u16string(buf), u"&Delta\tCtrl+D");
    EXPECT_EQ(GetMenuStringW(m, 4, buf, 4, MF_BYCOMMAND), 3);
    EXPECT_EQ(std::u16string(buf), u"&De");
    EXPECT_EQ(GetMenuStringW(m, 99, buf, 32, MF_BYCOMMAND), 0);

    // CheckMenuItem and EnableMenuItem return the state from before the call, so the first gives 0
    // and the second MF_CHECKED; -1 stands for an item that was not found.
    EXPECT_EQ(CheckMenuItem(m, 3, MF_CHECKED), 0u);
    EXPECT_EQ(CheckMenuItem(m, 3, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    EXPECT_EQ(CheckMenuItem(m, 99, MF_CHECKED), static_cast<DWORD>(-1));
    EXPECT_EQ(EnableMenuItem(m, 2, MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(GetMenuState(m, 2, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    EXPECT_EQ(GetMenuState(m, 3, MF_BYPOSITION) >> 8, 2u);  // a submenu counts its items
    EXPECT_EQ(EnableMenuItem(m, 99, MF_GRAYED), -1);

    // Radio checks only the named item of the range, in the menu that holds it.
    ASSERT_TRUE(CheckMenuRadioItem(m, 3, 4, 4, MF_BYCOMMAND));
    EXPECT_FALSE(GetMenuState(sub, 3, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(GetMenuState(sub, 4, MF_BYCOMMAND) & (MF_CHECKED | MFT_RADIOCHECK),
              static_cast<UINT>(MF_CHECKED | MFT_RADIOCHECK));
    ASSERT_TRUE(CheckMenuRadioItem(m, 3, 4, 3, MF_BYCOMMAND));
    EXPECT_FALSE(GetMenuState(sub, 4, MF_BYCOMMAND) & MF_CHECKED);

    // The owner-draw bit is added to the type and the text stays.
    MENUITEMINFOW mi{sizeof mi};
    // The mask names the type alone, so writing the structure back leaves the text, id and submenu
    // untouched.
    mi.fMask = MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoW(m, 0, TRUE, &mi));
    mi.fType |= MFT_OWNERDRAW;
    ASSERT_TRUE(SetMenuItemInfoW(m, 0, TRUE, &mi));
    EXPECT_EQ(GetMenuStringW(m, 1, buf, 32, MF_BYCOMMAND), 6);
    mi.fMask = MIIM_STRING | MIIM_ID | MIIM_SUBMENU;
    mi.dwTypeData = buf;
    mi.cch = 32;
    ASSERT_TRUE(GetMenuItemInfoW(m, 3, TRUE, &mi));
    EXPECT_EQ(std::u16string(buf), u"&Sub");
    EXPECT_EQ(mi.hSubMenu, sub);
    // Here the id is the submenu handle cut to 32 bits, although GetMenuItemID gives -1 for the
    // same item.
    EXPECT_EQ(mi.wID, static_cast<UINT>(reinterpret_cast<UINT_PTR>(sub)));

    // Deleting by command finds the item in the submenu; deleting the submenu item destroys it.
    ASSERT_TRUE(DeleteMenu(m, 3, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(sub), 1);
    ASSERT_TRUE(DeleteMenu(m, 3, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(sub));
    EXPECT_EQ(GetMenuItemCount(m), 4);
}

TEST_F(MenuTest, SubmenusCannotHoldTheirOwners) {
    HMENU a = Popup();
    HMENU b = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(a, MF_POPUP, reinterpret_cast<UINT_PTR>(b), u"b"));
    // b already hangs under a, so this would close a cycle in the menu tree.
    EXPECT_FALSE(AppendMenuW(b, MF_POPUP, reinterpret_cast<UINT_PTR>(a), u"a"));
    EXPECT_FALSE(AppendMenuW(a, MF_POPUP, reinterpret_cast<UINT_PTR>(a), u"self"));
    EXPECT_FALSE(AppendMenuW(a, MF_POPUP, 0x12345, u"unknown"));
    HMENU removed = b;
    // RemoveMenu detaches a submenu without destroying it, unlike DeleteMenu, which is why b can
    // be attached again.
    ASSERT_TRUE(RemoveMenu(a, 0, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(removed));
    ASSERT_TRUE(AppendMenuW(a, MF_POPUP, reinterpret_cast<UINT_PTR>(b), u"b"));
    ASSERT_TRUE(DestroyMenu(a));
    menus_.clear();
    EXPECT_FALSE(IsMenu(b));
    EXPECT_FALSE(DestroyMenu(a));
    EXPECT_EQ(GetMenuItemCount(a), -1);
}

struct KeyRun {
    const char* name;
    std::vector<BYTE> keys;
    UINT command;
};

TEST_F(MenuTest, KeyboardChoosesTheCommand) {
    // In the submenu row, three Downs reach Alpha, Beta and Sub, Right opens the submenu on Gamma,
    // Down moves to Delta and Return gives 4. In the row that starts with End, Up goes from Off to
    // Sub.
    const KeyRun runs[] = {
        {"first item", {VK_DOWN, VK_RETURN}, 1},
        {"separator skipped", {VK_DOWN, VK_DOWN, VK_RETURN}, 2},
        {"up wraps to the last", {VK_UP, VK_UP, VK_RETURN}, 0},  // the last item is disabled
        {"into the submenu", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN}, 4},
        {"left closes the submenu", {VK_END, VK_UP, VK_RIGHT, VK_LEFT, VK_UP, VK_RETURN}, 2},
        {"escape dismisses", {VK_DOWN, VK_ESCAPE}, 0},
        {"mnemonic", {'B'}, 2},
        {"mnemonic opens the submenu", {'S', 'G'}, 3},
    };
    for (const KeyRun& r : runs) {
        SCOPED_TRACE(r.name);
        HMENU m = Sample();
        for (BYTE k : r.keys)
            Keys({k});
        // Escape closes one level at a time, hence two of them for a menu that may have its
        // submenu open.
        if (r.command == 0)
            Keys({VK_ESCAPE, VK_ESCAPE});  // a disabled choice leaves the menu open
        EXPECT_EQ(static_cast<UINT>(TrackPopupMenuEx(m, TPM_RETURNCMD, 200, 200, parent, nullptr)),
                  r.command);
        EXPECT_EQ(GetCapture(), nullptr);
        // Removes input the menu did not use, such as the spare Escapes, which would otherwise
        // dismiss the next run's menu.
        Pump();
    }
}

TEST_F(MenuTest, MouseChoosesTheCommandAndOrderOfMessages) {
    HMENU m = Sample();
    HMENU sub = GetSubMenu(m, 3);
    // The path is split over idle moments because the submenu's items have no place on screen
    // until hovering over Sub has opened it.
    OnIdle({[&] { vireola::ui::test::MouseMove(Centre(m, 3).x, Centre(m, 3).y); },
            [&] {
                POINT p = Centre(sub, 1);
                vireola::ui::test::MouseMove(p.x, p.y);
            },
            [&] { ClickAt(Centre(sub, 1)); }});
    TheLog().Watch({WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_MENUSELECT, WM_UNINITMENUPOPUP,
                    WM_EXITMENULOOP, WM_COMMAND});
    EXPECT_EQ(TrackPopupMenu(m, 0, 300, 300, 0, parent, nullptr), TRUE);
    // Repeated selections of one item count once.
    std::vector<Msg> seen = TheLog().Sequence(parent);
    // Just the message number is compared, so each run of WM_MENUSELECT shrinks to its first
    // entry. Other messages between two runs keep them apart.
    seen.erase(
        std::unique(seen.begin(), seen.end(),
                    [](const Msg& a, const Msg& b) { return a.msg == WM_MENUSELECT && b.msg == a.msg; }),
        seen.end());
    const auto menu = reinterpret_cast<WPARAM>(m), submenu = reinterpret_cast<WPARAM>(sub);
    // The low word of WM_MENUSELECT is the position for an item with a submenu (3) and the command
    // for a plain one (4).
    const UINT chosen = MF_MOUSESELECT | MF_HILITE;
    EXPECT_EQ(
        seen,
        (std::vector<Msg>{
            Sent(WM_ENTERMENULOOP, TRUE), Sent(WM_INITMENU, menu), Sent(WM_INITMENUPOPUP, menu, 0),
            Sent(WM_MENUSELECT, MAKEWPARAM(3, chosen | MF_POPUP), menu), Sent(WM_INITMENUPOPUP, submenu, 3),
            Sent(WM_MENUSELECT, MAKEWPARAM(4, chosen), submenu), Sent(WM_UNINITMENUPOPUP, submenu),
            Sent(WM_UNINITMENUPOPUP, menu), Sent(WM_EXITMENULOOP, TRUE)}));
    // The command arrives posted, after the menu loop.
    TheLog().Watch({WM_COMMAND});
    Pump();
    EXPECT_EQ(TheLog().Sequence(), std::vector<Msg>{Posted(WM_COMMAND, MAKEWPARAM(4, 0), 0)});

    // A press outside every menu dismisses it.
    OnIdle({[&] { ClickAt({5, 5}); }});
    EXPECT_EQ(TrackPopupMenuEx(m, TPM_RETURNCMD, 300, 300, parent, nullptr), 0);
}

// The menus shown by the open menu windows, deepest level first.
std::vector<HMENU> OpenMenus() {
    std::vector<HMENU> menus;
    // Windows are enumerated from the top of the stacking order down, and a submenu lies above the
    // menu that opened it, hence deepest first. The vector travels through the LPARAM because the
    // callback cannot have captures.
    EnumWindows(
        [](HWND w, LPARAM out) -> BOOL {
            char16_t name[16] = {};
            if (GetClassNameW(w, name, 16) > 0 && std::u16string(name) == u"#32768")
                reinterpret_cast<std::vector<HMENU>*>(out)->push_back(
                    reinterpret_cast<HMENU>(SendMessageW(w, MN_GETHMENU, 0, 0)));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&menus));
    return menus;
}

TEST_F(MenuTest, OpenLevelsNameTheirMenusAndTheSelectedItemIsHighlighted) {
    HMENU m = Sample();
    HMENU sub = GetSubMenu(m, 3);
    const auto highlighted = [](HMENU menu) {
        std::vector<int> items;
        for (int i = 0; i < GetMenuItemCount(menu); ++i)
            if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE)
                items.push_back(i);
        return items;
    };
    // The first step looks before any key is typed, the second once the keys have opened the
    // submenu. The empty last step takes up further idle moments, so that the checks of the second
    // are not repeated on a menu that is closing.
    OnIdle({[&] {
                EXPECT_EQ(OpenMenus(), std::vector<HMENU>{m});
                EXPECT_TRUE(highlighted(m).empty());
                Keys({VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT});
            },
            [&] {
                EXPECT_EQ(OpenMenus(), (std::vector<HMENU>{sub, m}));
                EXPECT_EQ(highlighted(m), std::vector<int>{3});
                EXPECT_EQ(highlighted(sub), std::vector<int>{0});
                // By command, found in the submenu.
                EXPECT_EQ(GetMenuState(m, 3, MF_BYCOMMAND) & MF_HILITE, static_cast<UINT>(MF_HILITE));
                Keys({VK_ESCAPE, VK_ESCAPE});
            },
            [] {}});
    EXPECT_EQ(TrackPopupMenuEx(m, TPM_RETURNCMD, 300, 300, parent, nullptr), 0);
    // Closed, nothing is highlighted.
    EXPECT_TRUE(OpenMenus().empty());
    EXPECT_TRUE(highlighted(m).empty());
    EXPECT_TRUE(highlighted(sub).empty());
}

TEST_F(MenuTest, OwnerDrawnItemsAreMeasuredAndDrawnByTheOwner) {
    HMENU m = Sample();
    struct Draw {
        UINT id, action, state;
        HMENU menu;
    };
    std::vector<UINT> measured;
    std::vector<Draw> drawn;
    TheLog().hooks[parent] = [&](UINT msg, WPARAM w, LPARAM l, LRESULT* r) {
        if (msg == WM_INITMENUPOPUP) {
            // Marked on opening, as a painter does; the size is asked for afterwards.
            auto menu = reinterpret_cast<HMENU>(w);
            for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                MENUITEMINFOW mi{sizeof mi};
                mi.fMask = MIIM_FTYPE;
                GetMenuItemInfoW(menu, i, TRUE, &mi);
                mi.fType |= MFT_OWNERDRAW;
                SetMenuItemInfoW(menu, i, TRUE, &mi);
            }
        } else if (msg == WM_MEASUREITEM) {
            auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
            EXPECT_EQ(mis->CtlType, static_cast<UINT>(ODT_MENU));
            measured.push_back(mis->itemID);
            mis->itemWidth = 120;
            mis->itemHeight = (GetMenuState(m, mis->itemID, MF_BYCOMMAND) & MF_SEPARATOR) ? 1 : 25;
            *r = TRUE;
            return true;
        } else if (msg == WM_DRAWITEM) {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
            drawn.push_back(
                {dis->itemID, dis->itemAction, dis->itemState, reinterpret_cast<HMENU>(dis->hwndItem)});
            FillRect(dis->hDC, &dis->rcItem, GetSysColorBrush(COLOR_WINDOW));
            *r = TRUE;
            return true;
        } else if (msg == WM_ENTERIDLE) {
            Keys({VK_DOWN, VK_ESCAPE});
        }
        return false;
    };
    EXPECT_EQ(TrackPopupMenuEx(m, TPM_RETURNCMD, 300, 300, parent, nullptr), 0);
    // One request per item, in order of position: 0 is the separator, and the fourth is the
    // submenu handle cut to 32 bits.
    EXPECT_EQ(measured, (std::vector<UINT>{
                            1, 0, 2, static_cast<UINT>(reinterpret_cast<UINT_PTR>(GetSubMenu(m, 3))), 5}));
    ASSERT_GE(drawn.size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(drawn[i].action, static_cast<UINT>(ODA_DRAWENTIRE));
        EXPECT_EQ(drawn[i].menu, m);
    }
    EXPECT_EQ(drawn[4].state & ODS_GRAYED, static_cast<UINT>(ODS_GRAYED));
    const Draw& select = drawn.back();
    EXPECT_EQ(select.action, static_cast<UINT>(ODA_SELECT));
    EXPECT_EQ(select.id, 1u);
    EXPECT_EQ(select.state & ODS_SELECTED, static_cast<UINT>(ODS_SELECTED));
}

TEST_F(MenuTest, HugeAndDeepMenusStayUsable) {
    HMENU big = Popup();
    for (UINT i = 1; i <= 1000; ++i)
        AppendMenuW(big, MF_STRING, i, u"item");
    Keys({VK_END, VK_RETURN});
    EXPECT_EQ(TrackPopupMenuEx(big, TPM_RETURNCMD, 10, 10, parent, nullptr), 1000);
    // The menu window fits on the monitor.
    OnIdle({[&] {
        RECT r;
        GetMenuItemRect(nullptr, big, 0, &r);
        HWND w = WindowFromPoint({r.left + 1, r.top + 1});
        RECT wr;
        GetWindowRect(w, &wr);
        EXPECT_LE(wr.bottom - wr.top, GetSystemMetrics(SM_CYSCREEN));
        Keys({VK_ESCAPE});
    }});
    EXPECT_EQ(TrackPopupMenuEx(big, TPM_RETURNCMD, 10, 10, parent, nullptr), 0);
    // The last idle step is repeated, so left in place it would send Escape into the next menu.
    TheLog().hooks.clear();

    HMENU deep = CreatePopupMenu();
    AppendMenuW(deep, MF_STRING, 77, u"bottom");
    // Built from the bottom up: 20 passes put 20 menus above the first, 21 levels in all. Each
    // menu owns the one below, so it is enough to register the outermost.
    for (int i = 0; i < 20; ++i) {
        HMENU up = CreatePopupMenu();
        ASSERT_TRUE(AppendMenuW(up, MF_POPUP, reinterpret_cast<UINT_PTR>(deep), u"down"));
        deep = up;
    }
    menus_.push_back(deep);
    // Twenty rounds open the twenty submenus. In the last round Down stays on the single bottom
    // item and Right has nothing to open, so Return chooses 77.
    for (int i = 0; i < 21; ++i)
        Keys({VK_DOWN, VK_RIGHT});
    Keys({VK_RETURN});
    EXPECT_EQ(TrackPopupMenuEx(deep, TPM_RETURNCMD, 10, 10, parent, nullptr), 77);
}

}  // namespace
