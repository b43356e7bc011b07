/*
 * Builds tab controls from layout text and checks how the strip is divided, which page shows, what
 * notices go out and which tab is painted on top. Tabs writes the child elements and Load wraps
 * them in a control of 300 x 200 with a strip 30 high, so the expected numbers in the tests derive
 * from those sizes. Layout results are compared as text made by Strip, notices through the event
 * log, and selection also by pixel colour. Tests that check notices first pass the host's recorder
 * to SetNotify.
 */
#include <gtest/gtest.h>

#include <string>

#include "UILibs/ui_base/controls/bk_tab_control.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "UILibs/ui_base/tests/host_fixture.h"

namespace {

using namespace hosttest;
using elementtest::Str;

// Gives n tabs without pages, with ids counting up from 100. The class "t" ties them to the
// two-coloured skin that SetUp registers; n = 0 gives an empty string.
std::string Tabs(int n, const std::string& extra = "") {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "<tabitem id=\"" + std::to_string(100 + i) + "\" class=\"t\" " + extra + "/>";
    return out;
}

class TabControl : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // bad.xml breaks off inside an attribute so that loading a page from it fails.
        skintest::CachePackage(
            {{"one.xml", "<div pos=\"0,0,-0,-0\"><text id=\"501\" pos=\"0,0,50,20\">one</text></div>"},
             {"two.xml", "<div pos=\"0,0,-0,-0\"><text id=\"502\" pos=\"0,0,50,20\"/></div>"},
             {"bad.xml", "<div pos=\"0,0"}});
        // Green in the normal and hover states, blue in both pushed ones: the pixel tells whether
        // a tab is selected, wherever the pointer is.
        BkSkinPool::LoadSkinXmlText(
            "<skins><color name=\"tab\" bgup=\"00FF00\" bgdown=\"00FF00\" bguphover=\"00FF00\" "
            "bgdownhover=\"00FF00\" "
            "bguppush=\"0000FF\" bgdownpush=\"0000FF\"/></skins>");
        BkStyle::LoadStyleXmlText("<style><class name=\"t\" skin=\"tab\"/></style>");
    }
    // Both arguments go into the markup as they are, so attributes must not repeat id, pos or
    // tabheight.
    CBkTabControl* Load(const std::string& attributes, const std::string& children) {
        HostFixture::Load("<div><tabcontrol id=\"1\" pos=\"0,0,300,200\" tabheight=\"30\" " + attributes +
                              ">" + children + "</tabcontrol></div>",
                          320, 220);
        return Find<CBkTabControl>(1);
    }
    // "x+w" for shown tabs, "-" for hidden ones.
    static std::string Strip(CBkTabControl* c) {
        std::string out;
        for (int i = 0; i < c->GetTabCount(); ++i) {
            CBkTabItem* tab = c->GetTab(i);
            // The control lies at 0,0, so a tab's left edge is also its offset along the strip.
            const RECT& r = *tab->GetRectPtr();
            out += tab->IsVisibleEx(FALSE) ? std::to_string(r.left) + "+" + std::to_string(r.right - r.left)
                                           : "-";
            // Follows the last tab too, which is why the expected strings end in a space.
            out += " ";
        }
        return out;
    }
};

