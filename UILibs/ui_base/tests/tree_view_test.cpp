/*
 * Drives the scrolling tree through a host window with clicks, keys and wheel turns, and checks
 * the shown rows, the selection, the scroll bar, painted pixels and the notices in the event log.
 * Load must come first, as it sets the tree and body pointers that Add, Sample and ExpandAll use.
 * The body's child list holds just the items now shown, so expanding and collapsing are checked by
 * reading that list. Items are 20 high, so at scroll offset 0 a click on row r goes to y 20r + 10,
 * and the scroll range is 20 times the number of shown rows.
 */
#include <gtest/gtest.h>

#include <string>

#include "UILibs/ui_base/controls/bk_image.h"
#include "UILibs/ui_base/controls/bk_scroll.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "UILibs/ui_base/lists/bk_tree.h"
#include "UILibs/ui_base/tests/host_fixture.h"
#include "UILibs/ui_base/tests/tree_fixture.h"
#include "platform/base/utf.h"

namespace {

using namespace hosttest;
using namespace treetest;

// A tree 240 x 100 with one body over all of it; items are 20 high and indented 10 per level. The
// vertical bar is 8 wide (no scroll skin).
const char kLayout[] =
    "<div><tree id=\"20\" pos=\"0,0,-0,100\"><other/>"
    "<tree_body id=\"21\" pos=\"0,0,-0,-0\" Indent=\"10\" crtextsel=\"FF0000\" crtextnormal=\"000000\"/>"
    "</tree></div>";

class TreeView : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        Resources({Picture("exp.png", 10, 10, {kRed, kGreen})},
                  "<skins><imglst name=\"exp\" src=\"exp.png\" subwidth=\"10\"/></skins>");
    }
    // False when the layout has no tree or the tree has no body; callers assert on it because the
    // other helpers use body unchecked.
    bool Load(const std::string& layout = kLayout) {
        HostFixture::Load(layout);
        tree = Find<CBkTree>(20);
        body = tree ? tree->GetBody() : nullptr;
        return body != nullptr;
    }
    CTreeNode* Add(CTreeNode* parent, const std::string& text) {
        CTreeNode* item = body->AddItem(parent, vireola::Utf8ToUtf16(text).c_str(), 20, "exp");
        // A refused item uses up no number, so user data stays consecutive over the items really
        // made.
        if (item)
            item->SetUserData(++data);
        return item;
    }
    // Roots R0..R2 (user data 1, 5, 9), each with children Rn.0..Rn.2 (the next three numbers), all
    // collapsed; the log emptied.
    void Sample() {
        for (int r = 0; r < 3; ++r) {
            roots[r] = Add(nullptr, "R" + std::to_string(r));
            for (int c = 0; c < 3; ++c)
                Add(roots[r], "R" + std::to_string(r) + "." + std::to_string(c));
        }
        // Pumping before the clear also drops whatever the queued messages add to the log.
        host.Pump();
        EventLog().clear();
    }
    static std::string Name(CTreeNode* item) { return item ? vireola::Utf16ToUtf8(item->GetText()) : "null"; }
    // The items in the body's list, in display order.
    std::string Shown() {
        std::string out;
        // The walk ends at the first null child. Items under a collapsed parent are not in the
        // list, so a fresh sample gives "R0 R1 R2". The cast relies on the body having no children
        // but tree nodes.
        for (int i = 0; CBkWnd* child = body->GetChildAt(i); ++i)
            out += (out.empty() ? "" : " ") + Name(static_cast<CTreeNode*>(child));
        return out;
    }
    // Opens the roots only, which is enough to show all 12 items of the sample; needs Sample
    // first, since roots starts out null.
    void ExpandAll() {
        for (CTreeNode* root : roots)
            body->Expand(root);
    }

    CBkTree* tree = nullptr;
    CTreeBody* body = nullptr;
    CTreeNode* roots[3] = {};
    // Not reset by Load or Sample: a second Sample in the same test numbers R0 13, not 1.
    DWORD_PTR data = 0;
};

