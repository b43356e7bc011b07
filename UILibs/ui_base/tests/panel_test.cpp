#include <gtest/gtest.h>

#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "UILibs/ui_base/tests/element_fixture.h"
#include "testing/recording_host.h"

namespace {

using namespace elementtest;
using vireola::testing::EventLog;
using vireola::testing::LogEntries;
using vireola::testing::ProbeElement;
using vireola::testing::RecordingHost;
using Log = std::vector<std::string>;

// The colour of a 0xAARRGGBB pixel, within the rounding of a fill at the styles' default alpha of 254.
bool Near(uint32_t pixel, uint32_t rgb) {
    for (int shift : {0, 8, 16}) {
        const int a = (pixel >> shift) & 0xFF, b = (rgb >> shift) & 0xFF;
        if (a - b > 2 || b - a > 2)
            return false;
    }
    return true;
}

class Routing : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ProbeElement::Register();
    }
    void TearDown() override {
        host.Close();
        UiFixture::TearDown();
    }
    // A 200 x 100 host with the layout loaded and every element reporting to the recorder.
    void Load(const std::string& xml) {
        ASSERT_TRUE(host.Create(50, 50, 200, 100));
        ASSERT_TRUE(host.LoadLayoutText(xml));
        host.ListenToAll();
        EventLog().clear();
    }
    // The log without the focus bookkeeping and the caption-drag pings.
    static Log Routed() {
        Log out;
        for (const std::string& e : EventLog())
            if (e.rfind("focus", 0) != 0 && e.rfind("caption-drag 0", 0) != 0)
                out.push_back(e);
        return out;
    }
    RecordingHost host;
};

const char kTwo[] = "<div><probe id=\"1\" pos=\"10,10,40,40\"/><probe id=\"2\" pos=\"50,10,80,40\"/></div>";

TEST_F(Routing, EnteringAChildMovesThenLeavesTheOldThenHoversTheNew) {
    Load(kTwo);
    host.MoveTo(20, 20);
    host.MoveTo(25, 20);
    host.MoveTo(60, 20);
    host.MoveTo(100, 60);
    host.MoveTo(60, 20);
    host.Leave();
    EXPECT_EQ(Routed(), (Log{"move #1", "hover #1", "move #1", "move #2", "leave #1", "hover #2", "leave #2",
                             "move #2", "hover #2", "leave #2"}));
}

TEST_F(Routing, TheFirstChildIsOnTopForPaintAndPress) {
    Load(
        "<div><probe id=\"1\" pos=\"10,10,60,60\" crbg=\"FF0000\"/><probe id=\"2\" pos=\"40,40,90,90\" "
        "crbg=\"0000FF\"/></div>");
    host.Click(50, 50);
    EXPECT_EQ(LogEntries("down"), (Log{"down #1"}));
    EXPECT_TRUE(Near(host.Pixel(50, 50), 0xFF0000));
    EXPECT_TRUE(Near(host.Pixel(70, 70), 0x0000FF));
    EXPECT_TRUE(Near(host.Pixel(5, 5), 0xFFFFFF));
}

