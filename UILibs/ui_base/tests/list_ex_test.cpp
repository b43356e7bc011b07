/*
 * Drives the virtual list through a hosted window: a fixture loads a layout holding a list (id 10)
 * with a 20-pixel header and a body (id 12), adds rows, and lets the window settle. Tests then
 * scroll, press, drag, drop and type at points computed from the current scroll offset, and read
 * results from the selection, the recycled row elements, painted pixels and a log of notices. That
 * log is shared state, so a test clears it just before the step it measures. Drag tests lend the
 * list a fake drop target and take it back before the fake goes out of scope.
 */
#include <gtest/gtest.h>

#include <string>

#include "UILibs/ui_base/lists/bk_list_ex.h"
#include "UILibs/ui_base/controls/bk_scroll.h"
#include "UILibs/ui_base/tests/host_fixture.h"
#include "platform/base/utf.h"
#include "platform/ui/ole_dnd.h"

namespace {

using namespace hosttest;

constexpr int kTop = 20;  // the body runs from y 20 to 120: 100 pixels, three rows and a third

// Builds a 30-pixel row template. Its cells cover 100 + 50 + 40 = 190 pixels, so a pixel read at x
// 200 shows the row's own skin and not a cell.
std::string Row(const char* style) {
    return std::string("<list_row width=\"full\" height=\"30\" class=\"") + style +
           "\"><div width=\"100\" height=\"full\"><text pos=\"0,0,-0,-0\"/></div>"
           "<div width=\"50\" height=\"full\"><text pos=\"0,0,-0,-0\"/></div>"
           "<div width=\"40\" height=\"full\"><text pos=\"0,0,-0,-0\"/></div></list_row>";
}

// "body" is raw attribute text for the body element, so each test switches on just the behaviour
// it needs. The "drag" on the list is separate from the "drag" on the body: a test that wants the
// body itself to take drops passes it here.
std::string Layout(const std::string& body, const std::string& templates) {
    return "<div><list_ex id=\"10\" pos=\"0,0,240,120\" drag=\"1\"><list_head pos=\"0,0,-0,20\">"
           "<list_col width=\"100\" height=\"full\"/></list_head>"
           "<list_body_ex id=\"12\" pos=\"0,20,-0,-0\" " +
           body + ">" + templates + "</list_body_ex></list_ex></div>";
}

// The window's drop target as the list sees it.
struct FakeDropPointTarget : IBkDropTarget {
    HRESULT RegisterWindow(HWND) override { return S_OK; }
    // Keeps a copy of the record for the test and reports failure, so no real drag loop runs. The
    // body still enters its row-dragging state, and the tests play the rest of the drag by hand.
    HRESULT StartDrag(BkDragInfo* record) override {
        started.push_back(*record);
        return E_FAIL;
    }
    void ArmDrag(int, int) override {}
    void DisarmDrag() override {}
    POINT GetDropPoint() override { return last; }
    POINT GetStartPoint() override { return POINT{}; }
    // Hands out the fake's own record, so what the list writes during a drag over it can be read
    // back from "info".
    BkDragInfo* GetDragInfo() override { return &info; }
    BkDragInfo info;
    POINT last{};
    std::vector<BkDragInfo> started;
};

class ListEx : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // Both row skins turn blue when pushed and differ otherwise: red for template "a", green
        // for "b". A pixel therefore tells which template drew an unselected row, while a selected
        // row looks the same with either.
        Resources({},
                  "<skins><color name=\"a\" bgup=\"FF0000\" bgdown=\"FF0000\" bguppush=\"0000FF\" "
                  "bgdownpush=\"0000FF\" bguphover=\"FF0000\" bgdownhover=\"FF0000\"/>"
                  "<color name=\"b\" bgup=\"00FF00\" bgdown=\"00FF00\" bguppush=\"0000FF\" "
                  "bgdownpush=\"0000FF\" bguphover=\"00FF00\" bgdownhover=\"00FF00\"/>"
                  "<color name=\"m\" bgup=\"000000\" bgdown=\"000000\"/></skins>",
                  "<style><class name=\"ra\" skin=\"a\"/><class name=\"rb\" skin=\"b\"/>"
                  "<class name=\"mk\" skin=\"m\"/></style>");
    }
    // The default templates are two row looks followed by the 2-pixel drop marker; their order
    // decides which look row 0 gets. Returns null when the layout gives no list, which the callers
    // turn into a test failure.
    CBkListEx* Load(const std::string& body, int rows,
                    const std::string& templates = Row("ra") + Row("rb") +
                                                   "<div pos=\"0,0,-0,2\" class=\"mk\"/>") {
        HostFixture::Load(Layout(body, templates));
        list = Find<CBkListEx>(10);
        if (!list)
            return nullptr;
        // The parameter hides the member of the same name, hence "this->".
        this->body = list->GetBodyEx();
        list->AddItems(rows);
        // Rows get their elements only once the window has run its pending work, so pump before a
        // test looks at them. Clearing the log afterwards drops the notices that loading caused.
        host.Pump();
        EventLog().clear();
        return list;
    }
    std::vector<int> Selection() { return SelectedRows(list); }
    // y of the middle of a row in view for the body's current offset.
    int RowY(int row) { return kTop + row * 30 - body->GetScrollOffsetY() + 15; }
    // Goes through the scroll bar, as a user's drag of the thumb would, so bar and body move
    // together. RowY reads the offset afresh and must be called after this, not before.
    void ScrollTo(int offset) {
        list->GetVScroll()->Scroll(SB_THUMBPOSITION, offset);
        host.Pump();
    }
    // Leaves the mouse button down, so the caller owes a Release. The modifier is held only for
    // the press itself; later moves and the release happen without it. The row must be in view for
    // the point to hit it.
    void Press(int row, BYTE modifier = 0) {
        if (modifier)
            vireola::ui::test::Key(modifier, true);
        host.Press(150, RowY(row));
        if (modifier)
            vireola::ui::test::Key(modifier, false);
    }
    CBkListEx* list = nullptr;
    CBkListBodyEx* body = nullptr;
};