TEST_F(TabControl, StripLayoutTable) {
    // Tabs shrink evenly when they do not fit: four in 300 get 75, and a backend reserve of 30
    // leaves 270 / 4 = 67, rounded down. Two page buttons of 20 leave 260, which gives 86 per tab,
    // and the tabs that are not shown appear as "-". With a front, the first tab starts at 10 + 40
    // + 5 = 55 and the next at 55 + 60 + 5 = 120. Without tabs the backend gets the rest, 300 - 7
    // - 40 = 253.
    struct Case {
        const char* name;
        std::string attributes, children;
        const char* strip;
        int backSize;
        bool backShown, buttons;
    } cases[] = {
        {"exact fit", "tabwidth=\"100\" tabminsize=\"60\"", Tabs(3) + "<backend/>", "0+100 100+100 200+100 ",
         0, true, false},
        // The reserve of a backend that does not hide takes room first.
        {"backend reserve", "tabwidth=\"100\" tabminsize=\"60\"", Tabs(3) + "<backend minsize=\"30\"/>",
         "0+90 90+90 180+90 ", 30, true, false},
        {"shrunk", "tabwidth=\"100\" tabminsize=\"60\"", Tabs(4), "0+75 75+75 150+75 225+75 ", 0, false,
         false},
        {"auto-hidden backend, no overflow", "tabwidth=\"50\" tabminsize=\"40\"",
         Tabs(2) + "<backend minsize=\"30\" autohide=\"1\"/>", "0+50 50+50 ", 200, false, false},
        {"auto-hidden backend comes back on overflow", "tabwidth=\"100\" tabminsize=\"40\"",
         Tabs(4) + "<backend minsize=\"30\" autohide=\"1\"/>", "0+67 67+67 134+67 201+67 ", 30, true, false},
        {"page buttons in front",
         "tabwidth=\"100\" tabminsize=\"90\" pagealign=\"allfront\" pagewidth=\"20\" pageheight=\"30\"",
         Tabs(4), "40+86 126+86 - - ", 0, false, true},
        {"page buttons on both sides",
         "tabwidth=\"100\" tabminsize=\"90\" pagealign=\"bothsides\" pagewidth=\"20\" pageheight=\"30\"",
         Tabs(4), "20+86 106+86 - - ", 0, false, true},
        {"front and margins",
         "tabwidth=\"60\" tabminsize=\"40\" tabmarginx=\"5\" tabmarginy=\"4\" tabstartpos=\"10\"",
         "<front size=\"40\"/>" + Tabs(2), "55+60 120+60 ", 0, false, false},
        {"no tabs", "tabwidth=\"60\" tabstartpos=\"7\"", "<front size=\"40\"/><backend/>", "", 253, true,
         false},
        {"nothing to measure", "tabwidth=\"0\" tabmarginx=\"0\" tabminsize=\"0\"", Tabs(2), "", 0, false,
         false},
    };
    for (const Case& c : cases) {
        CBkTabControl* control = Load(c.attributes, c.children);
        ASSERT_NE(control, nullptr) << c.name;
        // With no width, margin or minimum size the places of the tabs are left open; the row is
        // there for the remaining checks.
        if (std::string(c.name) != "nothing to measure") {
            EXPECT_EQ(Strip(control), c.strip) << c.name;
        }
        // backSize and backShown mean nothing in rows whose children hold no backend.
        if (control->GetBackend()) {
            EXPECT_EQ(control->GetBackSize(), c.backSize) << c.name;
            EXPECT_EQ(control->GetBackend()->IsVisibleEx(FALSE) != 0, c.backShown) << c.name;
        }
        EXPECT_EQ(control->GetPrevButton()->IsVisibleEx(FALSE) != 0, c.buttons) << c.name;
        host.Pixel(1, 1);
    }
}

TEST_F(TabControl, FitTabExtentFindsTheLargestCountThatStillFits) {
    CBkTabControl* control = Load("tabminsize=\"30\"", Tabs(5));
    ASSERT_NE(control, nullptr);
    // The minimum is 30, yet the extent may fall below it: 100 is split into four parts of 25, not
    // three of 33. Room for less than one tab goes to a single tab, 20 to 20, and negative room is
    // divided by all five tabs, -50 to -10.
    struct Case {
        int available, extent;
    } cases[] = {{100, 25}, {150, 30}, {20, 20}, {0, 0}, {-50, -10}};
    for (const Case& c : cases)
        EXPECT_EQ(control->FitTabExtent(c.available), c.extent) << c.available;
}

TEST_F(TabControl, LeftStripStacksTabsAndPlacesPagesBesideThem) {
    // Tabs keep the strip's 30 as their height, so tab 1 starts at y 30. The page starts after the
    // tab width and the gap, 80 + 5 = 85.
    CBkTabControl* control = Load("tabalign=\"left\" tabwidth=\"80\" tabpanelgap=\"5\" cursel=\"0\"",
                                  "<tabitem file=\"one.xml\"/><tabitem/>");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(Str(*control->GetTab(1)->GetRectPtr()), "(0,30,80,60)");
    EXPECT_EQ(control->GetCurrentPage()->GetRectPtr()->left, 85);
}

