/*
 * Tests an icon view that lays out items made from XML templates as rows of tiles. The fixture
 * loads the skins and the layout, adds the items, pumps and empties the log, so that each test
 * starts from a settled view. Clicks, keys and wheel turns go through the recording host. Their
 * results are checked as selection order, scroll offsets, pixel colours and logged notifications.
 * Expected positions follow from the 60 x 40 tiles in a 200 x 100 window.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "UILibs/ui_base/core/bk_factory.h"
#include "UILibs/ui_base/lists/bk_icon_view.h"
#include "UILibs/ui_base/controls/bk_scroll.h"
#include "UILibs/ui_base/tests/host_fixture.h"
#include "platform/ui/ui_test.h"

namespace {

using namespace hosttest;
namespace uitest = vireola::ui::test;

// An icon view over a 200 x 100 host. Items are 60 x 40 tiles, three to a row (item i at column
// i % 3, row i / 3), with one text part inset by 4; the numbered template 0 draws itself through
// its receiver.
std::string IconLayout(const std::string& bodyAttributes) {
    // bodyAttributes lands inside the icon_body tag, before its closing bracket, which lets a test
    // add multselect without a second layout.
    return "<div><icon_view id=\"10\" pos=\"0,0,-0,-0\"><icon_body id=\"11\" pos=\"0,0,-0,-0\" "
           "items_bg_skin=\"bg\" " +
           bodyAttributes +
           ">"
           "<icon_item width=\"60\" height=\"40\" class=\"tile\"><text pos=\"4,4,-4,-4\"/></icon_item>"
           "</icon_body><icon_template><div width=\"60\" height=\"40\" customdraw=\"1\">"
           "<text pos=\"4,4,-4,-4\"/></div></icon_template></icon_view></div>";
}

class IconView : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // Tiles are red, or blue in the pushed states that selected items use. The body is green,
        // so a pixel tells an item, a selected item and empty space apart.
        Resources({},
                  "<skins><color name=\"tile\" bgup=\"FF0000\" bgdown=\"FF0000\" bguphover=\"FF0000\" "
                  "bgdownhover=\"FF0000\" bguppush=\"0000FF\" bgdownpush=\"0000FF\"/>"
                  "<color name=\"bg\" bgup=\"00FF00\" bgdown=\"00FF00\" bguphover=\"00FF00\" "
                  "bgdownhover=\"00FF00\" bguppush=\"00FF00\" bgdownpush=\"00FF00\"/></skins>",
                  "<style><class name=\"tile\" skin=\"tile\"/></style>");
    }
    CBkIconView* Load(int items, const std::string& body = "") {
        // Qualified because this Load hides the base one. A failed ASSERT in there leaves only
        // that function, so the view is checked for null before use.
        HostFixture::Load(IconLayout(body), 200, 100);
        view = Find<CBkIconView>(10);
        if (!view)
            return nullptr;
        for (int i = 0; i < items; ++i)
            view->AddItem(TRUE, TRUE);
        host.Pump();
        EventLog().clear();
        return view;
    }
    std::vector<int> Selection() { return SelectedRows(view); }
    // The centre of an item while the view is not scrolled: item 5 is in column 2, row 1, at (150,
    // 60). Items from 6 on are centred at y = 100 or lower, outside the 100 high window, so they
    // cannot be clicked this way.
    static POINT At(int item) { return POINT{60 * (item % 3) + 30, 40 * (item / 3) + 20}; }
    // Holds the modifier through both press and release of the button; 0 means none.
    void Click(int item, BYTE modifier = 0) {
        if (modifier)
            uitest::Key(modifier, true);
        host.Click(At(item).x, At(item).y);
        if (modifier)
            uitest::Key(modifier, false);
        host.Pump();
    }
    CBkIconView* view = nullptr;
};

TEST(IconViewFactory, OnlyTheViewTagMakesAnElement) {
    // "Icon_View" shows that the tag is matched by case. The inner tags have a meaning only within
    // a view.
    for (const char* tag : {"icon_view", "icon_body", "icon_item", "icon_template", "Icon_View"}) {
        std::unique_ptr<CBkWnd> made(BkCreateElementByTag(tag));
        EXPECT_EQ(made != nullptr, std::string(tag) == "icon_view") << tag;
    }
}

TEST_F(IconView, ItemsFlowInRowsAndCarryTheirData) {
    ASSERT_TRUE(Load(0));
    EXPECT_EQ(view->AddItem(TRUE, TRUE), 0);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(view->AddItem(TRUE, TRUE), i);
    RECT rc;
    // Three tiles take 180 of the 200 pixels, so item 2 ends the first row and item 3 starts the
    // second.
    EXPECT_EQ(elementtest::Str(*view->GetItemRect(&rc, 2)), "(120,0,180,40)");
    EXPECT_EQ(elementtest::Str(*view->GetItemRect(&rc, 3)), "(0,40,60,80)");
    EXPECT_EQ(elementtest::Str(*view->GetItemRect(&rc, 9)), "(0,0,0,0)");
    EXPECT_EQ(view->GetContentHeight(), 80);
    EXPECT_EQ(view->HitTestItem(130, 10), 2);
    EXPECT_EQ(view->HitTestItem(70, 50), 4);
    EXPECT_EQ(view->HitTestItem(190, 10), -1);  // past the third column
    // Column 2 of row 1 would be index 5, but the items end at 4.
    EXPECT_EQ(view->HitTestItem(130, 50), -1);  // no sixth item
    EXPECT_EQ(view->GetBody()->GetItemTop(4), 40);

    EXPECT_TRUE(view->SetItemData(3, 33));
    EXPECT_EQ(view->GetItemData(3), 33u);
    EXPECT_FALSE(view->SetItemData(8, 1));
    view->GetItem(1, 0)->GetChildAt(0)->SetText(u"one");
    // The first argument picks what is compared: 0 the text, passed as a pointer, and 1 the item
    // data. Another value finds nothing, as the call with 2 shows.
    EXPECT_EQ(view->FindItem(0, reinterpret_cast<LONG_PTR>(u"one")), 1);
    EXPECT_EQ(view->FindItem(1, 33), 3);
    EXPECT_EQ(view->FindItem(1, 34), -1);
    EXPECT_EQ(view->FindItem(2, 33), -1);

    // Inserted before an index; past the end it is appended.
    view->InsertItem(0, TRUE);
    // The item holding 33 was at index 3 and moved up by one.
    EXPECT_EQ(view->GetItemData(4), 33u);
    view->InsertItem(50, TRUE);
    EXPECT_EQ(view->GetItemCount(), 7);
    // Seven items need three rows of 40. That is more than the 100 high body, so the scroll bar
    // becomes valid.
    EXPECT_EQ(view->GetContentHeight(), 120);
    EXPECT_TRUE(view->GetVScroll()->IsValid());

    // Numbered templates make items whatever their tag; a missing one makes nothing.
    EXPECT_EQ(view->AddItemFromTemplate(0, TRUE, TRUE), 7);
    // The layout holds a single numbered template, so 0 is the only valid number.
    EXPECT_EQ(view->AddItemFromTemplate(1, TRUE, TRUE), -1);
    EXPECT_EQ(view->AddItemFromTemplate(-1, TRUE, TRUE), -1);
    EXPECT_STREQ(dynamic_cast<CBkWnd*>(view->GetItem(7, 0))->GetClassName(), "icon_item");
}

TEST_F(IconView, ArrowKeysMoveTheSelectionByItemsAndRows) {
    ASSERT_TRUE(Load(9));
    Click(0);  // the view takes the keys
    // Up and Down move by three items, Left and Right by one. The lists are in selection order:
    // Shift + Up from 4 reaches 1 and gives 4 first, then 1, 2, 3. Extending with Shift changes
    // the selection without sending 0x10000501.
    struct Case {
        std::vector<int> before;
        BYTE key;
        bool shift;
        std::vector<int> after;
        bool notified;
    } cases[] = {
        {{1}, VK_DOWN, false, {4}, true},
        {{1}, VK_UP, false, {1}, false},  // 1 - 3 is no item: nothing changes
        {{1}, VK_RIGHT, false, {2}, true},
        {{0}, VK_LEFT, false, {0}, false},
        {{7}, VK_DOWN, false, {8}, true},  // cut to the last item
        {{5, 2}, VK_LEFT, false, {1}, true},
        {{2, 5}, VK_RIGHT, true, {2, 3, 4, 5, 6}, false},
        {{4}, VK_UP, true, {4, 1, 2, 3}, false},
        {{}, VK_DOWN, false, {}, false},
    };
    for (const Case& c : cases) {
        // The selection is set directly and the log emptied after it, so only the key's own
        // notification is counted.
        view->GetBody()->SetSelection(c.before);
        EventLog().clear();
        host.Key(c.key, c.shift);
        EXPECT_EQ(Selection(), c.after) << c.key << " from " << (c.before.empty() ? -1 : c.before[0]);
        EXPECT_EQ(LogEntries("notify 0x10000501 #10").size(), c.notified ? 1u : 0u) << c.key;
    }
    // All in one row: up and down select the same item again, and say so.
    view->DeleteItems(3, 8);
    // Both ends are included: 3 to 8 removes six of the nine items.
    EXPECT_EQ(view->GetItemCount(), 3);
    for (BYTE key : {VK_UP, VK_DOWN}) {
        view->GetBody()->SetSelection({1});
        EventLog().clear();
        host.Key(key);
        EXPECT_EQ(Selection(), std::vector<int>{1});
        EXPECT_EQ(LogEntries("notify 0x10000501 #10"), Log{"notify 0x10000501 #10 0,0 1"});
    }
    EventLog().clear();
    host.Key(VK_DELETE);
    host.Key(VK_RETURN);
    // The last number is the key code: 46 is VK_DELETE and 13 is VK_RETURN.
    EXPECT_EQ(LogEntries("notify 0x10000508"),
              (Log{"notify 0x10000508 #10 0,0 46", "notify 0x10000508 #10 0,0 13"}));
    uitest::Key(VK_CONTROL, true);
    host.Key('A');
    uitest::Key(VK_CONTROL, false);
    EXPECT_EQ(Selection(), (std::vector<int>{0, 1, 2}));  // without "multselect" too
}

TEST_F(IconView, AKeyToAnItemOutOfViewScrollsItIn) {
    // Twelve items make four rows, 160 high in a view of 100, so the offset can run from 0 to 60.
    ASSERT_TRUE(Load(12));
    Click(4);
    host.Key(VK_DOWN);
    EXPECT_EQ(Selection(), std::vector<int>{7});
    EXPECT_EQ(view->GetBody()->GetScrollOffsetY(), 0);  // its row shows in part
    host.Key(VK_DOWN);
    EXPECT_EQ(Selection(), std::vector<int>{10});
    EXPECT_EQ(view->GetBody()->GetScrollOffsetY(), 60);  // the row top 120, cut to 160 - 100
    EXPECT_EQ(view->GetVScroll()->m_nPos, 60);
    EXPECT_TRUE(view->GetBody()->GetChildAt(10)->IsVisible());
}

TEST_F(IconView, ClicksSelectAndReport) {
    ASSERT_TRUE(Load(9));
    Click(4);
    EXPECT_EQ(Selection(), std::vector<int>{4});
    // Entries 0x10000502 and 0x10000503 are left out. The rest must come in this order: the press
    // (0x201), the new selection, then the click, each ending in the item index.
    Log told;
    for (const std::string& entry : LogEntries("notify 0x"))
        if (entry.rfind("notify 0x10000502", 0) != 0 && entry.rfind("notify 0x10000503", 0) != 0)
            told.push_back(entry);
    EXPECT_EQ(told, (Log{"notify 0x201 #10 90,60 4", "notify 0x10000501 #10 0,0 4",
                         "notify 0x10000505 #10 90,60 4"}));
    // Empty space: the selection goes, and only the click is told.
    EventLog().clear();
    host.Click(190, 20);
    EXPECT_TRUE(Selection().empty());
    EXPECT_EQ(LogEntries("notify 0x10000501").size(), 0u);
    EXPECT_EQ(LogEntries("notify 0x10000505"), Log{"notify 0x10000505 #10 190,20 -1"});
    // Without "multselect" Ctrl and Shift do not add.
    Click(4);
    Click(2, VK_CONTROL);
    EXPECT_EQ(Selection(), std::vector<int>{2});
    // Right button: an unselected item becomes the selection, a selected one keeps it.
    EventLog().clear();
    host.RightClick(At(5).x, At(5).y);
    EXPECT_EQ(Selection(), std::vector<int>{5});
    EXPECT_EQ(LogEntries("notify 0x10000506"), Log{"notify 0x10000506 #10 150,60 5"});
    // SelectAll works without "multselect". The right click on one of the nine selected items must
    // then leave all nine selected.
    view->SelectAll();
    host.RightClick(At(5).x, At(5).y);
    EXPECT_EQ(view->GetSelectedCount(), 9);
    EventLog().clear();
    host.DoubleClick(At(3).x, At(3).y);
    EXPECT_EQ(LogEntries("notify 0x10000507"), Log{"notify 0x10000507 #10 30,60 3"});
}

TEST_F(IconView, CtrlAndShiftClicksWithMultipleSelection) {
    ASSERT_TRUE(Load(9, "multselect=\"1\""));
    Click(4);
    Click(2, VK_CONTROL);
    // Ctrl adds in click order, so 2 follows 4; a second Ctrl click on 2 takes it out again.
    EXPECT_EQ(Selection(), (std::vector<int>{4, 2}));
    Click(2, VK_CONTROL);
    EXPECT_EQ(Selection(), std::vector<int>{4});
    Click(1);
    Click(5, VK_SHIFT);
    // The range runs from the item of the last plain click to the one clicked with Shift, and is
    // listed from that start: 1 up to 5 here, 4 down to 0 below.
    EXPECT_EQ(Selection(), (std::vector<int>{1, 2, 3, 4, 5}));
    Click(4);
    Click(0, VK_SHIFT);
    EXPECT_EQ(Selection(), (std::vector<int>{4, 3, 2, 1, 0}));
}

TEST_F(IconView, SortingMovesTheSelectionWithTheItems) {
    ASSERT_TRUE(Load(5));
    for (int i = 0; i < 5; ++i)
        view->SetItemData(i, 10 + i);
    view->GetBody()->SetSelection({3, 0});
    // Largest data first.
    struct Descending : IBkIconCompare {
        explicit Descending(CBkIconView* v) : view(v) {}
        // TRUE means that item i belongs after item j, so the smaller data goes to the back. The
        // indices are looked up in the view while it is sorting, so they must name items as the
        // view holds them at that moment.
        BOOL Compare(int i, int j) override { return view->GetItemData(i) < view->GetItemData(j); }
        CBkIconView* view;
    } descending(view);
    view->SortItems(&descending);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(view->GetItemData(i), static_cast<DWORD_PTR>(14 - i));
    EXPECT_EQ(Selection(), (std::vector<int>{1, 4}));  // the items of data 13 and 10, in index order
    RECT rc;
    // The rectangle belongs to the index, not to the item: whatever is sorted to index 3 starts
    // the second row.
    EXPECT_EQ(elementtest::Str(*view->GetItemRect(&rc, 3)), "(0,40,60,80)");
}

TEST_F(IconView, WheelAndDeletionKeepTheViewInPlace) {
    ASSERT_TRUE(Load(15));  // five rows: 200 high in a body of 100
    EventLog().clear();
    host.Wheel(30, 30, -120);
    // 100 / 8 is 12 in whole pixels.
    EXPECT_EQ(view->GetBody()->GetScrollOffsetY(), 12);  // an eighth of the body
    EXPECT_EQ(LogEntries("notify 0x10000104"), Log{"notify 0x10000104 #10 0,0 12"});
    EXPECT_EQ(view->GetVScroll()->m_nPos, 12);
    view->GetVScroll()->ScrollTo(50);
    EXPECT_EQ(view->GetBody()->GetScrollOffsetY(), 50);
    // A quarter of the way down before and after a row goes.
    for (int i = 0; i < 3; ++i)
        view->DeleteItem(0);
    // Twelve items are left in four rows. The offset keeps its share of the content: 50 of 200
    // becomes 40 of 160.
    EXPECT_EQ(view->GetContentHeight(), 160);
    EXPECT_EQ(view->GetBody()->GetScrollOffsetY(), 40);
    EXPECT_EQ(view->GetVScroll()->m_nPos, 40);
    view->DeleteItem(99);
    EXPECT_EQ(view->GetItemCount(), 12);
    // The end is cut to the last item, so everything from index 2 on goes.
    view->DeleteItems(2, 1000);
    EXPECT_EQ(view->GetItemCount(), 2);
    // One row of 40 fits in the body, so the old offset of 40 cannot remain.
    EXPECT_EQ(view->GetBody()->GetScrollOffsetY(), 0);
    view->DeleteAllItems();
    EXPECT_EQ(view->GetItemCount(), 0);
    EXPECT_EQ(view->GetContentHeight(), 0);
}

TEST_F(IconView, AReceiverMayDeleteTheItemThatNotifiesIt) {
    ASSERT_TRUE(Load(4));
    // The hook runs inside the view's notification, with the item index in data1, so the item
    // disappears while the code that sent the event is still running. It stays installed for the
    // custom draw below.
    host.Recorder().hook = [this](BkNotifyEvent* e) {
        if (e->code == CBkIconBody::kDoubleClick || e->code == CBkIconBody::kCustomDraw)
            view->DeleteItem(static_cast<int>(e->data1));
        return TRUE;
    };
    host.DoubleClick(At(1).x, At(1).y);
    host.Pump();
    EXPECT_EQ(view->GetItemCount(), 3);
    // An item that asks its receiver to draw it is deleted while it paints.
    const int drawn = view->AddItemFromTemplate(0, TRUE, TRUE);
    // The double click left three items, so the new one gets index 3.
    EXPECT_EQ(drawn, 3);
    // Painting the new item sends the custom draw event, whose hook deletes it. The count falls
    // back to 3 and the log holds exactly one such event.
    host.Pump();
    EXPECT_EQ(view->GetItemCount(), 3);
    EXPECT_EQ(LogEntries("notify 0x10000504"), Log{"notify 0x10000504 #10 0,0 3"});
}

TEST_F(IconView, TilesAreDrawnInTheirSelectionStateOverTheBackground) {
    ASSERT_TRUE(Load(4));
    Click(1);
    host.Pump();
    // Two pixels in from the tile's edge, which is outside the text part with its inset of 4.
    EXPECT_PRED2(Near, host.Pixel(2, 2), kRed);      // item 0
    EXPECT_PRED2(Near, host.Pixel(62, 2), kBlue);    // item 1, selected
    EXPECT_PRED2(Near, host.Pixel(2, 42), kRed);     // item 3, second row
    EXPECT_PRED2(Near, host.Pixel(70, 50), kGreen);  // no item: the body's background
    EXPECT_PRED2(Near, host.Pixel(190, 10), kGreen);
}

TEST_F(IconView, SkinsWithoutBodyOrTemplatesMakeNothingAndDoNotFail) {
    HostFixture::Load(
        "<div><icon_view id=\"1\" pos=\"0,0,60,-0\"/>"
        "<icon_view id=\"2\" pos=\"60,0,120,-0\"><icon_body pos=\"0,0,-0,-0\"/></icon_view>"
        "<icon_view id=\"3\" pos=\"120,0,-0,-0\"><icon_body pos=\"0,0,-0,-0\">"
        "<div width=\"60\" height=\"40\"/></icon_body></icon_view></div>",
        200, 100);
    // View 1 has no body, view 2 a body without an item template, and view 3 a body whose child is
    // not an icon_item. None of them can make items.
    for (int id = 1; id <= 3; ++id) {
        auto* v = Find<CBkIconView>(id);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->AddItem(TRUE, TRUE), -1) << id;
        EXPECT_EQ(v->AddItemFromTemplate(0, TRUE, TRUE), -1) << id;
        v->InsertItem(0, TRUE);
        EXPECT_EQ(v->GetItemCount(), 0) << id;
        v->DeleteItem(0);
        v->DeleteItems(-5, 5);
        v->DeleteAllItems();
        EXPECT_FALSE(v->SelectItem(0, TRUE)) << id;
        // With a body the call succeeds even on an empty list; only view 1, which has none,
        // returns FALSE.
        EXPECT_TRUE(v->SelectAll() == (id != 1)) << id;
        EXPECT_EQ(v->GetSelectedItem(), -1) << id;
        EXPECT_EQ(v->HitTestItem(10, 10), -1) << id;
        // Gives 30, 90 and 150, a point inside each of the three views.
        const int x = 30 + 60 * (id - 1);
        // Nothing is compared after these inputs: the views just have to get through a click, a
        // wheel turn and a key with no items.
        host.Click(x, 30);
        host.Wheel(x, 30, -120);
        host.Key(VK_DOWN);
    }
}

}  // namespace