TEST_F(ListEx, RowsInViewAreShownByRecycledElementsOfAlternatingTemplates) {
    ASSERT_TRUE(Load("", 10));
    struct Case {
        int offset;
        const char* notice;  // 0x10000110 of the paint
        int elements;
        std::vector<int> tops;  // of the elements, -1 for a hidden one
        std::vector<uint32_t> looks;
    } cases[] = {
        {0, "notify 0x10000110 #10 0,3 196608", 4, {20, 50, 80, 110}, {kRed, kGreen, kRed}},
        {45, "notify 0x10000110 #10 1,4 262145", 5, {-1, 5, 35, 65, 95}, {kGreen, kRed, kGreen}},
    };
    // The last number packs the rows in view as last * 65536 + first: 3 * 65536 + 0 = 196608, and
    // 4 * 65536 + 1 = 262145. At offset 45 row 1 starts at 20 + 30 - 45 = 5. Row 1 needs the
    // second template, so the first element is hidden, the next three are reused and a fifth is
    // made for row 4.
    for (const Case& c : cases) {
        ScrollTo(c.offset);
        EventLog().clear();
        list->Invalidate();
        host.Pump();
        EXPECT_EQ(LogEntries("notify 0x10000110"), Log{c.notice});
        EXPECT_EQ(LogEntries("notify 0x10000112").size(), 1u);
        ASSERT_EQ(body->GetChildCount(), c.elements);
        for (int k = 0; k < c.elements; ++k) {
            CBkWnd* e = body->GetChildAt(k);
            EXPECT_EQ(c.tops[k] < 0, !e->IsVisibleEx(FALSE)) << k;
            if (c.tops[k] >= 0) {
                EXPECT_EQ(e->GetRectPtr()->top, c.tops[k]) << c.offset << " " << k;
            }
            EXPECT_EQ(e->IsClass("list_row"), TRUE);
        }
        // Row r always has the look of template r mod 2.
        for (int r = c.offset / 30; r < c.offset / 30 + 3; ++r)
            EXPECT_PRED2(Near, host.Pixel(200, RowY(r)), c.looks[r - c.offset / 30]) << r;
    }
}