TEST_F(TabControl, SelectionShowsOnePageAndNotifies) {
    CBkTabControl* control =
        Load("tabwidth=\"100\" tabpanelgap=\"2\"",
             "<tabitem file=\"one.xml\"/><tabitem file=\"two.xml\"/><tabitem file=\"bad.xml\"/>"
             "<tabitem file=\"absent.xml\"/><template/><other/>");
    ASSERT_NE(control, nullptr);
    // The template and other elements do not count as tabs, while a tab whose page fails to load
    // stays in the strip without one.
    EXPECT_EQ(control->GetTabCount(), 4);
    EXPECT_EQ(control->GetCurSel(), -1);
    EXPECT_EQ(control->GetTab(2)->GetPage(), nullptr);
    EXPECT_EQ(control->GetTab(3)->GetPage(), nullptr);
    // The strip's height of 30 plus the gap of 2.
    EXPECT_EQ(control->GetTab(0)->GetPage()->GetRectPtr()->top, 32);
    control->SetNotify(&host.Recorder());
    // The rows build on each other: each starts from the selection the one before left. SetCurSel
    // returns the previous index, or -1 if the new one is out of range, which changes nothing and
    // sends nothing. The last number of a notice holds the new index in its high word and the old
    // one in its low word: 196609 is 3 * 65536 + 1, and 65535 is tab 0 after -1. Selecting the
    // current tab again sends the first notice but not the second.
    struct Step {
        int index, result;
        Log notices;
        int shownPage;  // tab whose page shows, -1 for none
    } steps[] = {
        {0, -1, {"notify 0x10000401 #1 0,0 65535", "notify 0x10000402 #1 0,0 65535"}, 0},
        {1, 0, {"notify 0x10000401 #1 0,0 65536", "notify 0x10000402 #1 0,0 65536"}, 1},
        {1, 1, {"notify 0x10000401 #1 0,0 65537"}, 1},
        {-1, -1, {}, 1},
        {4, -1, {}, 1},
        {3, 1, {"notify 0x10000401 #1 0,0 196609", "notify 0x10000402 #1 0,0 196609"}, -1},
    };
    for (const Step& s : steps) {
        EventLog().clear();
        EXPECT_EQ(control->SetCurSel(s.index), s.result) << s.index;
        EXPECT_EQ(LogEntries("notify"), s.notices) << s.index;
        // Stops at 2 because tabs 2 and 3 have no page to ask.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(control->GetTab(i)->GetPage()->IsVisibleEx(FALSE) != 0, i == s.shownPage) << s.index;
    }
    // Controls inside pages are found through the control.
    EXPECT_NE(dynamic_cast<CBkText*>(host.Find(501)), nullptr);
    // Tab 3 is selected by now, so this page is hidden and its text is found all the same.
    EXPECT_NE(control->GetTab(1)->FindChildByCmdID(502), nullptr);
}

TEST_F(TabControl, ClicksOnTabsSelectAndReport) {
    CBkTabControl* control = Load("tabwidth=\"100\"", Tabs(3));
    ASSERT_NE(control, nullptr);
    control->SetNotify(&host.Recorder());
    host.Click(150, 10);
    EXPECT_EQ(control->GetCurSel(), 1);
    EventLog().clear();
    // The double click selects tab 2 and reports it. The right click reports tab 0 but leaves the
    // selection alone, so tab 2 is still current at the end.
    host.DoubleClick(250, 10);
    host.RightClick(50, 10);
    EXPECT_EQ(LogEntries("notify 0x20"), (Log{"notify 0x203 #1 0,0 2", "notify 0x205 #1 0,0 0"}));
    EXPECT_EQ(control->GetCurSel(), 2);
}

TEST_F(TabControl, TheSelectedTabIsPaintedOverItsNeighbours) {
    // Tab 0 covers -20 to 80 and tab 1 covers 60 to 160. Pixel 70 lies in both and shows whichever
    // is painted last; pixel 150 belongs to tab 1 alone.
    CBkTabControl* control = Load("tabwidth=\"100\" tabmarginx=\"-20\"", Tabs(2));
    ASSERT_NE(control, nullptr);
    // Tab 1 starts 20 pixels inside tab 0.
    EXPECT_EQ(Strip(control), "-20+100 60+100 ");
    EXPECT_PRED2(Near, host.Pixel(70, 10), kGreen);
    control->SetCurSel(1);
    EXPECT_PRED2(Near, host.Pixel(70, 10), kBlue);
    // Tab 0 comes first in the strip, so blue here means that selection, not position, decides
    // what is on top.
    control->SetCurSel(0);
    EXPECT_PRED2(Near, host.Pixel(70, 10), kBlue);
    EXPECT_PRED2(Near, host.Pixel(150, 10), kGreen);
}

TEST(TabAttributes, WordsAreExactAndNumbersHandled) {
    CBkTabControl control;
    EXPECT_EQ(control.SetAttribute("tabalign", "left", TRUE), 1);
    EXPECT_EQ(control.SetAttribute("tabalign", "bottom", TRUE), E_FAIL);
    EXPECT_EQ(control.SetAttribute("pagealign", "AllFront", TRUE), E_FAIL);
    // Any number is taken here, even one that SetCurSel would turn down.
    EXPECT_EQ(control.SetAttribute("cursel", "-3", TRUE), 1);
    EXPECT_EQ(control.SetAttribute("TabWidth", "3", TRUE), E_FAIL);
    EXPECT_EQ(control.SetAttribute("pos", "0,0,1,1", TRUE), 1);
    CBkTabItem tab;
    EXPECT_EQ(tab.SetAttribute("push_extra", "1", TRUE), 1);
    EXPECT_EQ(tab.SetAttribute("fixed", "1", TRUE), 1);
    // Layouts name a tab's page with "file", but the tab's own SetAttribute does not accept it.
    EXPECT_EQ(tab.SetAttribute("file", "x.xml", TRUE), E_FAIL);
}

}  // namespace
