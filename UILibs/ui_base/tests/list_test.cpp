/*
 * Drives a list control through its public calls and through simulated mouse, wheel, keyboard and
 * drag input, then checks rows, selection, scrolling, header behaviour and painted pixels. The
 * fixture builds a skin string, loads it into a 240 x 220 host, adds rows and clears the event
 * log, so a test sees only the notices it caused itself. Input goes in through the host or
 * straight into a part's handler, and results come back from the list's getters, the text log or
 * single pixels. Load has to run before anything that uses the list pointer, and expected
 * coordinates all follow from the fixed layout.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "UILibs/ui_base/core/bk_factory.h"
#include "UILibs/ui_base/lists/bk_list.h"
#include "UILibs/ui_base/lists/bk_list_body.h"
#include "UILibs/ui_base/lists/bk_list_head.h"
#include "UILibs/ui_base/controls/bk_scroll.h"
#include "UILibs/ui_base/tests/host_fixture.h"
#include "platform/base/utf.h"

namespace {

using namespace hosttest;

// A list over the whole 240 x 220 host: header rows 0..20 with columns 100 and 80 wide, body from
// y 20 with rows 20 high (row r spans y 20 + 20r .. 40 + 20r). Template 1 is not a row.
std::string ListLayout(const std::string& bodyAttributes,
                       const std::string& headAttributes = "allow-drag=\"1\"") {
    // Both arguments are pasted inside an open tag, so they must be attribute text and may be
    // empty. Cell 0 gets two text items and cell 1 only one, which lets tests ask for an item that
    // exists in one cell and not in the other. Only column 0 has a minimum width, 40.
    return "<div><list id=\"10\" pos=\"0,0,-0,-0\" drag=\"1\">"
           "<list_head id=\"11\" pos=\"0,0,-0,20\" sort_arrow=\"arrow\" " +
           headAttributes +
           ">"
           "<list_col width=\"100\" height=\"full\" min_width=\"40\"><text id=\"21\" "
           "pos=\"0,0,-0,-0\"/></list_col>"
           "<list_col width=\"80\" height=\"full\"><text id=\"22\" pos=\"0,0,-0,-0\"/></list_col>"
           "</list_head>"
           "<list_body id=\"12\" pos=\"0,20,-0,-0\" " +
           bodyAttributes +
           ">"
           "<list_row width=\"full\" height=\"20\" class=\"row\">"
           "<div width=\"100\" height=\"full\"><text pos=\"0,0,-0,-0\"/><text pos=\"0,0,1,1\"/></div>"
           "<div width=\"80\" height=\"full\"><text pos=\"0,0,-0,-0\"/></div></list_row>"
           "<other/></list_body></list></div>";
}

// Holds the shared skin, the loading steps and the row arithmetic. The row helpers assume an
// unscrolled body; after scrolling, the same y belongs to a later row.
class List : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // Each state gets its own colour so that one pixel tells it apart: the arrow has three
        // 12-pixel frames, red, green and blue, and a row is white when plain, green when hovered
        // and blue when pushed.
        Resources({Picture("arrow.png", 12, 8, {kRed, kGreen, kBlue})},
                  "<skins><imglst name=\"arrow\" src=\"arrow.png\" subwidth=\"12\"/>"
                  "<color name=\"rowskin\" bgup=\"FFFFFF\" bgdown=\"FFFFFF\" bguphover=\"00FF00\" "
                  "bgdownhover=\"00FF00\" bguppush=\"0000FF\" bgdownpush=\"0000FF\"/></skins>",
                  "<style><class name=\"row\" skin=\"rowskin\"/></style>");
    }
    // Hides the fixture's own Load, hence the qualified call inside. It returns null when the list
    // is not found, so callers wrap it in ASSERT_TRUE to stop before using the pointer.
    CBkList* Load(const std::string& body = "multselect=\"1\"", int rows = 5,
                  const std::string& head = "allow-drag=\"1\"") {
        HostFixture::Load(ListLayout(body, head));
        list = Find<CBkList>(10);
        if (!list)
            return nullptr;
        for (int i = 0; i < rows; ++i)
            list->AddItem(0);
        // Pending work is pumped before the log is cleared; in the other order, notices from
        // loading and adding rows could end up in a test's expected entries.
        host.Pump();
        EventLog().clear();
        return list;
    }
    std::vector<int> Selection() { return SelectedRows(list); }
    // Middle of a row in host coordinates: row 3 spans 80 to 100, so its y is 30 + 60 = 90. Rows
    // past the last one give a point in the empty part of the body.
    static int RowY(int row) { return 30 + 20 * row; }
    // The click lands at x 150, inside cell 1, which covers 100 to 180. A modifier of 0 means a
    // plain click; any other key is held only around the click, so it cannot leak into the next
    // one.
    void ClickRow(int row, BYTE modifier = 0) {
        if (modifier)
            vireola::ui::test::Key(modifier, true);
        host.Click(150, RowY(row));
        if (modifier)
            vireola::ui::test::Key(modifier, false);
        host.Pump();
    }
    // Set by Load and read by Selection and ClickRow's callers; null until the first Load.
    CBkList* list = nullptr;
};

TEST(ControlFactory, TagsMakeTheirElements) {
    struct Case {
        const char* tag;
        const char* made;  // class name, null when the tag makes nothing
    } cases[] = {{"list", "list"},       {"list_ex", "list_ex"}, {"slider", "slider"},
                 {"list_head", nullptr}, {"list_body", nullptr}, {"list_body_ex", nullptr},
                 {"list_row", nullptr},  {"list_col", nullptr},  {"List", nullptr}};
    for (const Case& c : cases) {
        // A null result is compared as an empty string, so a tag that makes nothing and one that
        // makes the wrong class both fail with the tag printed. The last case shows that tags are
        // case-sensitive.
        std::unique_ptr<CBkWnd> made(BkCreateElementByTag(c.tag));
        EXPECT_EQ(made ? std::string(made->GetClassName()) : "", c.made ? c.made : "") << c.tag;
    }
}

TEST_F(List, RowsFromTemplatesAndTheirCells) {
    ASSERT_TRUE(Load("", 0));
    EXPECT_EQ(list->AddItem(0), 0);
    EXPECT_EQ(list->AddItem(1), -1);  // not a row template: nothing made, reported as such
    EXPECT_EQ(list->AddItem(7), -1);
    EXPECT_EQ(list->InsertItem(0, 1), -1);
    // The refused template indices above left no gap: the next good row gets index 1, not 4.
    EXPECT_EQ(list->AddItem(0), 1);
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_TRUE(list->SetItemText(1, 1, 0, u"two"));
    EXPECT_EQ(std::u16string(list->GetItemText(1, 1, 0)), u"two");
    // Cell 2 and, on the next line, row 2 are each one past the end, since there are two cells and
    // two rows.
    EXPECT_FALSE(list->SetItemText(1, 2, 0, u"x"));
    EXPECT_FALSE(list->SetItemText(2, 0, 0, u"x"));
    // Cell 1 has a single text item, so item 1 does not exist there and the answer is null, not an
    // empty string.
    EXPECT_EQ(list->GetItemText(1, 1, 1), nullptr);
    EXPECT_EQ(list->GetSubItem(1, 0, 1), list->GetRowWnd(1)->GetChildAt(0)->GetChildAt(1));
    EXPECT_TRUE(list->SetItemData(1, 77));
    EXPECT_EQ(list->GetItemData(1), 77u);
    EXPECT_EQ(list->GetItemData(5), 0u);
    // The first argument picks what is compared: 1 matches the row data and 0 the text, passed as
    // a pointer cast to an integer. The value 2 finds nothing, even though 77 is present as data.
    EXPECT_EQ(list->FindItem(1, 77), 1);
    EXPECT_EQ(list->FindItem(0, reinterpret_cast<LONG_PTR>(u"two")), -1);  // column 0 is compared
    list->SetItemText(0, 0, 0, u"one");
    EXPECT_EQ(list->FindItem(0, reinterpret_cast<LONG_PTR>(u"one")), 0);
    EXPECT_EQ(list->FindItem(2, 77), -1);
    EXPECT_TRUE(list->SetItemBold(0, TRUE));
    EXPECT_FALSE(list->SetItemBold(9, TRUE));
    // The header counts as content: 20 for it plus 20 for each of the two rows. An emptied list
    // therefore still reports 20.
    EXPECT_EQ(list->GetContentHeight(), 20 + 2 * 20);
    EXPECT_EQ(list->GetColumnCount(), 2);
    EXPECT_EQ(list->GetColumn(1, 0), host.Find(22));
    EXPECT_EQ(list->GetColumn(2, 0), nullptr);
    RECT rc;
    EXPECT_EQ(elementtest::Str(*list->GetItemRect(&rc, 1)), "(0,40,240,60)");
    EXPECT_EQ(elementtest::Str(*list->GetItemRect(&rc, 2)), "(0,0,0,0)");
    // Row 1 covers y 40 to 60, so 45 hits it; 65 lies below the last row and gives -1.
    EXPECT_EQ(list->HitTestRow(10, 45), 1);
    EXPECT_EQ(list->HitTestRow(10, 65), -1);
}

TEST_F(List, SelectionOperationsKeepRowsCheckedExactlyWhenListed) {
    ASSERT_TRUE(Load("multselect=\"1\"", 6));
    EXPECT_TRUE(list->GetSelectedItems(nullptr));
    EXPECT_EQ(list->GetSelectedItem(), -1);
    // Row 9 does not exist and the second 4 is a duplicate. Both are dropped, while the order
    // given is kept, leaving 4, 1, 2.
    std::vector<int> rows{4, 1, 9, 4, 2};
    EXPECT_FALSE(list->SetSelectedItems(&rows));
    EXPECT_EQ(Selection(), (std::vector<int>{4, 1, 2}));
    // The result is no success flag: it is true when nothing is selected, as in the first check of
    // this test, and false here with three rows selected.
    EXPECT_FALSE(list->GetSelectedItems(nullptr));
    // With several rows selected, the last one in selection order is returned, here 2 and not the
    // highest row.
    EXPECT_EQ(list->GetSelectedItem(), 2);
    // Deleting row 2 of 1, 2, 4 leaves 1, 3.
    rows = {1, 2, 4};
    list->SetSelectedItems(&rows);
    EXPECT_TRUE(list->DeleteItem(2));
    EXPECT_FALSE(list->DeleteItem(9));
    EXPECT_EQ(Selection(), (std::vector<int>{1, 3}));
    // The check mark on the row window and the list of selected indices are two records of the
    // same fact. Every operation that shifts rows must update both, so they are compared row by
    // row after the delete.
    for (int r = 0; r < list->GetItemCount(); ++r)
        EXPECT_EQ(list->GetRowWnd(r)->IsChecked(), list->IsItemSelected(r)) << r;
    list->SelectAll();
    EXPECT_EQ(list->GetSelectedCount(), 5);
    // The log was last cleared in Load, so a single entry also shows that the earlier
    // SetSelectedItems and DeleteItem calls sent no such notice. Its last number, 4, is the last
    // selected row.
    EXPECT_EQ(LogEntries("notify 0x10000102"), Log{"notify 0x10000102 #10 0,0 4"});
    std::vector<int> empty;
    EXPECT_TRUE(list->SetSelectedItems(&empty));
    EXPECT_EQ(list->GetSelectedCount(), 0);
    EXPECT_TRUE(list->DeleteAllItems());
    EXPECT_FALSE(list->DeleteAllItems());
    EXPECT_EQ(list->GetContentHeight(), 20);
}

TEST_F(List, MovingAndSortingRows) {
    ASSERT_TRUE(Load("", 0));
    // Gives each row its starting index as data, so a row can still be recognised after it moves.
    // The list is emptied first, because every case must start from 0 to 5 in order.
    auto fill = [&] {
        list->DeleteAllItems();
        for (int i = 0; i < 6; ++i) {
            list->AddItem(0);
            list->SetItemData(i, i);
        }
    };
    // The target is an insertion point counted before the row is taken out. Moving 2 to 5 thus
    // lands on 4, as removal shifts the later rows up, while moving 5 to 2 lands on 2. A target of
    // 6, the row count, means the end; a source of 6 is refused.
    struct Case {
        int from, to;
        BOOL result;
        int landed;  // index of the moved row afterwards
    } cases[] = {{2, 5, TRUE, 4}, {5, 2, TRUE, 2}, {1, 6, TRUE, 5}, {3, 3, TRUE, 3}, {6, 1, FALSE, -1}};
    for (const Case& c : cases) {
        fill();
        EXPECT_EQ(list->MoveItem(c.from, c.to), c.result) << c.from << "->" << c.to;
        if (c.landed >= 0) {
            EXPECT_EQ(list->FindItem(1, c.from), c.landed) << c.from << "->" << c.to;
        }
    }
    // The selection follows the checked rows it names.
    fill();
    list->SelectItem(2, TRUE);
    list->MoveItem(2, 5);
    EXPECT_EQ(Selection(), std::vector<int>{4});
    EXPECT_TRUE(list->GetRowWnd(4)->IsChecked());
    // Here the target is the final index, unlike in MoveItem, so 6 is out of range with six rows,
    // and moving 0 to 3 really ends on row 3. The moved row becomes the only selected one.
    EXPECT_FALSE(list->MoveItemAndSelect(1, 6));
    EXPECT_TRUE(list->MoveItemAndSelect(0, 3));
    EXPECT_EQ(Selection(), std::vector<int>{3});
    EXPECT_EQ(list->GetItemData(3), 0u);
    // Sorting descending by data keeps each row's check and lists the selection in row order.
    fill();
    std::vector<int> rows{1, 4};
    list->SetSelectedItems(&rows);
    struct Descending : IBkListCompare {
        CBkList* l;
        // The arguments are row indices. Returning true puts a behind b, so answering true for the
        // smaller data value gives descending order.
        BOOL Compare(int a, int b) override { return l->GetItemData(a) < l->GetItemData(b); }
    } descending;
    descending.l = list;
    list->SortItems(&descending);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list->GetItemData(i), static_cast<DWORD_PTR>(5 - i));
    // The rows with data 1 and 4 trade places. Merely following the rows would give 4, 1; the list
    // is rebuilt in ascending row order, so it reads 1, 4.
    EXPECT_EQ(Selection(), (std::vector<int>{1, 4}));
    EXPECT_EQ(list->GetItemData(1), 4u);
}

TEST_F(List, MouseSelectionWithControlAndShift) {
    ASSERT_TRUE(Load("multselect=\"1\"", 6));
    ClickRow(3);
    ClickRow(5, VK_CONTROL);
    EXPECT_EQ(Selection(), (std::vector<int>{3, 5}));
    // Shift extends from the first selected row, 3, and not from the last clicked one, 5. The
    // anchor stays first, the rest of the range follows in ascending order, and row 5 drops out.
    ClickRow(1, VK_SHIFT);
    EXPECT_EQ(Selection(), (std::vector<int>{3, 1, 2}));
    // An entry holds the notice code, the list's id, the point and the row index. Row 3 is clicked
    // at y 90, row 5 at 130 and row 1 at 50.
    EXPECT_EQ(LogEntries("notify 0x201"),
              (Log{"notify 0x201 #10 150,90 3", "notify 0x201 #10 150,130 5", "notify 0x201 #10 150,50 1"}));
    // Only the plain click is logged with this code; the Ctrl click that added a row and the Shift
    // click that built a range are not.
    EXPECT_EQ(LogEntries("notify 0x10000102"), Log{"notify 0x10000102 #10 150,90 3"});
    EXPECT_EQ(LogEntries("notify 0x202").size(), 3u);
    // The steps form a chain, each starting from the selection the previous one left; the first
    // starts from 3, 1, 2. The last number in the notice is the final entry of the new selection,
    // or -1 when it is empty. Row 8 is at y 190, while six rows end at 140.
    struct Step {
        int row;
        BYTE modifier;
        std::vector<int> selection;
        const char* notice;  // 0x10000102 sent, or null
    } steps[] = {
        {2, VK_CONTROL, {3, 1}, "notify 0x10000102 #10 150,70 1"},  // Ctrl on a selected row unselects it
        {1, 0, {1}, "notify 0x10000102 #10 150,50 1"},              // one of several: alone
        {1, 0, {1}, nullptr},                                       // the only selected row: nothing
        {8, 0, {}, "notify 0x10000102 #10 150,190 -1"},             // below the last row: cleared
    };
    for (const Step& s : steps) {
        EventLog().clear();
        ClickRow(s.row, s.modifier);
        EXPECT_EQ(Selection(), s.selection) << s.row;
        EXPECT_EQ(LogEntries("notify 0x10000102"), s.notice ? Log{s.notice} : Log{}) << s.row;
    }
    // Right press on an unselected row selects it alone, then a right click reports the row.
    EventLog().clear();
    host.RightClick(150, RowY(4));
    EXPECT_EQ(Selection(), std::vector<int>{4});
    // The filter also matches longer codes, so this takes in every notice whose code begins with
    // 0x2 and shows that 0x205 was the only one.
    EXPECT_EQ(LogEntries("notify 0x2"), (Log{"notify 0x205 #10 150,110 4"}));
    // A double click in the body.
    EventLog().clear();
    host.DoubleClick(150, RowY(2));
    EXPECT_EQ(LogEntries("notify 0x10000103"), Log{"notify 0x10000103 #10 150,70 2"});
}

TEST_F(List, NavigatorKeepsTheSelectionOutsideTheRows) {
    ASSERT_TRUE(Load("navigator=\"1\""));
    ClickRow(2);
    EventLog().clear();
    // Five rows end at y 120 and this click is at y 190, so it hits the body but no row.
    ClickRow(8);
    EXPECT_EQ(Selection(), std::vector<int>{2});
    EXPECT_TRUE(LogEntries("notify 0x10000102").empty());
}

TEST_F(List, ArrowKeysMoveOrExtendTheSelection) {
    ASSERT_TRUE(Load("multselect=\"1\"", 8));
    ClickRow(4);
    // The list keeps an anchor and a moving end. Two Shift+Up from row 4 leave the anchor at 4 and
    // the end at 2, shown as 4, 2, 3. A plain Down then moves on from 2, not from the last entry
    // 3, and selects 3 alone. Row 7 is the last of eight, so the final Down changes nothing.
    struct Step {
        BYTE vk;
        bool shift;
        std::vector<int> selection;
    } steps[] = {
        {VK_UP, true, {4, 3}}, {VK_UP, true, {4, 2, 3}}, {VK_DOWN, false, {3}}, {VK_DOWN, true, {3, 4}},
        {VK_DOWN, false, {5}}, {VK_DOWN, false, {6}},    {VK_DOWN, false, {7}}, {VK_DOWN, false, {7}},
    };
    for (const Step& s : steps) {
        host.Key(s.vk, s.shift);
        EXPECT_EQ(Selection(), s.selection);
    }
    list->ClearSelection();
    host.Key(VK_DOWN);
    EXPECT_TRUE(Selection().empty());  // nothing selected: nothing to move
    list->SelectItem(0, TRUE);
    EventLog().clear();
    host.Key(VK_UP);
    EXPECT_EQ(Selection(), std::vector<int>{0});
    EXPECT_TRUE(LogEntries("notify 0x10000102").empty());
    for (BYTE vk : {VK_RETURN, VK_DELETE, VK_F2})
        host.Key(vk);
    // The last number is the key code in decimal: 13, 46 and 113 for Return, Delete and F2.
    EXPECT_EQ(LogEntries("notify 0x1000010B"),
              (Log{"notify 0x1000010B #10 0,0 13", "notify 0x1000010B #10 0,0 46",
                   "notify 0x1000010B #10 0,0 113"}));
    vireola::ui::test::Key(VK_CONTROL, true);
    host.Key('A');
    vireola::ui::test::Key(VK_CONTROL, false);
    EXPECT_EQ(list->GetSelectedCount(), 8);
}

TEST_F(List, ControlAWithoutMultipleSelectionChangesNothing) {
    ASSERT_TRUE(Load(""));
    ClickRow(1);
    vireola::ui::test::Key(VK_CONTROL, true);
    host.Key('A');
    vireola::ui::test::Key(VK_CONTROL, false);
    EXPECT_EQ(Selection(), std::vector<int>{1});
}

TEST_F(List, ScrollBarAppearsWithOnePixelMoreThanTheView) {
    ASSERT_TRUE(Load("", 10));  // 10 rows of 20 fill the 200-pixel body exactly
    CBkScroll* bar = list->GetVScroll();
    CBkWnd* body = host.Find(12);
    EXPECT_FALSE(bar->IsValid());
    EXPECT_EQ(body->GetRectPtr()->right, 240);
    list->AddItem(0);
    EXPECT_TRUE(bar->IsValid());
    // The body gives up exactly the bar's width. The bar spans 232 to 240, so it is 8 wide and the
    // body ends at 232.
    EXPECT_EQ(body->GetRectPtr()->right, 240 - bar->m_nArrowLenV);
    EXPECT_EQ(elementtest::Str(*bar->GetRectPtr()), "(232,20,240,220)");
    // Eleven rows of 20 make a range of 220 against a page of 200, and one line step is one row.
    EXPECT_EQ(bar->m_nRange, 220);
    EXPECT_EQ(bar->m_nPage, 200);
    EXPECT_EQ(bar->m_nLineStep, 20);
    // When it goes again the body's right edge mirrors its left item.
    BkPositionDesc desc;
    body->GetPositionDesc(&desc);
    desc.item[BkPositionDesc::Left].value = 4;
    body->SetPositionDesc(&desc, FALSE);
    // Back to ten rows, which fit again. With a left item of 4 the right edge becomes 240 - 4 =
    // 236 instead of the former 240.
    list->DeleteItem(0);
    EXPECT_FALSE(bar->IsValid());
    EXPECT_EQ(body->GetRectPtr()->right, 236);
}

TEST_F(List, WheelAndBarScrollTheBody) {
    ASSERT_TRUE(Load("", 30));  // 600 pixels of rows in a 200-pixel view
    auto* body = static_cast<CBkListBody*>(host.Find(12));
    CBkScroll* bar = list->GetVScroll();
    // One wheel notch of 120 moves one row, 20 pixels, and a negative delta scrolls down. The last
    // step repeats an upward notch at offset 0 to show that it stops there.
    struct Step {
        int delta, offset;
    } steps[] = {{-120, 20}, {-120, 40}, {120, 20}, {120, 0}, {120, 0}};
    for (const Step& s : steps) {
        host.Wheel(100, 100, s.delta);
        EXPECT_EQ(body->GetScrollOffsetY(), s.offset);
        EXPECT_EQ(bar->m_nPos, s.offset);
    }
    bar->Scroll(SB_BOTTOM, 0);
    // The largest offset is the content less the view: 600 - 200 = 400.
    EXPECT_EQ(body->GetScrollOffsetY(), 400);
    EventLog().clear();
    host.Wheel(100, 100, -120);  // at the bottom: the offset stays, the wheel is still reported
    EXPECT_EQ(body->GetScrollOffsetY(), 400);
    EXPECT_EQ(LogEntries("notify 0x10000104"), Log{"notify 0x10000104 #10 0,0 400"});
    // y 25 is 5 pixels into the body; with the offset of 400 that is 405, and 405 / 20 gives row
    // 20.
    EXPECT_EQ(list->HitTestRow(10, 25), 20);
    list->ScrollRowToTop(3);
    EXPECT_EQ(body->GetScrollOffsetY(), 60);
    // Row 29 ends at 600, so the 200-pixel view has to start at 400 to show it whole.
    list->EnsureRowVisible(29);
    EXPECT_EQ(body->GetScrollOffsetY(), 400);
}

TEST_F(List, PaintsSelectedRowsAndReportsTheRowsInView) {
    ASSERT_TRUE(Load("", 3));
    list->SelectItem(1, TRUE);
    list->Invalidate();
    EventLog().clear();
    // x 200 is to the right of both columns, which end at 180, so the pixel shows the row's own
    // skin and no cell content.
    EXPECT_PRED2(Near, host.Pixel(200, RowY(1)), kBlue);
    EXPECT_PRED2(Near, host.Pixel(200, RowY(0)), kWhite);
    // Rows 0 to 2 are in view, and 131072 is 2 * 65536 + 0: the last row in the high word and the
    // first in the low word.
    EXPECT_EQ(LogEntries("notify 0x10000110"), Log{"notify 0x10000110 #10 0,2 131072"});
    host.MoveTo(150, RowY(2));
    EXPECT_PRED2(Near, host.Pixel(200, RowY(2)), kGreen);
    // Entering cell 1 of row 2 (its first item hovered) is packed as cell, item and row bytes.
    EXPECT_EQ(LogEntries("notify 0x1000010C"), Log{"notify 0x1000010C #10 0,0 131073"});
    EventLog().clear();
    host.MoveTo(150, 200);  // below the rows
    // 196607 is 2 * 65536 + 65535: still row 2, but with the item and cell bytes both at 255.
    EXPECT_EQ(LogEntries("notify 0x1000010D"), Log{"notify 0x1000010D #10 0,0 196607"});
}

TEST_F(List, HeaderEdgesSortClicksAndArrow) {
    ASSERT_TRUE(Load());
    auto* head = static_cast<CBkListHead*>(host.Find(11));
    // The column edges are at x 100 and 180. A point 2 or 3 pixels off still counts and one 6
    // pixels off does not. To the right of an edge, the column ending there is still the one to
    // resize, so 102 gives column 0.
    struct Edge {
        int x;
        BOOL onEdge;
        int column;
    } edges[] = {{98, TRUE, 0}, {50, FALSE, -1}, {102, TRUE, 0}, {183, TRUE, 1}, {186, FALSE, -1}};
    for (const Edge& e : edges) {
        head->OnMouseMove(0, e.x, 10);
        EXPECT_EQ(head->IsOnEdge(), e.onEdge) << e.x;
        if (e.onEdge) {
            EXPECT_EQ(head->GetResizeColumn(), e.column) << e.x;
        }
    }
    host.MoveTo(50, 10);
    // The notice packs the sort state in the high word and the column in the low word. Clicking
    // column 0 again alternates states 1 and 2, drawn as the green and blue frames; a new column
    // starts at 1, giving 0x10001. The arrow then leaves column 0, so the probed pixel turns
    // white.
    struct Click {
        int x;
        int notice;
        uint32_t arrow;
    } clicks[] = {{50, 0x10000, kGreen}, {50, 0x20000, kBlue}, {50, 0x10000, kGreen}, {140, 0x10001, kWhite}};
    CBkWnd* first = host.Find(21);
    for (const Click& c : clicks) {
        EventLog().clear();
        host.Click(c.x, 10);
        EXPECT_EQ(LogEntries("notify 0x10000101"),
                  Log{"notify 0x10000101 #10 " + std::to_string(c.x) + ",10 " + std::to_string(c.notice)});
        EXPECT_EQ(host.Pixel(90, 10), c.arrow) << c.x;
    }
    EXPECT_EQ(first->GetUserData(), 0u);
    EXPECT_EQ(head->GetSortedItem(), host.Find(22));
    // The 12 x 8 arrow sits 4 pixels inside column 1's right edge at 180, so it covers 164 to 176,
    // and it is centred in the 20-pixel header, from y 6 to 14.
    EXPECT_EQ(elementtest::Str(head->GetArrowRect()), "(164,6,176,14)");
    list->SetColumnWidth(1, 10);  // narrower than the arrow
    EXPECT_EQ(elementtest::Str(head->GetArrowRect()), "(0,0,0,0)");
}

TEST_F(List, DraggingAColumnEdgeResizesHeaderAndRows) {
    ASSERT_TRUE(Load());
    auto* head = static_cast<CBkListHead*>(host.Find(11));
    host.MoveTo(99, 10);
    host.Press(99, 10);
    EXPECT_TRUE(head->IsResizing());
    host.MoveTo(60, 10);
    // The press was one pixel left of the edge at 100, and that distance is kept during the drag:
    // 60 + 1 = 61.
    EXPECT_EQ(head->GetColumnWidth(0), 61);
    host.MoveTo(10, 150);  // far left and outside the header: the minimum width
    EXPECT_EQ(head->GetColumnWidth(0), 40);
    host.Release(10, 150);
    EXPECT_FALSE(head->IsResizing());
    EXPECT_EQ(host.Find(22)->GetRectPtr()->left, 40);
    // The rows must follow the header: cell 1 now starts at 40 and keeps its width of 80, so it
    // ends at 120.
    const RECT cell = *list->GetRowWnd(0)->GetChildAt(1)->GetRectPtr();
    EXPECT_EQ(cell.left, 40);
    EXPECT_EQ(cell.right, 120);
    EXPECT_TRUE(LogEntries("notify 0x10000109").empty());  // between the parts only
    // A press on an edge followed by a move without the button (its release went elsewhere) ends
    // the drag.
    head->OnMouseMove(0, 39, 10);
    head->OnLButtonDown(MK_LBUTTON, 39, 10);
    EXPECT_TRUE(head->IsResizing());
    // The flags lack MK_LBUTTON, which is how the header learns that the button is up. The move
    // ends the drag without being applied, so the width stays 40 and does not become 71.
    head->OnMouseMove(0, 70, 10);
    EXPECT_FALSE(head->IsResizing());
    EXPECT_EQ(head->GetColumnWidth(0), 40);
}

TEST_F(List, HeaderWithoutDragDoesNotResize) {
    ASSERT_TRUE(Load("", 1, "allow-drag=\"0\""));
    auto* head = static_cast<CBkListHead*>(host.Find(11));
    // x 99 counts as an edge when dragging is allowed, so only the attribute makes the difference
    // here.
    head->OnMouseMove(0, 99, 10);
    EXPECT_FALSE(head->IsOnEdge());
    host.Click(99, 10);
    EXPECT_EQ(head->GetColumnWidth(0), 100);
}

TEST_F(List, DragSelectionBeyondTheViewAsksToScroll) {
    ASSERT_TRUE(Load("multselect=\"1\"", 30));
    auto* body = static_cast<CBkListBody*>(host.Find(12));
    // The offset becomes 200, so the press at y 70 is at 70 - 20 + 200 = 250 in the content, which
    // falls in row 12.
    list->ScrollRowToTop(10);
    host.Press(150, RowY(2));  // row 12
    EXPECT_EQ(Selection(), std::vector<int>{12});
    host.MoveTo(150, RowY(4));
    EXPECT_EQ(Selection(), (std::vector<int>{12, 13, 14}));
    host.MoveTo(150, 5);                       // above the body
    EXPECT_EQ(body->GetScrollOffsetY(), 220);  // row 11 scrolled to the top
    // Row 12 stays the anchor. When the pointer crosses to its other side, rows 13 and 14 leave
    // the selection and row 11 joins it.
    EXPECT_EQ(Selection(), (std::vector<int>{12, 11}));
    host.Release(150, 5);
    EXPECT_TRUE(LogEntries("notify 0x10000107").empty());  // between the parts only
}

// The drop target of the window as the list sees it: a drag record and calls recorded.
struct FakeDropTarget : IBkDropTarget {
    HRESULT RegisterWindow(HWND) override { return S_OK; }
    // Keeps a copy of the record for later checks and reports failure, so no real drag is run.
    HRESULT StartDrag(BkDragInfo* record) override {
        started.push_back(*record);
        return E_FAIL;
    }
    void ArmDrag(int x, int y) override { start = POINT{x, y}; }
    void DisarmDrag() override {}
    POINT GetDropPoint() override { return POINT{}; }
    POINT GetStartPoint() override { return start; }
    // Hands out the fake's own record, so a test can read the row index the list writes and set
    // the flag the list looks at.
    BkDragInfo* GetDragInfo() override { return &info; }
    BkDragInfo info;
    POINT start{};
    std::vector<BkDragInfo> started;
};

TEST_F(List, DropContainerReportsRowsUnderThePointer) {
    ASSERT_TRUE(Load("", 5));
    FakeDropTarget target;
    list->SetDropTarget(&target);
    DWORD effect = DROPEFFECT_NONE;
    // The effect pointer is required even though the point is over a valid row.
    EXPECT_EQ(list->OnDragOver(10, RowY(3), nullptr), E_INVALIDARG);
    EXPECT_EQ(list->OnDragEnter(nullptr, 10, RowY(3), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_MOVE));
    list->SetNotify(&host.Recorder());
    EXPECT_EQ(list->OnDragOver(10, RowY(3), &effect), S_OK);
    EXPECT_EQ(target.info.nIndex2, 3);
    // The shortened code matches any notice beginning with 0x2000010, so a count of one means that
    // only the 0x20000102 checked next was sent.
    EXPECT_EQ(LogEntries("notify 0x2000010").size(), 1u);
    EXPECT_EQ(LogEntries("notify 0x20000102").size(), 1u);
    EXPECT_EQ(list->OnDragOver(10, 10, &effect), S_FALSE);  // over the header
    // Outside data dropped on row 2 selects it first.
    EXPECT_EQ(list->OnDrop(nullptr, 10, RowY(2), &effect), S_OK);
    EXPECT_EQ(Selection(), std::vector<int>{2});
    EXPECT_EQ(LogEntries("notify 0x20000100").size(), 1u);
    // A drag of this program dropped on row 4 keeps the selection the receiver left.
    target.info.dwFlag = 1;
    EXPECT_EQ(list->OnDrop(nullptr, 10, RowY(4), &effect), S_OK);
    EXPECT_EQ(target.info.nIndex2, 4);
    EXPECT_EQ(Selection(), std::vector<int>{2});
    EXPECT_EQ(list->OnDrop(nullptr, 500, 500, &effect), S_FALSE);
    // The target is a local that dies at the end of the test body, while the list lives on until
    // the fixture is torn down, so it must let go of the pointer first.
    list->SetDropTarget(nullptr);
}

TEST_F(List, RowsOfADragInnerBodyStartDragsFromTheArmedPoint) {
    ASSERT_TRUE(Load("drag_inner=\"1\"", 5));
    FakeDropTarget target;
    list->SetDropTarget(&target);
    target.ArmDrag(150, RowY(1));
    host.Press(150, RowY(1));
    host.MoveTo(160, RowY(2));
    ASSERT_FALSE(target.started.empty());
    // The fake refuses each drag, so the body may ask again on a later move. The test therefore
    // looks at the last record and does not count them.
    const BkDragInfo& info = target.started.back();
    EXPECT_EQ(info.dwFlag, 1u);
    EXPECT_EQ(info.nCmdID, 12);
    // The sender is compared as an interface pointer, the type the record stores; 12 above is the
    // body's id, so the drag comes from the body and not from the list.
    EXPECT_EQ(info.pSender, static_cast<IBkWnd*>(host.Find(12)));
    EXPECT_EQ(info.nIndex1, -1);
    host.Release(160, RowY(2));
    list->SetDropTarget(nullptr);
}

// List 10 has a header but no body, and list 11 has a body without row templates and no size.
// Calls that need the absent part must return their failure value or do nothing, and for the key,
// wheel and final paint, getting through without a crash is the check.
TEST_F(List, SkinWithoutBodyOrTemplatesLoadsAndFailsQuietly) {
    HostFixture::Load(
        "<div><list id=\"10\" pos=\"0,0,-0,-0\"><list_head pos=\"0,0,-0,0\"/></list>"
        "<list id=\"11\" pos=\"0,0,0,0\"><list_body pos=\"0,0,-0,-0\"/></list></div>");
    for (int id : {10, 11}) {
        auto* l = Find<CBkList>(id);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->AddItem(0), -1);
        l->AddItems(0, 3);
        EXPECT_EQ(l->GetItemCount(), 0);
        EXPECT_EQ(l->GetSelectedItem(), -1);
        EXPECT_FALSE(l->DeleteAllItems());
        EXPECT_EQ(l->SetColumnWidth(3, 10), 0);
        l->SelectAll();
        host.Key(VK_DOWN);
        host.Wheel(5, 5, -120);
    }
    host.Pixel(1, 1);
}

}  // namespace