TEST_F(ListEx, ElementsStayFewWhateverTheCount) {
    ASSERT_TRUE(Load("", 100000));
    for (int offset : {0, 1000, 2999985, 1500015, 45})
        ScrollTo(offset);
    // A 100-pixel view can touch five 30-pixel rows, for example rows 0 to 4 at offset 29. Five
    // rows take three elements of one template and two of the other, and which one needs three
    // depends on the first row, so the pool settles at no more than 3 + 3 = 6.
    EXPECT_LE(body->GetChildCount(), 1 + 5);
    EXPECT_EQ(body->GetFirstVisible(), 1);
    // Rows above 65,535 travel whole beside the 16-bit packing.
    ScrollTo(90000 * 30);
    EventLog().clear();
    list->Invalidate();
    host.Pump();
    const Log notices = LogEntries("notify 0x10000110");
    ASSERT_EQ(notices.size(), 1u);
    // Only the part up to the row pair is compared: 90003 does not fit in 16 bits, so the packed
    // number that follows cannot name these rows.
    EXPECT_EQ(notices[0].rfind("notify 0x10000110 #10 90000,90003 ", 0), 0u) << notices[0];
    EXPECT_TRUE(list->SetItemText(90001, 0, 0, u"x"));
    EXPECT_EQ(list->HitTestRow(10, RowY(90002)), 90002);
}

TEST_F(ListEx, RowOperationsNeedTheRowInView) {
    ASSERT_TRUE(Load("", 0));
    // The call returns the new row's index, but the element appears with the next pump. Until then
    // text cannot be set, because it is stored in the element.
    EXPECT_EQ(list->AddItem(0), 0);  // the row has no element yet
    EXPECT_EQ(list->GetRowWnd(0), nullptr);
    EXPECT_FALSE(list->SetItemText(0, 0, 0, u"a"));
    host.Pump();
    EXPECT_TRUE(list->SetItemText(0, 0, 0, u"a"));
    EXPECT_EQ(std::u16string(list->GetItemText(0, 0, 0)), u"a");
    list->AddItems(19);
    host.Pump();
    // Row 8 starts 240 pixels into the content and the view ends at 100, so it has no element and
    // its data cannot be set.
    EXPECT_EQ(list->GetRowWnd(8), nullptr);
    EXPECT_FALSE(list->SetItemData(8, 5));
    EXPECT_FALSE(body->IsRowFullyVisible(3));  // cut by the bottom edge
    ScrollTo(3 * 30);
    EXPECT_TRUE(body->IsRowFullyVisible(3));
    EXPECT_TRUE(list->SetItemData(5, 5));
    EXPECT_EQ(list->GetItemData(5), 5u);
    EXPECT_TRUE(list->SetItemBold(5, TRUE));
    // Offset 90 makes row 3 the first in view. Row 5 is in view and holds the value 5, yet the
    // search does not find it; the same kind of search succeeds below once the list is back at
    // offset 0.
    EXPECT_EQ(list->FindItem(1, 5), -1);  // searched only from the top
    ScrollTo(0);
    list->SetItemData(2, 9);
    EXPECT_EQ(list->FindItem(1, 9), 2);
    // The content height counts the header: 20 + 20 * 30 = 620. The rectangle of row 10 is
    // computed from its index, 20 + 10 * 30 = 320, so it is available although the row is out of
    // view.
    EXPECT_EQ(list->GetContentHeight(), 20 + 20 * 30);
    RECT rc;
    EXPECT_EQ(elementtest::Str(*list->GetItemRect(&rc, 10)), "(0,320,232,350)");
    EXPECT_FALSE(list->MoveItem(1, 3));
    list->SortItems(nullptr);
    EXPECT_EQ(list->GetItemCount(), 20);
}