TEST_F(Routing, APressCapturesAndTheRootForwardsAReleaseOffTheElement) {
    Load(kTwo);
    host.Press(20, 20);
    host.MoveTo(150, 80);  // the holder gets the move first, then the dispatch finds nothing
    host.Release(150, 80);
    EXPECT_EQ(Routed(), (Log{"move #1", "hover #1", "down #1", "notify 0x201 #1 20,20 0", "capture #1",
                             "move #1", "leave #1", "move #1", "up #1", "capture none"}));
    EXPECT_EQ(host.CaptureElement(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    // A release over the element completes a click.
    EventLog().clear();
    host.Click(60, 20);
    EXPECT_EQ(LogEntries("notify"), (Log{"notify 0x201 #2 60,20 0", "notify 0x202 #2 60,20 0"}));
    EXPECT_EQ(LogEntries("capture"), (Log{"capture #2", "capture none"}));
}

TEST_F(Routing, PressesOnABackgroundMoveTheWindow) {
    Load(
        "<div background=\"1\"><probe id=\"1\" pos=\"10,10,40,40\"/><probe id=\"2\" pos=\"50,10,80,40\" "
        "background=\"1\"/></div>");
    struct Case {
        int x, y;
        Log expected;
    } cases[] = {
        {20, 20, {"capture #1"}},                         // a control in a background panel is captured
        {60, 20, {"caption-drag 1", "nc-down 60,20"}},    // a background child moves the window
        {150, 80, {"caption-drag 1", "nc-down 150,80"}},  // so does the background itself
    };
    for (const Case& c : cases) {
        host.Press(c.x, c.y);
        Log got;
        for (const std::string& e : EventLog())
            if (e.rfind("capture #", 0) == 0 || e.rfind("caption-drag 1", 0) == 0 || e.rfind("nc-", 0) == 0)
                got.push_back(e);
        EXPECT_EQ(got, c.expected) << c.x;
        host.Release(c.x, c.y);
        EventLog().clear();
    }
    host.DoubleClick(150, 80);
    EXPECT_EQ(LogEntries("nc-dblclk"), (Log{"nc-dblclk 150,80"}));
    EventLog().clear();
    host.DoubleClick(20, 20);  // a double click the control takes does not maximise
    EXPECT_TRUE(LogEntries("nc-dblclk").empty());
    EXPECT_EQ(LogEntries("dblclk"), (Log{"dblclk #1"}));
}

TEST_F(Routing, RightPressReleasesTheCaptureFirst) {
    Load(kTwo);
    host.Press(20, 20);
    EventLog().clear();
    host.RightClick(60, 20);
    EXPECT_EQ(Routed(), (Log{"move #1", "move #2", "leave #1", "hover #2", "capture none", "rdown #2",
                             "rup #2", "notify 0x205 #2 60,20 0"}));
}

TEST_F(Routing, EventBreakAndClickDoneSubStopTheRelease) {
    // A release is offered to every child under the point until one handles it: panels pass it on.
    const std::string inner =
        "<div pos=\"0,0,200,100\"><probe id=\"9\" pos=\"150,0,160,10\"/></div>"
        "<probe id=\"2\" pos=\"10,10,40,40\"/>";
    struct Case {
        std::string attributes;
        bool reachesSecond;
    } cases[] = {{"", true}, {" event-break=\"1\"", false}};
    for (const Case& c : cases) {
        Load("<div><div pos=\"0,0,200,100\"" + c.attributes + ">" + inner + "</div></div>");
        host.Release(20, 20);
        EXPECT_EQ(!LogEntries("up #2").empty(), c.reachesSecond) << c.attributes;
    }
    // With click-done-sub a panel whose child handled the release makes its parent stop too.
    for (const Case& c : {Case{"", true}, Case{" click-done-sub=\"1\"", false}}) {
        Load("<div><div pos=\"0,0,200,100\"" + c.attributes +
             "><probe id=\"1\" pos=\"10,10,40,40\"/></div>"
             "<probe id=\"2\" pos=\"10,10,40,40\"/></div>");
        host.Release(20, 20);
        EXPECT_EQ(LogEntries("up #1"), Log{"up #1"}) << c.attributes;
        EXPECT_EQ(!LogEntries("up #2").empty(), c.reachesSecond) << c.attributes;
    }
}

TEST_F(Routing, WheelAndKeysReachTheElementUnderThePointerAndTheFocus) {
    Load(kTwo);
    host.Wheel(60, 20, -120);
    EXPECT_EQ(LogEntries("wheel"), (Log{"wheel #2 -120"}));
    host.Click(20, 20);
    EXPECT_EQ(host.FocusElement(), host.Find(1));
    EventLog().clear();
    host.Key('A');
    EXPECT_EQ(EventLog(), (Log{"key #1 0x41", "notify 0x100 #1 0,0 0"}));  // the key is not passed on
    // A press outside the focus element takes the focus from it.
    host.Press(150, 80);
    EXPECT_EQ(LogEntries("killfocus"), (Log{"killfocus #1"}));
}

TEST_F(Routing, ElementsDestroyedInTheirOwnNotificationAreForgottenEverywhere) {
    Load(
        "<div><probe id=\"1\" pos=\"10,10,40,40\" taborder=\"1\" accept=\"1\"/>"
        "<probe id=\"2\" pos=\"50,10,80,40\" taborder=\"2\"/></div>");
    TiXmlDocument replacement;
    replacement.Parse("<x><probe id=\"5\" pos=\"100,10,140,40\" taborder=\"1\"/></x>");
    host.Recorder().hook = [&](BkNotifyEvent* e) {
        if (e->code == WM_LBUTTONUP) {
            host.Root()->CreateChildren(replacement.RootElement()->FirstChildElement());
            host.Root()->RepositionChildren();
        }
        return TRUE;
    };
    const DWORD one = host.Find(1)->GetHandle();
    ASSERT_TRUE(host.Find(1)->StartElementTimer(100));
    host.Click(20, 20);  // focus, capture, hover, last clicked, tab and accept lists: all on #1
    EXPECT_EQ(BkWndRegistry::GetWindow(one), nullptr);  // deleted after the click's messages
    EXPECT_EQ(LogEntries("destroy"), (Log{"destroy #1", "destroy #2", "destroy #1", "destroy #2"}));
    EventLog().clear();
    host.MoveTo(120, 20);
    host.Key('A');
    host.Key(VK_TAB);
    vireola::ui::test::AdvanceClock(1000);
    RecordingHost::Pump();
    EXPECT_EQ(Routed(), (Log{"move #5", "hover #5"}));  // no key, leave or timer reaches #1
    EXPECT_EQ(host.FocusElement(), host.Find(5));
    EXPECT_EQ(host.Taborder()->TabList().size(), 1u);
    EXPECT_EQ(host.Taborder()->GetDefaultAccept(), nullptr);
}

TEST_F(Routing, DeferredDeletesOutliveTheirHostWindow) {
    Load(kTwo);
    CBkWnd* one = host.Find(1);
    const DWORD handle = one->GetHandle();
    one->OnDestroy();
    one->DestroyLater(nullptr);
    DestroyWindow(host.Hwnd());  // before the posted message is handled
    EXPECT_NE(BkWndRegistry::GetWindow(handle), nullptr);
    RecordingHost::Pump();
    EXPECT_EQ(BkWndRegistry::GetWindow(handle), nullptr);
}

TEST_F(Routing, ChildSearchesAndSorting) {
    Load(
        "<div><div id=\"1\"><probe id=\"7\"/></div><probe id=\"7\" pos=\"0,0,5,5\"/><probe id=\"3\"/></div>");
    CBkPanel* root = host.Root();
    EXPECT_EQ(root->FindChildByCmdID(7), root->GetChildAt(1));  // a direct child before a deeper one
    EXPECT_EQ(static_cast<IBkWnd*>(root)->FindChildByCmdID(42), nullptr);
    POINT pt{2, 2};
    EXPECT_EQ(root->FindChildByPoint(&pt, FALSE), root->GetChildAt(0));
    EXPECT_EQ(root->ChildIndexFromPoint(2, 2), 0);
    EXPECT_EQ(root->GetChildNodeAt(-1), nullptr);
    EXPECT_EQ(root->GetChildNodeAt(3), nullptr);
    // Descending ids by bubble sort; one child compares nothing but is laid out and repainted.
    struct ById : IBkPanelComparator {
        CBkPanel* p;
        int compares = 0;
        BOOL Compare(int i, int j) override {
            ++compares;
            return p->GetChildAt(i)->GetCmdID() < p->GetChildAt(j)->GetCmdID();
        }
    } byId;
    byId.p = root;
    root->SortChildren(&byId);
    EXPECT_EQ(root->GetChildAt(0)->GetCmdID(), 7);
    EXPECT_EQ(root->GetChildAt(2)->GetCmdID(), 1);
    EXPECT_EQ(byId.compares, 3);
    auto* single = static_cast<CBkPanel*>(root->FindChildByCmdID(1));
    byId.p = single;
    byId.compares = 0;
    host.Repaints().clear();
    single->SortChildren(&byId);
    EXPECT_EQ(byId.compares, 0);
    EXPECT_FALSE(host.Repaints().empty());
}

TEST_F(Routing, ScaledPanelsBlendTheirOwnArea) {
    Load(
        "<div><div pos=\"100,20,140,60\" need-scale=\"1\" scale-x=\"1\" scale-y=\"0.5\" crbg=\"00FF00\">"
        "<probe pos=\"0,0,-0,-0\" crbg=\"FF0000\"/></div></div>");
    // The 40 x 40 panel at (100, 20) is blended at half height, centred: rows 30 to 50; its child
    // covers it whole.
    EXPECT_TRUE(Near(host.Pixel(120, 40), 0xFF0000));
    EXPECT_TRUE(Near(host.Pixel(120, 25), 0xFFFFFF));
    EXPECT_TRUE(Near(host.Pixel(120, 55), 0xFFFFFF));
}

}  // namespace

namespace {

TEST(Panel, DropsGoToTheTopmostChildThatTakesThem) {
    auto root = Tree(
        "<div drag=\"1\"><div id=\"1\" pos=\"0,0,50,50\"/><div id=\"2\" drag=\"1\" pos=\"0,0,50,50\"/>"
        "<div id=\"3\" drag=\"1\" pos=\"60,0,90,50\"/></div>",
        100, 100);
    DWORD effect = 0;
    struct Case {
        int x;
        HRESULT enter, drop;
    } cases[] = {{10, S_OK, S_OK}, {95, S_OK, S_OK}, {150, S_FALSE, S_FALSE}};
    for (const Case& c : cases) {
        EXPECT_EQ(root->OnDragEnter(nullptr, c.x, 10, &effect), c.enter) << c.x;
        EXPECT_EQ(root->OnDrop(nullptr, c.x, 10, &effect), c.drop) << c.x;
    }
    root->SetDisabled(TRUE);
    EXPECT_EQ(root->OnDrop(nullptr, 10, 10, &effect), S_FALSE);
    EXPECT_EQ(root->OnDragLeave(), S_OK);
}

TEST(Panel, CloneCopiesTheSubtreeWithNewHandles) {
    auto root =
        Tree("<div id=\"5\" click-done-sub=\"1\"><div id=\"1\"><div id=\"2\"/></div><div id=\"3\"/></div>",
             100, 100);
    std::unique_ptr<CBkPanel> copy(dynamic_cast<CBkPanel*>(root->Clone()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetHandle(), root->GetHandle());
    EXPECT_EQ(copy->GetChildCount(), 2);
    CBkWnd* deep = copy->FindChildByCmdID(2);
    ASSERT_NE(deep, nullptr);
    EXPECT_NE(deep, root->FindChildByCmdID(2));
    EXPECT_EQ(deep->GetParentWnd()->GetParentWnd(), copy.get());
    EXPECT_TRUE(RectOf(deep) == RECT{});  // a copy starts without a place
}

}  // namespace