TEST_F(TreeView, KeysAndTheMouseExpandCollapseAndMoveTheSelectionByTable) {
    ASSERT_TRUE(Load());
    Sample();
    // The steps form one sequence, each starting from the tree the step before left. Row counts
    // the rows shown before the input, so the click at row 1 after R0 opens hits R0.0 and not R1;
    // keys leave it 0. Moving the selection by arrow key gives no notice, while a click or Return
    // reports the item's user data.
    struct Step {
        Input kind;
        int x, row;  // click point, or the key in x
        const char* selected;
        const char* shown;
        Log notices;
    } steps[] = {
        {Click, 150, 0, "R0", "R0 R1 R2", {"notify 0x10000005 #20 0,0 1"}},
        {Key, VK_RIGHT, 0, "R0", "R0 R0.0 R0.1 R0.2 R1 R2", {}},
        {Key, VK_DOWN, 0, "R0.0", "R0 R0.0 R0.1 R0.2 R1 R2", {}},
        {Key, VK_DOWN, 0, "R0.1", "R0 R0.0 R0.1 R0.2 R1 R2", {}},
        {Key, VK_LEFT, 0, "R0.1", "R0 R0.0 R0.1 R0.2 R1 R2", {}},  // collapsed already
        {Key, VK_RETURN, 0, "R0.1", "R0 R0.0 R0.1 R0.2 R1 R2", {"notify 0x10000005 #20 0,0 3"}},
        {Key, VK_DOWN, 0, "R0.2", "R0 R0.0 R0.1 R0.2 R1 R2", {}},
        {Key, VK_DOWN, 0, "R1", "R0 R0.0 R0.1 R0.2 R1 R2", {}},
        {Key, VK_RIGHT, 0, "R1", "R0 R0.0 R0.1 R0.2 R1 R1.0 R1.1 R1.2 R2", {}},
        {Key, VK_UP, 0, "R0.2", "R0 R0.0 R0.1 R0.2 R1 R1.0 R1.1 R1.2 R2", {}},
        // Collapsing the item that holds the selection moves it there, with the notice.
        {Click, 5, 0, "R0", "R0 R1 R1.0 R1.1 R1.2 R2", {"notify 0x10000005 #20 0,0 1"}},
        {Key, VK_UP, 0, "R0", "R0 R1 R1.0 R1.1 R1.2 R2", {}},
        // R1's children stay as they were when R0 opens again.
        {DoubleClick,
         150,
         0,
         "R0",
         "R0 R0.0 R0.1 R0.2 R1 R1.0 R1.1 R1.2 R2",
         {"notify 0x10000005 #20 0,0 1", "notify 0x10000005 #20 0,0 1"}},
        {Click, 150, 1, "R0.0", "R0 R0.0 R0.1 R0.2 R1 R1.0 R1.1 R1.2 R2", {"notify 0x10000005 #20 0,0 2"}},
        {Key, VK_LEFT, 0, "R0.0", "R0 R0.0 R0.1 R0.2 R1 R1.0 R1.1 R1.2 R2", {}},
    };
    int i = 0;
    for (const Step& s : steps) {
        // Cleared for each step, so that the comparison below sees this step's notices alone.
        EventLog().clear();
        // Rows keep their places while the view is not scrolled.
        ASSERT_EQ(body->GetScrollOffsetY(), 0) << "step " << i;
        // The middle of the row. The lowest row the steps select is row 4, R1 at 80 to 100, which
        // just fits the 100-pixel view and so causes no scrolling.
        const int y = 20 * s.row + 10;
        Send(host, s.kind, s.x, y);
        EXPECT_EQ(Name(body->GetSelected()), s.selected) << "step " << i;
        EXPECT_EQ(Shown(), s.shown) << "step " << i;
        EXPECT_EQ(LogEntries("notify"), s.notices) << "step " << i;
        ++i;
    }
    // Only the selected item is checked and drawn in the selection colour.
    for (int r = 0; CBkWnd* child = body->GetChildAt(r); ++r) {
        auto* item = static_cast<CTreeNode*>(child);
        const bool selected = item == body->GetSelected();
        EXPECT_EQ(item->IsChecked() != 0, selected) << Name(item);
        EXPECT_EQ(item->IsSelected() != 0, selected) << Name(item);
        EXPECT_EQ(item->GetLabel()->GetStyle().m_crText, selected ? RGB(255, 0, 0) : RGB(0, 0, 0))
            << Name(item);
    }
}