TEST_F(ListEx, CountsDeletesAndSelectionStayInRange) {
    ASSERT_TRUE(Load("multselect=\"1\"", 10));
    std::vector<int> rows{8, 2, 4, 40, -1};
    // Rows 40 and -1 do not exist and are dropped; the others keep the order given, not ascending
    // order.
    list->SetSelectedItems(&rows);
    EXPECT_EQ(Selection(), (std::vector<int>{8, 2, 4}));
    // Deleting row 2 takes it out of the selection and moves later rows down by one: 8 becomes 7
    // and 4 becomes 3. The insert at 0 below moves them back up to 8 and 4.
    EXPECT_EQ(list->DeleteItem(2), 0);
    EXPECT_EQ(Selection(), (std::vector<int>{7, 3}));
    EXPECT_EQ(list->GetItemCount(), 9);
    EXPECT_EQ(list->DeleteItem(9), 0);  // no such row: nothing
    EXPECT_EQ(list->DeleteItem(-1), 0);
    EXPECT_EQ(list->GetItemCount(), 9);
    list->AddItems(-5);
    EXPECT_EQ(list->GetItemCount(), 9);
    EXPECT_EQ(list->InsertItem(0, 0), 0);
    EXPECT_EQ(Selection(), (std::vector<int>{8, 4}));
    // Rows 0 to 5 remain, so the selected 8 is dropped and 4 stays.
    list->SetItemCount(6);
    EXPECT_EQ(Selection(), std::vector<int>{4});
    EXPECT_EQ(list->GetSelectedItem(), 4);
    EXPECT_FALSE(list->SelectItem(6, TRUE));
    list->SelectAll();
    EXPECT_EQ(list->GetSelectedCount(), 6);
    EXPECT_EQ(LogEntries("notify 0x10000102").back(), "notify 0x10000102 #10 0,0 5");
    EXPECT_TRUE(list->DeleteAllItems());
    EXPECT_EQ(list->GetSelectedItem(), -1);
    EXPECT_FALSE(list->DeleteAllItems());
    list->SetItemCount(5);
    // The result tells whether there were elements to remove, not whether there were rows: the
    // count was 5 but nothing had been pumped. The repaint that follows reports no rows in view.
    EXPECT_FALSE(list->DeleteAllItems());  // no element was made since
    EventLog().clear();
    list->Invalidate();
    host.Pump();
    EXPECT_TRUE(LogEntries("notify 0x10000110").empty());
}

TEST_F(ListEx, NoTemplateShowsNoRows) {
    // The only template is a plain div, not a list_row, so there is nothing to build rows from.
    // The count is still kept at 5, while hit tests and clicks find no row.
    ASSERT_TRUE(Load("", 5, "<div pos=\"0,0,-0,2\"/>"));
    list->Invalidate();
    host.Pump();
    EXPECT_EQ(body->GetChildCount(), 0);
    EXPECT_TRUE(LogEntries("notify 0x10000110").empty());
    EXPECT_EQ(list->HitTestRow(10, 30), -1);
    host.Click(10, 30);
    EXPECT_EQ(list->GetItemCount(), 5);
}

TEST_F(ListEx, PressesSelectRowsAndReport) {
    ASSERT_TRUE(Load("multselect=\"1\"", 10));
    Press(2);
    host.Release(150, RowY(2));
    EXPECT_EQ(Selection(), std::vector<int>{2});
    EXPECT_EQ(LogEntries("notify 0x201"), Log{"notify 0x201 #10 150,95 2"});
    EXPECT_EQ(LogEntries("notify 0x10000102"), Log{"notify 0x10000102 #10 150,95 2"});
    EXPECT_EQ(LogEntries("notify 0x202"), Log{"notify 0x202 #10 150,95 2"});
    EXPECT_PRED2(Near, host.Pixel(200, RowY(2)), kBlue);
    // Selecting a row from code does not move the anchor: the Shift press that follows still
    // extends from row 2, the row last pressed.
    list->SelectItem(5, TRUE);
    struct Step {
        int offset, row;
        BYTE modifier;
        std::vector<int> selection;
        size_t changes;  // 0x10000102 sent
    } steps[] = {
        {180, 7, VK_SHIFT, {2, 3, 4, 5, 6, 7}, 0},
        {0, 0, VK_SHIFT, {2, 0, 1}, 0},
        {180, 6, VK_CONTROL, {2, 0, 1, 6}, 0},
        {180, 6, VK_CONTROL, {2, 0, 1, 6}, 0},  // without drag_inner Ctrl never removes
        {180, 7, 0, {7}, 1},
    };
    // A Shift press gives the anchor first and then the rest in ascending order, so from 2 up to 0
    // it yields 2, 0, 1 and drops rows 3 to 7. Presses with a modifier send no 0x10000102; only
    // the plain press does.
    for (const Step& s : steps) {
        ScrollTo(s.offset);
        EventLog().clear();
        Press(s.row, s.modifier);
        host.Release(150, RowY(s.row));
        EXPECT_EQ(Selection(), s.selection) << s.row;
        EXPECT_EQ(LogEntries("notify 0x10000102").size(), s.changes) << s.row;
    }
    ScrollTo(0);
    list->SetItemCount(3);
    EventLog().clear();
    // Three rows end at 20 + 90 = 110, so y 115 is inside the body but on no row. The selection is
    // cleared and the notice carries -1.
    host.Click(150, 115);  // below the last row
    EXPECT_TRUE(Selection().empty());
    EXPECT_EQ(LogEntries("notify 0x10000102"), Log{"notify 0x10000102 #10 150,115 -1"});
}

