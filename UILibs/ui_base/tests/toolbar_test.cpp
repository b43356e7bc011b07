/*
 * Checks that a toolbar shows, hides and enables its children by id, and that theme drawing leaves
 * the surface alone when no button theme can be opened. The first test keeps changing one loaded
 * layout, so each check builds on the state left by the one before.
 */
#include <gtest/gtest.h>

#include "UILibs/ui_base/bkres/bk_theme.h"
#include "UILibs/ui_base/controls/bk_toolbar.h"
#include "UILibs/ui_base/tests/host_fixture.h"

namespace {

using namespace hosttest;
using elementtest::Str;

class ToolBar : public HostFixture {};

TEST_F(ToolBar, ShowsHidesAndEnablesButtonsById) {
    HostFixture::Load(
        "<div><toolbar id=\"1\" pos=\"0,0,-0,20\"><imgbtn id=\"2\" width=\"20\" height=\"20\"/>"
        "<imgbtn id=\"3\" width=\"30\" height=\"20\"/><text id=\"4\" width=\"10\" height=\"20\"/>"
        "</toolbar></div>");
    auto* bar = Find<CBkToolBar>(1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Str(*host.Find(3)->GetRectPtr()), "(20,0,50,20)");
    // The last argument asks for a new layout: with FALSE button 3 keeps left 20, and the next
    // call, with TRUE, closes the gap to 0.
    bar->ShowButton(2, FALSE, FALSE);
    EXPECT_FALSE(host.Find(2)->IsVisibleEx(FALSE));
    EXPECT_EQ(host.Find(3)->GetRectPtr()->left, 20);  // not laid out yet
    bar->ShowButton(99, TRUE, TRUE);                  // no such id: still laid out again
    EXPECT_EQ(Str(*host.Find(3)->GetRectPtr()), "(0,0,30,20)");
    bar->ShowButton(2, TRUE, TRUE);
    EXPECT_EQ(host.Find(3)->GetRectPtr()->left, 20);
    // Id 4 is a text and must stay enabled; id 99 finds no element, so its row only makes the
    // call.
    struct Case {
        int id;
        BOOL enable, disabled;
    } cases[] = {{3, FALSE, TRUE}, {3, TRUE, FALSE}, {4, FALSE, FALSE}, {99, FALSE, FALSE}};
    for (const Case& c : cases) {
        bar->EnableButton(c.id, c.enable);
        if (CBkWnd* w = host.Find(c.id)) {
            EXPECT_EQ(w->IsDisabled(), c.disabled) << c.id;
        }
    }
    EXPECT_TRUE(bar->OnNotify(nullptr));
}

TEST(ButtonTheme, WithoutTheVisualStyleLibraryNothingIsDrawn) {
    // The non-null start value shows that the failed open itself resets the handle.
    HTHEME theme = reinterpret_cast<HTHEME>(1);
    EXPECT_FALSE(OpenButtonTheme(&theme));
    EXPECT_EQ(theme, nullptr);
    skintest::Surface surface(8, 8);
    RECT rc{0, 0, 8, 8};
    DrawThemeCheckBox(&theme, surface.dc(), 5, &rc);
    DrawThemeRadioButton(&theme, surface.dc(), 1, &rc);
    EXPECT_EQ(surface.At(4, 4), skintest::kWhite);
}

}  // namespace
