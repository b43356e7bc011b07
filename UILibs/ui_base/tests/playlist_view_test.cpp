// A play list of 100,000 songs shown through the virtual list the way the play-list pages use it:
// the rows in view filled from the application's data at each paint, a keyboard range, rows moved
// by dragging, files dropped from another program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "UILibs/ui_base/lists/bk_list_ex.h"
#include "UILibs/ui_base/controls/bk_scroll.h"
#include "UILibs/ui_base/tests/host_fixture.h"
#include "platform/base/utf.h"
#include "platform/ui/ole_dnd.h"

namespace {

using namespace hosttest;

constexpr int kSongs = 100000;
// The header ends at 24 and the host is made 384 high, so the body gets 360 pixels, or 12 rows of
// 30. RowY and the expected row ranges depend on these sizes.
constexpr int kBodyTop = 24;  // rows of 30 pixels from here to the window's bottom: 12 in view

// The body's first child is the drop marker; the two list_row children are the patterns for
// alternate rows. The columns end at 280 of 300 pixels, which leaves a strip without text where
// row colours can be sampled.
constexpr char kPlaylistLayout[] =
    "<div pos=\"0,0,-0,-0\">"
    "<list_ex id=\"12000\" pos=\"0,0,-0,-0\" drag=\"1\">"
    "<list_head pos=\"0,0,-0,24\"><list_col width=\"200\" height=\"full\"/><list_col width=\"80\" "
    "height=\"full\"/></list_head>"
    "<list_body_ex id=\"12001\" pos=\"0,24,-0,-0\" multselect=\"1\" drag=\"1\" drag_inner=\"1\">"
    "<div pos=\"0,0,-0,2\" class=\"marker\"/>"
    "<list_row width=\"full\" height=\"30\" class=\"odd\"><div width=\"200\" height=\"full\"><text "
    "pos=\"0,0,-0,-0\"/></div><div width=\"80\" height=\"full\"><text pos=\"0,0,-0,-0\"/></div></list_row>"
    "<list_row width=\"full\" height=\"30\" class=\"even\"><div width=\"200\" height=\"full\"><text "
    "pos=\"0,0,-0,-0\"/></div><div width=\"80\" height=\"full\"><text pos=\"0,0,-0,-0\"/></div></list_row>"
    "</list_body_ex></list_ex></div>";

std::u16string Song(int i) {
    return u"Song " + vireola::Utf8ToUtf16(std::to_string(i));
}

// The application's side: the songs, and the answers to the list's notices.
class PlayListPage : public INotify {
public:
    explicit PlayListPage(CBkListEx* list) : list_(list) {
        for (int i = 0; i < kSongs; ++i)
            titles.push_back(Song(i));
        list->SetNotify(this);
        list->SetItemCount(kSongs);
    }
    // Answers three notices: 0x10000110 writes the titles of rows param1 to param2 into the list,
    // 0x10000111 moves the selected songs to row data1, and 0x10000113 inserts at row data1 the
    // paths of the SAFEARRAY whose pointer travels in data3. The code is recorded first, so the
    // test can count what a drop raised.
    BOOL OnNotify(BkNotifyEvent* e) override {
        notices.push_back(e->code);
        if (e->code == 0x10000110) {
            // Whole row numbers: rows above 65,535 cannot travel in the packed word.
            filled.emplace_back(static_cast<int>(e->param1), static_cast<int>(e->param2));
            // Both ends are included, so 0 to 12 means 13 rows. The second condition stops a range
            // that runs past the last song.
            for (int r = static_cast<int>(e->param1); r <= e->param2 && r < static_cast<int>(titles.size());
                 ++r)
                list_->SetItemText(r, 0, 0, titles[r].c_str());
        } else if (e->code == 0x10000111) {
            MoveSelectedTo(static_cast<int>(e->data1));
        } else if (e->code == 0x10000113) {
            DropFiles(static_cast<int>(e->data1), reinterpret_cast<SAFEARRAY*>(e->data3));
        }
        return TRUE;
    }
    std::vector<std::u16string> titles;
    std::vector<UINT> notices;
    std::vector<std::pair<int, int>> filled;

private:
    // The target row is counted before anything is removed, so it has to be corrected for the
    // selected rows above it. With rows 70002 and 70003 and a target of 70008, before is 2 and the
    // songs go in at 70006.
    void MoveSelectedTo(int at) {
        std::vector<int> rows;
        list_->GetSelectedItems(&rows);
        std::sort(rows.begin(), rows.end());
        std::vector<std::u16string> moving;
        // Going from the highest row down, which needs the sort above, keeps the remaining row
        // numbers valid while songs are erased. Inserting at the front of moving restores their
        // order.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            moving.insert(moving.begin(), titles[*it]);
            titles.erase(titles.begin() + *it);
        }
        const int before =
            static_cast<int>(std::count_if(rows.begin(), rows.end(), [at](int r) { return r < at; }));
        const int to = at - before;
        titles.insert(titles.begin() + to, moving.begin(), moving.end());
        std::vector<int> selection;
        for (int i = 0; i < static_cast<int>(moving.size()); ++i)
            selection.push_back(to + i);
        // The list holds row numbers, not songs, so the selection must be set to the new rows for
        // the same songs to stay selected.
        list_->SetSelectedItems(&selection);
        list_->Invalidate();
    }
    // Every path is inserted at the same row, so the array is walked backwards to keep its order:
    // c, b, a at 70001 leaves a at 70001, b at 70002 and c at 70003. The initial bounds of 0 and
    // -1 make the loop insert nothing if the real ones cannot be read.
    void DropFiles(int at, SAFEARRAY* paths) {
        LONG lo = 0, hi = -1;
        SafeArrayGetLBound(paths, 1, &lo);
        SafeArrayGetUBound(paths, 1, &hi);
        for (LONG i = hi; i >= lo; --i) {
            BSTR path = nullptr;
            // The element arrives as a copy owned by the caller, hence the SysFreeString below.
            SafeArrayGetElement(paths, &i, &path);
            titles.insert(titles.begin() + at, std::u16string(path, SysStringLen(path)));
            SysFreeString(path);
            list_->InsertItem(at, 0);
        }
        list_->Invalidate();
    }
    CBkListEx* list_;
};