TEST_F(ListEx, NavigatorAndRightPresses) {
    ASSERT_TRUE(Load("multselect=\"1\" NAVIGATOR=\"1\"", 3));
    list->SelectItem(0, TRUE);
    list->SelectItem(1, TRUE);
    // With NAVIGATOR set, a click on the empty part keeps the selection and sends no change;
    // without it the same click clears the selection.
    host.Click(150, 115);  // below the last row
    EXPECT_EQ(Selection(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(LogEntries("notify 0x10000102").empty());
    host.RightClick(150, RowY(1));  // on a selected row: kept
    EXPECT_EQ(Selection(), (std::vector<int>{0, 1}));
    host.RightClick(150, RowY(2));
    EXPECT_EQ(Selection(), std::vector<int>{2});
    EXPECT_EQ(LogEntries("notify 0x205").size(), 2u);
    host.DoubleClick(150, RowY(0));
    EXPECT_EQ(LogEntries("notify 0x10000103"), Log{"notify 0x10000103 #10 150,35 0"});
}

TEST_F(ListEx, PressOnASelectedRowWaitsForAMoveOrARelease) {
    ASSERT_TRUE(Load("multselect=\"1\" drag_inner=\"1\"", 10));
    FakeDropPointTarget target;
    list->SetDropTarget(&target);
    struct Case {
        int dx, dy;
        int state;  // after the move
        std::vector<int> afterRelease;
    } cases[] = {{5, 5, CBkListBodyEx::DragPressed, {1}},
                 {6, 0, CBkListBodyEx::DragRows, {0, 1, 2}},
                 {0, -6, CBkListBodyEx::DragRows, {0, 1, 2}}};
    // A press on an already selected row cannot collapse the selection at once, or dragging
    // several rows would be impossible. A move of 5 on both axes is still a click, and the release
    // then leaves only row 1; 6 on either axis starts a drag, and the release keeps all three.
    for (const Case& c : cases) {
        std::vector<int> rows{0, 1, 2};
        list->SetSelectedItems(&rows);
        target.started.clear();
        EventLog().clear();
        Press(1);
        EXPECT_EQ(body->GetDragState(), CBkListBodyEx::DragPressed);
        EXPECT_EQ(Selection(), rows);
        host.MoveTo(150 + c.dx, RowY(1) + c.dy);
        EXPECT_EQ(body->GetDragState(), c.state) << c.dx << "," << c.dy;
        EXPECT_EQ(target.started.size(), c.state == CBkListBodyEx::DragRows ? 1u : 0u);
        if (c.state == CBkListBodyEx::DragRows) {
            EXPECT_TRUE(body->GetDropMarker()->IsVisibleEx(FALSE));
            EXPECT_EQ(target.started[0].dwFlag, 1u);
            // The drag record names the body (12), while the notices carry the id of the list
            // (10).
            EXPECT_EQ(target.started[0].nCmdID, 12);
        }
        host.Release(150 + c.dx, RowY(1) + c.dy);
        EXPECT_EQ(Selection(), c.afterRelease);
        if (c.state == CBkListBodyEx::DragPressed) {
            EXPECT_EQ(LogEntries("notify 0x10000102"), Log{"notify 0x10000102 #10 155,70 1"});
        }
    }
    // The target is a local that ends before the fixture's list does, so the list must let go of
    // it here.
    list->SetDropTarget(nullptr);
}

TEST_F(ListEx, RowsDroppedOnTheLastRowGoBeforeOrAfterIt) {
    ASSERT_TRUE(Load("multselect=\"1\" drag_inner=\"1\"", 3));
    FakeDropPointTarget target;
    list->SetDropTarget(&target);
    struct Case {
        int y;       // drop point
        int insert;  // data1 of 0x10000111
        int markerTop;
    } cases[] = {{95, 2, 80}, {105, 3, 108}, {60, 1, 50}, {117, 3, 108}};
    // The half of the row under the pointer decides the place. Row 2 spans 80 to 110 with its
    // middle at 95: y 95 still inserts before it, with the marker at 80, and 105 inserts after it,
    // with the 2-pixel marker at 110 - 2 = 108. The empty space at 117 counts as after the last
    // row.
    for (const Case& c : cases) {
        list->ClearSelection();
        list->SelectItem(0, TRUE);
        EventLog().clear();
        Press(0);
        host.MoveTo(150, RowY(0) + 10);  // starts the drag
        DragOver(150, c.y);
        EXPECT_EQ(body->GetDropMarker()->GetRectPtr()->top, c.markerTop) << c.y;
        Drop(nullptr, 150, c.y);
        EXPECT_EQ(LogEntries("notify 0x10000111"),
                  Log{"notify 0x10000111 #10 150," + std::to_string(c.y) + " " + std::to_string(c.insert)});
        EXPECT_EQ(LogEntries("notify 0x10000113"), Log{});  // the program's own drag holds no files
        EXPECT_FALSE(body->GetDropMarker()->IsVisibleEx(FALSE));
        EXPECT_EQ(body->GetDragState(), CBkListBodyEx::DragNone);
        // The drop has already ended the drag; this pairs with the Press above so the next case
        // starts with the button up.
        host.Release(150, c.y);
    }
    list->SetDropTarget(nullptr);
}

TEST_F(ListEx, DragsLeavingAndComingBack) {
    ASSERT_TRUE(Load("multselect=\"1\" drag_inner=\"1\" drag=\"1\"", 3));
    FakeDropPointTarget target;
    list->SetDropTarget(&target);
    list->SelectItem(1, TRUE);
    Press(1);
    host.MoveTo(150, RowY(1) + 10);
    ASSERT_EQ(body->GetDragState(), CBkListBodyEx::DragRows);
    DragLeave(150, 300);
    EXPECT_EQ(body->GetDragState(), CBkListBodyEx::DragRowsOut);
    EXPECT_FALSE(body->GetDropMarker()->IsVisibleEx(FALSE));
    DragOver(150, RowY(0));  // back with the button held
    EXPECT_EQ(body->GetDragState(), CBkListBodyEx::DragRows);
    DragLeave(150, 300);
    EventLog().clear();
    // Flags of 0 mean no button is held, which is how the body learns of a release it did not see.
    // No 0x10000111 follows, so the rows stay where they were.
    body->OnMouseMove(0, 150, 300);  // the button went up elsewhere: the drag ends as a release
    EXPECT_EQ(body->GetDragState(), CBkListBodyEx::DragNone);
    EXPECT_TRUE(LogEntries("notify 0x10000111").empty());
    // Outside data: entered, left, back, released.
    DWORD effect = DROPEFFECT_NONE;
    EXPECT_EQ(list->OnDragEnter(nullptr, 150, RowY(0), &effect), S_OK);
    EXPECT_EQ(body->GetDragState(), CBkListBodyEx::DragData);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_MOVE));
    DragOver(150, RowY(0));
    DragLeave(150, 300);
    EXPECT_EQ(body->GetDragState(), CBkListBodyEx::DragDataOut);
    DragOver(150, RowY(2));
    EXPECT_EQ(body->GetDragState(), CBkListBodyEx::DragData);
    // The shared drag record receives the row under the pointer, here row 2.
    EXPECT_EQ(target.info.nIndex2, 2);
    EXPECT_EQ(LogEntries("notify 0x20000102").size(), 2u);
    host.Root()->OnLButtonUp(0x1000, 150, RowY(2), FALSE);
    EXPECT_EQ(body->GetDragState(), CBkListBodyEx::DragNone);
    EXPECT_EQ(list->OnDragOver(150, RowY(2), nullptr), E_INVALIDARG);
    EXPECT_EQ(list->OnDragOver(150, 5, &effect), S_FALSE);  // over the header
    list->SetDropTarget(nullptr);
    host.Release(150, RowY(1));
}