TEST_F(TreeView, TheBarFollowsExpandingAndCollapsingAndTheWheelStopsAtTheEnds) {
    ASSERT_TRUE(Load());
    Sample();
    CBkScroll* bar = tree->GetVScroll();
    // Three rows take 60 of the 100 pixels, so no bar is needed and the body has the full width.
    EXPECT_FALSE(bar->IsValid());
    EXPECT_EQ(body->GetRectPtr()->right, 240);
    ExpandAll();  // 12 rows: 240 pixels in a 100-pixel view
    EXPECT_TRUE(bar->IsValid());
    // The range is the content height and the page the view height, so the largest offset is 240 -
    // 100 = 140. The bar's 8 pixels come off the body's width.
    EXPECT_EQ(bar->m_nRange, 240);
    EXPECT_EQ(bar->m_nPage, 100);
    EXPECT_EQ(bar->m_nLineStep, 10);
    EXPECT_EQ(body->GetRectPtr()->right, 232);
    EXPECT_EQ(elementtest::Str(*bar->GetRectPtr()), "(232,0,240,100)");

    // One notch of 120 moves one line step of 10 against the sign of the delta; the last entry
    // shows the offset stopping at 0.
    struct Wheel {
        int delta, offset;
    } wheels[] = {{-120, 10}, {-120, 20}, {120, 10}, {120, 0}, {120, 0}};
    for (const Wheel& w : wheels) {
        host.Wheel(100, 50, w.delta);
        EXPECT_EQ(body->GetScrollOffsetY(), w.offset);
        EXPECT_EQ(bar->m_nPos, w.offset);
    }
    // Scrolling through the bar must move the body too, here to the largest offset.
    bar->Scroll(SB_BOTTOM, 0);
    EXPECT_EQ(body->GetScrollOffsetY(), 140);
    host.Wheel(100, 50, -120);
    EXPECT_EQ(body->GetScrollOffsetY(), 140);  // the last row sits at the bottom
    // R2 is row 8, after two roots with three children each, so its top is 160 - 140 = 20: item
    // rectangles move with the scroll offset.
    EXPECT_EQ(roots[2]->GetRectPtr()->top, 8 * 20 - 140);
    EXPECT_TRUE(LogEntries("notify").empty());  // the wheel is the tree's own business

    // Collapsing keeps the last row at the bottom, then lets the bar go.
    body->Collapse(roots[2]);
    // Nine rows remain, 180 pixels, so the offset of 140 is cut to 180 - 100 = 80 and the bar's
    // position follows.
    EXPECT_EQ(bar->m_nRange, 180);
    EXPECT_EQ(body->GetScrollOffsetY(), 80);
    EXPECT_EQ(bar->m_nPos, 80);
    // Six rows, 120 pixels, would still need the bar; only the second collapse, down to 60 pixels,
    // makes everything fit.
    body->Collapse(roots[1]);
    body->Collapse(roots[0]);
    EXPECT_FALSE(bar->IsValid());
    EXPECT_EQ(body->GetScrollOffsetY(), 0);
    EXPECT_EQ(body->GetRectPtr()->right, 240);
    EXPECT_EQ(Shown(), "R0 R1 R2");
    host.Wheel(100, 50, -120);
    EXPECT_EQ(body->GetScrollOffsetY(), 0);
}

TEST_F(TreeView, TheSelectionIsScrolledIntoViewByTheArrowKeys) {
    ASSERT_TRUE(Load());
    Sample();
    ExpandAll();
    host.Click(150, 10);
    // Taken after expanding, when the body already has its final rectangle. Scrolling moves the
    // items and not the body, so one copy serves both loops.
    const RECT view = *body->GetRectPtr();
    // Eleven presses lead from R0 in row 0 to R2.2 in row 11, and the loop below takes the same
    // way back.
    for (int i = 1; i < 12; ++i) {
        host.Key(VK_DOWN);
        const RECT r = *body->GetSelected()->GetRectPtr();
        EXPECT_TRUE(body->GetSelected()->IsVisibleEx(FALSE)) << i;
        EXPECT_GE(r.top, view.top) << i;
        EXPECT_LE(r.bottom, view.bottom) << i;
    }
    EXPECT_EQ(Name(body->GetSelected()), "R2.2");
    EXPECT_EQ(body->GetScrollOffsetY(), 140);
    host.Key(VK_DOWN);  // the last shown item stays selected
    EXPECT_EQ(Name(body->GetSelected()), "R2.2");
    for (int i = 1; i < 12; ++i) {
        host.Key(VK_UP);
        const RECT r = *body->GetSelected()->GetRectPtr();
        EXPECT_GE(r.top, view.top) << i;
        EXPECT_LE(r.bottom, view.bottom) << i;
    }
    EXPECT_EQ(Name(body->GetSelected()), "R0");
    EXPECT_EQ(body->GetScrollOffsetY(), 0);
    EXPECT_EQ(tree->GetVScroll()->m_nPos, 0);
}