// Drop target that runs no drag loop: StartDrag keeps a copy of the record and fails, and the test
// plays the rest of the drag through DragOver and Drop. GetDragInfo hands out info, which the test
// edits to choose the kind of drop.
struct NoDragLoop : IBkDropTarget {
    HRESULT RegisterWindow(HWND) override { return S_OK; }
    HRESULT StartDrag(BkDragInfo* record) override {
        starts.push_back(*record);
        return E_FAIL;
    }
    void ArmDrag(int, int) override {}
    void DisarmDrag() override {}
    POINT GetDropPoint() override { return POINT{}; }
    POINT GetStartPoint() override { return POINT{}; }
    BkDragInfo* GetDragInfo() override { return &info; }
    BkDragInfo info;
    std::vector<BkDragInfo> starts;
};

class PlayListView : public HostFixture {
protected:
    // Both row classes turn blue in their push colours, which is how a selected row is recognised.
    // The first pattern paints row 0, so the yellow class odd falls on even row numbers and cyan
    // on odd ones.
    void SetUp() override {
        HostFixture::SetUp();
        Resources({{"playlist.xml", kPlaylistLayout}},
                  "<skins><color name=\"odd\" bgup=\"FFFF00\" bgdown=\"FFFF00\" bguphover=\"FFFF00\" "
                  "bgdownhover=\"FFFF00\" bguppush=\"0000FF\" bgdownpush=\"0000FF\"/>"
                  "<color name=\"even\" bgup=\"00FFFF\" bgdown=\"00FFFF\" bguphover=\"00FFFF\" "
                  "bgdownhover=\"00FFFF\" bguppush=\"0000FF\" bgdownpush=\"0000FF\"/>"
                  "<color name=\"marker\" bgup=\"000000\" bgdown=\"000000\"/></skins>",
                  "<style><class name=\"odd\" skin=\"odd\"/><class name=\"even\" skin=\"even\"/>"
                  "<class name=\"marker\" skin=\"marker\"/></style>");
    }
    // Window y of a row's middle, for a body scrolled to a row boundary; body must be set first.
    // With 70000 at the top, row 70002 gives 24 + 60 + 15 = 99.
    int RowY(int row) { return kBodyTop + (row - body->GetFirstVisible()) * 30 + 15; }
    CBkListBodyEx* body = nullptr;
};