TEST_F(ListEx, DragSelectionScrollsAboveTheView) {
    ASSERT_TRUE(Load("multselect=\"1\"", 40));
    ScrollTo(300);  // first visible 10
    list->SelectItem(12, TRUE);
    Press(12, VK_CONTROL);  // keeps 12 selected, anchor 12
    EXPECT_EQ(Selection(), std::vector<int>{12});
    // Row 13's middle is at 20 + 390 - 300 + 15 = 125, already 5 below the body's bottom edge, so
    // this move leaves the view downwards and still extends the selection to row 13.
    host.MoveTo(150, RowY(13));
    EXPECT_EQ(Selection(), (std::vector<int>{12, 13}));
    EventLog().clear();
    host.MoveTo(150, 5);                       // above the body
    EXPECT_EQ(body->GetScrollOffsetY(), 330);  // row 11 at the top
    // The range is rebuilt from anchor 12 to the new row 11, so 13 falls out. Unlike a Shift
    // press, a drag lists the rows in ascending order.
    EXPECT_EQ(Selection(), (std::vector<int>{11, 12}));
    host.Release(150, 5);
}

TEST_F(ListEx, WheelScrollsOnlyWhenRowsOverflow) {
    ASSERT_TRUE(Load("", 3));
    // Three rows need 90 of the 100 pixels, so there is nothing to scroll and no notice.
    host.Wheel(150, 60, -120);
    EXPECT_TRUE(LogEntries("notify 0x10000104").empty());
    list->SetItemCount(10);  // 300 pixels in a 100-pixel body: steps of 10
    ScrollTo(180);
    struct Step {
        int offset;
    } steps[] = {{190}, {200}, {200}};
    // Ten rows leave 300 - 100 = 200 as the largest offset. The third notch cannot move any
    // further, yet it still sends a notice with the unchanged offset.
    for (const Step& s : steps) {
        EventLog().clear();
        host.Wheel(150, 60, -120);
        EXPECT_EQ(body->GetScrollOffsetY(), s.offset);
        EXPECT_EQ(LogEntries("notify 0x10000104"),
                  Log{"notify 0x10000104 #10 0,0 " + std::to_string(s.offset)});
        EXPECT_EQ(list->GetVScroll()->m_nPos, s.offset);
    }
}

