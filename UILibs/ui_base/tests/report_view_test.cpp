/*
 * Loads a CBkReportView from layout text into a 200 x 100 host, fills it with items made from the
 * template in its body, and checks the outcome through the view's answers, the event log and
 * painted pixels. The fixture's Load has to run before ItemRect, because it sets the view pointer
 * used there. Items are numbered from 0; within an item, child numbers follow the order in the
 * template, and -1 stands for the item itself. The last test loads several views side by side,
 * none with a usable template.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "UILibs/ui_base/controls/bk_check_box.h"
#include "UILibs/ui_base/core/bk_factory.h"
#include "UILibs/ui_base/lists/bk_report_view.h"
#include "UILibs/ui_base/controls/bk_scroll.h"
#include "UILibs/ui_base/tests/host_fixture.h"

namespace {

using namespace hosttest;

// A view over a 200 x 100 host; items 60 x 40 flow three to a row. Item: a check box at its top left
// (16 x 16), a text beside it.
std::string ViewLayout(const std::string& item) {
    return "<div><view id=\"10\" pos=\"0,0,-0,-0\"><view_body id=\"11\" pos=\"0,0,-0,-0\">" + item +
           "</view_body></view></div>";
}
// The order matters: the box is child 0 and the text child 1, the numbers the tests pass to
// SetItemText and GetSubItem.
const char kCheckedItem[] =
    "<view_item width=\"60\" height=\"40\" crbg=\"FF0000\"><check id=\"20\" pos=\"0,0,16,16\"/>"
    "<text pos=\"20,0,-0,-0\"/></view_item>";

class ReportView : public HostFixture {
protected:
    CBkReportView* Load(const std::string& item = kCheckedItem) {
        HostFixture::Load(ViewLayout(item), 200, 100);
        view = Find<CBkReportView>(10);
        return view;
    }
    // The index must name an existing item, since the element is dereferenced straight away.
    RECT ItemRect(int index) { return *dynamic_cast<CBkWnd*>(view->GetSubItem(index, -1))->GetRectPtr(); }
    CBkReportView* view = nullptr;
};

TEST_F(ReportView, ItemsFlowInRowsAndAnswerForTheirParts) {
    ASSERT_TRUE(Load());
    // AddItem answers with the number of items after the addition, not with the new item's index.
    EXPECT_EQ(view->AddItem(), 1);
    EXPECT_EQ(view->AddItem(), 2);
    EXPECT_EQ(view->AddItem(), 3);
    EXPECT_EQ(view->AddItem(), 4);
    EXPECT_EQ(elementtest::Str(ItemRect(2)), "(120,0,180,40)");
    EXPECT_EQ(elementtest::Str(ItemRect(3)), "(0,40,60,80)");
    // Inserting before an index that names no item puts the item first; the index comes back.
    view->SetItemText(0, 1, u"first");
    // The return value only repeats the argument, so the text that moved from item 0 to item 1 is
    // what shows where the new item went.
    EXPECT_EQ(view->InsertItem(99), 99);
    EXPECT_EQ(std::u16string(view->GetItemText(1, 1)), u"first");
    EXPECT_EQ(view->InsertItem(1), 1);
    EXPECT_EQ(std::u16string(view->GetItemText(2, 1)), u"first");

    EXPECT_FALSE(view->SetItemText(0, 5, u"x"));
    EXPECT_FALSE(view->SetItemText(9, 1, u"x"));
    EXPECT_EQ(view->GetItemText(9, 1), nullptr);
    EXPECT_EQ(view->GetSubItem(0, 7), nullptr);
    // The child data and the item data are different words.
    EXPECT_TRUE(view->SetItemChildData(2, 55));
    EXPECT_EQ(dynamic_cast<CBkWnd*>(view->GetSubItem(2, 0))->GetUserData(), 55u);
    EXPECT_EQ(view->GetItemData(2), 0u);
    EXPECT_FALSE(view->SetItemChildData(9, 1));

    EXPECT_FALSE(view->IsItemChecked(0));
    // The 0 does not signal success: a view without items gives the same answer in the last test.
    // The state is therefore read back with IsItemChecked.
    EXPECT_EQ(view->SetItemCheck(0, TRUE), 0);
    EXPECT_TRUE(view->IsItemChecked(0));
    EXPECT_FALSE(view->IsItemChecked(9));
}

TEST_F(ReportView, AClickAnywhereOnAnItemTogglesItsBoxOnceAndIsReported) {
    ASSERT_TRUE(Load());
    view->AddItem();
    view->AddItem();
    host.Pump();
    EventLog().clear();
    host.Click(40, 30);  // beside the box of item 0
    EXPECT_TRUE(view->IsItemChecked(0));
    // Item 1 starts at x = 60, so its box covers 60 to 76. If the box and the item both toggled on
    // one click, the two changes would cancel out.
    host.Click(65, 5);  // on the box of item 1
    EXPECT_TRUE(view->IsItemChecked(1));
    host.Click(65, 5);
    EXPECT_FALSE(view->IsItemChecked(1));
    EXPECT_EQ(LogEntries("notify 0x10000A01 #10"),
              (Log{"notify 0x10000A01 #10 40,30 0", "notify 0x10000A01 #10 65,5 0",
                   "notify 0x10000A01 #10 65,5 0"}));
}

TEST_F(ReportView, AnItemWithoutBoxIsNeverChecked) {
    ASSERT_TRUE(Load("<view_item width=\"60\" height=\"40\"><text pos=\"0,0,-0,-0\"/></view_item>"));
    view->AddItem();
    view->SetItemCheck(0, TRUE);
    EXPECT_FALSE(view->IsItemChecked(0));
    host.Click(10, 10);
    EXPECT_FALSE(view->IsItemChecked(0));
    EXPECT_EQ(LogEntries("notify 0x10000A01 #10").size(), 1u);
}

TEST_F(ReportView, TheBarAppearsWithRowsBeyondTheViewAndMovesTheBody) {
    ASSERT_TRUE(Load());
    for (int i = 0; i < 6; ++i)
        view->AddItem();
    CBkScroll* bar = view->GetVScroll();
    EXPECT_FALSE(bar->IsValid());  // two rows: 80 of 100
    for (int i = 0; i < 3; ++i)
        view->AddItem();
    EXPECT_TRUE(bar->IsValid());
    // Nine items make three rows of 40, which holds only while the bar leaves the body at least
    // 180 pixels for three columns.
    EXPECT_EQ(bar->m_nRange, 120);
    EXPECT_EQ(bar->m_nPage, 100);
    EXPECT_LT(view->GetBody()->GetRectPtr()->right, 200);  // the bar stands beside the body
    bar->ScrollTo(20);
    EXPECT_EQ(view->GetBody()->GetScrollOffsetY(), 20);
    EXPECT_EQ(ItemRect(0).top, -20);
    // The wheel moves by a tenth of the body, not past the end.
    view->GetBody()->SetScrollOffsetY(0);
    host.Wheel(30, 30, -120);
    EXPECT_EQ(view->GetBody()->GetScrollOffsetY(), 10);
    for (int i = 0; i < 5; ++i)
        host.Wheel(30, 30, -120);
    // Range 120 less page 100 leaves 20 as the largest offset; six notches of 10 would otherwise
    // reach 60.
    EXPECT_EQ(view->GetBody()->GetScrollOffsetY(), 20);
}

TEST_F(ReportView, ItemsArePaintedWhereTheyFlow) {
    ASSERT_TRUE(Load());
    for (int i = 0; i < 4; ++i)
        view->AddItem();
    host.Pump();
    EXPECT_PRED2(Near, host.Pixel(50, 30), kRed);   // item 0
    EXPECT_PRED2(Near, host.Pixel(30, 70), kRed);   // item 3, second row
    EXPECT_FALSE(Near(host.Pixel(90, 70), kRed));   // no fifth item
    EXPECT_FALSE(Near(host.Pixel(190, 20), kRed));  // beyond the third column
}

// Three ways to lack a template: a view without a body, an empty body, and a body whose child is
// not a view_item. AddItem then reports 0 items, while InsertItem still returns the index it was
// given.
TEST_F(ReportView, ViewsWithoutBodyOrTemplateMakeNothing) {
    HostFixture::Load(
        "<div><view id=\"1\" pos=\"0,0,60,-0\"/>"
        "<view id=\"2\" pos=\"60,0,120,-0\"><view_body pos=\"0,0,-0,-0\"/></view>"
        "<view id=\"3\" pos=\"120,0,-0,-0\"><view_body pos=\"0,0,-0,-0\">"
        "<div width=\"60\" height=\"40\"/></view_body></view></div>",
        200, 100);
    for (int id = 1; id <= 3; ++id) {
        auto* v = Find<CBkReportView>(id);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->AddItem(), 0) << id;
        EXPECT_EQ(v->InsertItem(3), 3) << id;
        EXPECT_EQ(v->GetSubItem(0, -1), nullptr) << id;
        EXPECT_FALSE(v->IsItemChecked(0)) << id;
        EXPECT_EQ(v->SetItemCheck(0, TRUE), 0) << id;
        // The views start at 0, 60 and 120, so x becomes 30, 90 and 150 and each view gets its own
        // wheel and click.
        host.Wheel(30 + 60 * (id - 1), 30, -120);
        host.Click(30 + 60 * (id - 1), 30);
    }
    EXPECT_TRUE(LogEntries("notify 0x10000A01").empty());
}

}  // namespace