TEST_F(PlayListView, HundredThousandSongsScrolledSelectedMovedAndDroppedOn) {
    ASSERT_TRUE(host.Create(20, 20, 300, 384));
    ASSERT_TRUE(host.LoadLayout(u"playlist.xml"));
    auto* list = dynamic_cast<CBkListEx*>(host.Find(12000));
    ASSERT_NE(list, nullptr);
    body = list->GetBodyEx();
    NoDragLoop dragLoop;
    list->SetDropTarget(&dragLoop);
    PlayListPage page(list);
    host.Pump();
    ASSERT_FALSE(page.filled.empty());
    EXPECT_EQ(page.filled.back(), std::make_pair(0, 12));
    EXPECT_EQ(std::u16string(list->GetItemText(11, 0, 0)), u"Song 11");

    // Scroll far down: the rows in view are filled, and only they (the last one starts at the bottom edge).
    list->GetVScroll()->Scroll(SB_THUMBPOSITION, 70000 * 30);
    host.Pump();
    EXPECT_EQ(page.filled.back(), std::make_pair(70000, 70012));
    for (int r = 70000; r <= 70011; ++r)
        EXPECT_EQ(std::u16string(list->GetItemText(r, 0, 0)), Song(r)) << r;
    EXPECT_EQ(list->GetItemText(69999, 0, 0), nullptr);
    EXPECT_LE(body->GetChildCount(), 1 + 13);

    // A range by the keyboard: a click, then Shift+Down.
    host.Click(100, RowY(70002));
    host.Key(VK_DOWN, true);
    std::vector<int> selection;
    list->GetSelectedItems(&selection);
    EXPECT_EQ(selection, (std::vector<int>{70002, 70003}));

    // Drag both rows onto the upper half of row 70008: they go before it.
    host.Press(100, RowY(70002));
    host.MoveTo(100, RowY(70002) + 8);
    ASSERT_EQ(dragLoop.starts.size(), 1u);
    EXPECT_EQ(dragLoop.starts[0].nCmdID, 12001);
    // With dwFlag at 1 the drop raises the move notice 0x10000111; with 0, as for the files
    // further down, it raises 0x10000113.
    dragLoop.info.dwFlag = 1;
    // Ten pixels above the middle is 5 below the row's top edge, so the marker belongs on that
    // edge, 15 above the middle.
    DragOver(100, RowY(70008) - 10);
    EXPECT_EQ(body->GetDropMarker()->GetRectPtr()->top, RowY(70008) - 15);
    page.notices.clear();
    Drop(nullptr, 100, RowY(70008) - 10);
    host.Release(100, RowY(70008) - 10);
    EXPECT_EQ(std::count(page.notices.begin(), page.notices.end(), 0x10000111u), 1);
    EXPECT_EQ(std::count(page.notices.begin(), page.notices.end(), 0x10000113u), 0);
    list->GetSelectedItems(&selection);
    EXPECT_EQ(selection, (std::vector<int>{70006, 70007}));
    EXPECT_EQ(page.titles[70002], u"Song 70004");
    EXPECT_EQ(page.titles[70006], u"Song 70002");

    // Three files from another program dropped on row 70001.
    dragLoop.info.dwFlag = 0;
    IDataObject* files =
        vireola::ui::MakeFileDataObject({u"/music/a.mp3", u"/music/b.mp3", u"/music/c.mp3"}, POINT{100, 50});
    ASSERT_NE(files, nullptr);
    DWORD effect = DROPEFFECT_NONE;
    host.Root()->OnDragEnter(files, 100, RowY(70001), &effect);
    DragOver(100, RowY(70001));
    page.notices.clear();
    Drop(files, 100, RowY(70001));
    files->Release();
    EXPECT_EQ(std::count(page.notices.begin(), page.notices.end(), 0x10000113u), 1);
    EXPECT_EQ(list->GetItemCount(), kSongs + 3);
    list->GetSelectedItems(&selection);
    // The page leaves the selection alone when files are dropped; the list itself shifts it by the
    // three inserted rows.
    EXPECT_EQ(selection, (std::vector<int>{70009, 70010}));

    // The painted rows: the songs in their new places, the moved pair selected.
    host.Pump();
    const std::u16string expected[] = {u"Song 70000", u"/music/a.mp3", u"/music/b.mp3", u"/music/c.mp3",
                                       u"Song 70001", u"Song 70004",   u"Song 70005",   u"Song 70006",
                                       u"Song 70007", u"Song 70002",   u"Song 70003",   u"Song 70008"};
    for (int i = 0; i < 12; ++i) {
        const int r = 70000 + i;
        EXPECT_EQ(std::u16string(list->GetItemText(r, 0, 0)), expected[i]) << r;
        const uint32_t look = list->IsItemSelected(r) ? kBlue : r % 2 ? kCyan : kYellow;
        EXPECT_PRED2(Near, host.Pixel(290, RowY(r)), look) << r;
    }
    EXPECT_EQ(page.filled.back(), std::make_pair(70000, 70012));
    // dragLoop is a local of this test while the list belongs to the host, so the list has to let
    // go of the pointer before the test returns.
    list->SetDropTarget(nullptr);
}

}  // namespace