TEST_F(ListEx, ArrowKeysBringTheRowToTheTop) {
    ASSERT_TRUE(Load("multselect=\"1\"", 20));
    host.Click(150, RowY(2));
    // Row 3 spans 90 to 120 of the content and the view ends at 100, so the offset becomes 90. Row
    // 4 then lies wholly in view and the next key does not scroll.
    host.Key(VK_DOWN);  // row 3 is cut by the bottom edge
    EXPECT_EQ(Selection(), std::vector<int>{3});
    EXPECT_EQ(body->GetScrollOffsetY(), 90);
    host.Key(VK_DOWN, true);
    EXPECT_EQ(Selection(), (std::vector<int>{3, 4}));
    EXPECT_EQ(body->GetScrollOffsetY(), 90);
    // Extending the selection by key sends no 0x10000102: the last one logged is still that of row
    // 3.
    EXPECT_EQ(LogEntries("notify 0x10000102").back(), "notify 0x10000102 #10 0,0 3");
}

TEST_F(ListEx, SpareValueIsKeptButNotRead) {
    ASSERT_TRUE(Load("", 1));
    EXPECT_EQ(list->GetSpareValue(), 0);
    list->SetSpareValue(7);
    EXPECT_EQ(list->GetSpareValue(), 0);
}

}  // namespace