TEST_F(TreeView, PaintsExpandIconsIndentedByLevel) {
    ASSERT_TRUE(Load());
    Sample();
    // R0.0 is reached through its parent's item list, because R0 is collapsed and its children are
    // not yet in the body's list.
    CTreeNode* grandchild = Add(body->GetRootItems()[0]->GetItems()[0], "R0.0.0");
    ASSERT_NE(grandchild, nullptr);
    EXPECT_EQ(grandchild->GetLevel(), 2);
    EXPECT_PRED2(Near, host.Pixel(5, 10), kGreen);  // collapsed
    body->Expand(roots[0]);
    EXPECT_PRED2(Near, host.Pixel(5, 10), kRed);
    EXPECT_PRED2(Near, host.Pixel(15, 30), kGreen);  // R0.0, one indent in, has a child
    // Must be checked before R0.0 opens: afterwards row 2 belongs to R0.0.0.
    EXPECT_PRED2(Near, host.Pixel(15, 50), kWhite);  // R0.1 has none: no expand icon
    body->Expand(body->GetRootItems()[0]->GetItems()[0]);
    EXPECT_PRED2(Near, host.Pixel(15, 30), kRed);
    EXPECT_EQ(Shown(), "R0 R0.0 R0.0.0 R0.1 R0.2 R1 R2");
    // An item given to a collapsed parent waits until it opens; a stranger parent is refused.
    EXPECT_NE(Add(roots[1], "R1.3"), nullptr);
    EXPECT_EQ(Shown(), "R0 R0.0 R0.0.0 R0.1 R0.2 R1 R2");
    // This node was never added to the body, so it cannot serve as a parent there.
    CTreeNode stranger;
    EXPECT_EQ(body->AddItem(&stranger, u"x", 20, "exp"), nullptr);
}

// Empties the body from the host's hook while the input that caused the notice is still being
// handled, so tree code that runs after a notice must not count on the item it started with. The
// cases reach the notice by selecting a row, collapsing, double clicking and pressing Return.
TEST_F(TreeView, ClearingFromInsideTheActivationNoticeIsSafe) {
    struct Case {
        Input kind;
        int x, row;
    } cases[] = {{Click, 150, 1}, {Click, 5, 0}, {DoubleClick, 150, 0}, {Key, VK_RETURN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.x);
        ASSERT_TRUE(Load());
        Sample();
        ExpandAll();
        // Puts the selection under R0, so that the click on R0's expand icon has to move it and
        // thereby send the notice.
        body->Select(body->GetRootItems()[0]->GetItems()[0], FALSE);
        // Needed for the Return case: the key has to reach the body.
        body->SetFocus();
        host.Recorder().hook = [&](BkNotifyEvent* e) {
            if (e->code == CBkTree::kActivated)
                body->Clear();
            return TRUE;
        };
        Send(host, c.kind, c.x, 20 * c.row + 10);
        host.Recorder().hook = nullptr;
        EXPECT_EQ(Shown(), "");
        EXPECT_EQ(body->GetSelected(), nullptr);
        EXPECT_FALSE(tree->GetVScroll()->IsValid());
        // Further input on the emptied tree would bring out a selection or scroll position left
        // over from the removed items.
        host.Key(VK_DOWN);
        host.Wheel(100, 50, -120);
        host.Pump();
        host.Close();
    }
}

// First a body without items, then a tree without a body, take the same kinds of input; neither
// may log a notice.
TEST_F(TreeView, WithoutItemsOrBodiesNothingMovesAndNothingIsReported) {
    ASSERT_TRUE(Load());
    host.Click(150, 10);
    host.DoubleClick(150, 10);
    host.Wheel(100, 50, -120);
    for (BYTE vk : {VK_DOWN, VK_UP, VK_RETURN, VK_LEFT, VK_RIGHT})
        host.Key(vk);
    EXPECT_TRUE(LogEntries("notify").empty());
    EXPECT_EQ(body->GetScrollOffsetY(), 0);
    host.Close();

    // A tree without a body still makes its two bars; both stay hidden.
    HostFixture::Load("<div><tree id=\"20\" pos=\"0,0,-0,100\" VScroll=\"none\"/></div>");
    tree = Find<CBkTree>(20);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetBody(), nullptr);
    ASSERT_NE(tree->GetVScroll(), nullptr);
    ASSERT_NE(tree->GetHScroll(), nullptr);
    EXPECT_FALSE(tree->GetVScroll()->IsVisibleEx(FALSE));
    EXPECT_FALSE(tree->GetHScroll()->IsVisibleEx(FALSE));
    // There is no body to take the focus here, so the tree itself gets it and the key goes there.
    tree->SetFocus();
    host.Key(VK_DOWN);
    host.Wheel(100, 50, -120);
    // Called directly, since a tree without a body has no items whose changes would lead to it.
    tree->ScrollLayout(TRUE);
    EXPECT_TRUE(LogEntries("notify").empty());
}

}  // namespace