namespace {

// The paths of a 0x10000113 notice, read while the call lasts.
std::vector<std::u16string> PathsOf(const BkNotifyEvent* e) {
    std::vector<std::u16string> out;
    auto* array = reinterpret_cast<SAFEARRAY*>(e->data3);
    // The bounds are inclusive, so starting from 0 and -1 leaves the loop with nothing to do if
    // reading them fails.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(array, 1, &lo);
    SafeArrayGetUBound(array, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
        BSTR s = nullptr;
        // SafeArrayGetElement gives the caller its own copy of the string, which must be freed
        // each time round.
        SafeArrayGetElement(array, &i, &s);
        out.emplace_back(s, SysStringLen(s));
        SysFreeString(s);
    }
    return out;
}

TEST_F(ListEx, FilesDroppedFromOutsideArriveWholeAndLocalOnly) {
    ASSERT_TRUE(Load("drag=\"1\" drag_inner=\"1\"", 3));
    std::vector<std::vector<std::u16string>> dropped;
    std::vector<LONG_PTR> at;
    // The array is read inside the hook because it lasts only for the call. The hook captures
    // locals by reference and is removed at the end of the test, before they die.
    host.Recorder().hook = [&](BkNotifyEvent* e) {
        if (e->code == CBkListBodyEx::kFilesDropped) {
            dropped.push_back(PathsOf(e));
            at.push_back(e->data1);
        }
        return TRUE;
    };
    const std::u16string longPath = u"/music/" + std::u16string(4000, u'x') + u".mp3";
    struct Case {
        std::vector<std::u16string> files;
        int y;
        std::vector<std::u16string> delivered;
        LONG_PTR insert;
    } cases[] = {
        {{u"/music/a.mp3", longPath, u"music/relative.mp3", u"/x/http://host/b.mp3", u"/music/c.wav"},
         RowY(1),
         {u"/music/a.mp3", longPath, u"/music/c.wav"},
         1},
        {{u"/music/d.mp3"}, 115, {u"/music/d.mp3"}, 3},  // below the last row: appended
    };
    for (const Case& c : cases) {
        dropped.clear();
        at.clear();
        IDataObject* data = vireola::ui::MakeFileDataObject(c.files, POINT{150, c.y});
        ASSERT_NE(data, nullptr);
        DWORD effect = DROPEFFECT_NONE;
        EXPECT_EQ(list->OnDragEnter(data, 150, c.y, &effect), S_OK);
        DragOver(150, c.y);
        Drop(data, 150, c.y);
        // The test owns the reference it got from MakeFileDataObject and gives it up after the
        // drop.
        data->Release();
        ASSERT_EQ(dropped.size(), 1u);
        EXPECT_EQ(dropped[0], c.delivered);
        EXPECT_EQ(at[0], c.insert);
        EXPECT_EQ(body->GetDragState(), CBkListBodyEx::DragNone);
    }
    host.Recorder().hook = nullptr;
}

TEST_F(ListEx, AThousandLongPathsAreHandled) {
    ASSERT_TRUE(Load("drag=\"1\"", 3));
    std::vector<std::u16string> files;
    for (int i = 0; i < 1000; ++i)
        files.push_back(u"/" + std::u16string(3990, static_cast<char16_t>(u'a' + i % 26)) + u"/" +
                        vireola::Utf8ToUtf16(std::to_string(i)));
    size_t count = 0;
    // Starts as true, so it proves nothing unless the hook ran; the check that the count is 1000
    // shows that it did.
    bool whole = true;
    host.Recorder().hook = [&](BkNotifyEvent* e) {
        if (e->code == CBkListBodyEx::kFilesDropped) {
            const std::vector<std::u16string> paths = PathsOf(e);
            count = paths.size();
            whole = paths == files;
        }
        return TRUE;
    };
    IDataObject* data = vireola::ui::MakeFileDataObject(files, POINT{});
    SAFEARRAY* paths = nullptr;
    // On success the caller owns the array and destroys it. The drop below builds its own from the
    // same data object, so reading the files does not use them up.
    EXPECT_EQ(CBkListBodyEx::ReadDroppedFiles(data, &paths), S_OK);
    SafeArrayDestroy(paths);
    DWORD effect = DROPEFFECT_MOVE;
    EXPECT_EQ(list->OnDrop(data, 150, RowY(0), &effect), S_OK);
    data->Release();
    EXPECT_EQ(count, 1000u);
    EXPECT_TRUE(whole);
    host.Recorder().hook = nullptr;
}

TEST_F(ListEx, DropsThatCarryNoFilesOrMissTheBodySendNothing) {
    ASSERT_TRUE(Load("drag_inner=\"1\"", 3));  // the body does not take drops
    IDataObject* data = vireola::ui::MakeFileDataObject({u"/a.mp3"}, POINT{});
    DWORD effect = DROPEFFECT_NONE;
    // Without "drag" the body declines with S_FALSE, which marks a drop not taken; E_INVALIDARG is
    // kept for null arguments. SetDrag then turns dropping on, so the later refusals have other
    // causes.
    EXPECT_EQ(body->OnDrop(data, 150, RowY(0), &effect), S_FALSE);
    body->SetDrag(TRUE);
    EXPECT_EQ(list->OnDrop(data, 150, 5, &effect), S_FALSE);  // over the header
    EXPECT_EQ(list->OnDrop(data, 150, RowY(0), nullptr), E_INVALIDARG);
    data->Release();
    // A drag of this program's own rows offers no file list.
    EXPECT_EQ(body->OnDrop(nullptr, 150, RowY(0), &effect), E_INVALIDARG);
    SAFEARRAY* paths = nullptr;
    EXPECT_EQ(CBkListBodyEx::ReadDroppedFiles(nullptr, &paths), E_INVALIDARG);
    EXPECT_EQ(paths, nullptr);
    EXPECT_TRUE(LogEntries("notify 0x10000113").empty());
}

}  // namespace
