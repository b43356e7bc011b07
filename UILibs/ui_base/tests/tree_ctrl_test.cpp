#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "UILibs/ui_base/core/bk_factory.h"
#include "UILibs/ui_base/controls/bk_image.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "UILibs/ui_base/lists/bk_tree.h"
#include "UILibs/ui_base/lists/bk_tree_ctrl.h"
#include "UILibs/ui_base/tests/host_fixture.h"
#include "UILibs/ui_base/tests/tree_fixture.h"
#include "platform/base/utf.h"

namespace {

using namespace hosttest;
using namespace treetest;

// A tree over the whole 240 x 220 host. Rows are 20 high and one pixel apart (row r spans
// 21r .. 21r + 20); an item of level l has its 10 x 10 expand icon at x 16l, y 5 into the row, its
// 12 x 12 item icon right of it and its label after that.
std::string TreeLayout(
    const std::string& attributes = "expicon=\"exp\" expselicon=\"expsel\" treeicon=\"icon\"",
    const std::string& item = "<treenode pos=\"0,0,-0,20\" indent=\"16\"/>") {
    return "<div><treectrl id=\"10\" pos=\"0,0,-0,-0\" crtext=\"000000\" crtextsel=\"FF0000\" " + attributes +
           ">" + item + "</treectrl></div>";
}

class TreeCtrl : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        Resources(
            {Picture("exp.png", 10, 10, {kRed, kGreen}), Picture("expsel.png", 10, 10, {kBlue, kYellow}),
             Picture("icon.png", 12, 12, {kCyan, kMagenta})},
            "<skins><imglst name=\"exp\" src=\"exp.png\" subwidth=\"10\"/>"
            "<imglst name=\"expsel\" src=\"expsel.png\" subwidth=\"10\"/>"
            "<imglst name=\"icon\" src=\"icon.png\" subwidth=\"12\"/></skins>");
    }
    CBkTreeCtrl* Load(const std::string& layout = TreeLayout()) {
        HostFixture::Load(layout);
        tree = Find<CBkTreeCtrl>(10);
        return tree;
    }
    IBkTreeNode* Add(const char* text, IBkTreeNode* parent, IBkTreeNode* after = BKTREE_LAST) {
        IBkTreeNode* item = tree->InsertItem(vireola::Utf8ToUtf16(text).c_str(), 0, 0, parent, after);
        if (item)
            item->SetData(++data);
        return item;
    }
    // A { a1 { x }, a2 }, B; the log emptied.
    void Sample() {
        A = Add("A", BKTREE_ROOT);
        B = Add("B", BKTREE_ROOT);
        a1 = Add("a1", A);
        x = Add("x", a1);
        a2 = Add("a2", A);
        host.Pump();
        EventLog().clear();
    }
    static std::string Name(IBkTreeNode* item) {
        if (!item)
            return "null";
        if (item == BKTREE_ROOT)
            return "root";
        return vireola::Utf16ToUtf8(item->GetText());
    }
    // The items in list order, hidden ones marked with a leading '-'.
    std::string Order() {
        std::string out;
        for (IBkTreeNode* it = tree->GetFirstItem(); it; it = tree->GetNextItem(it)) {
            out += out.empty() ? "" : " ";
            out += (Element(it)->IsVisibleEx(FALSE) ? "" : "-") + Name(it);
        }
        return out;
    }
    static CBkTreeNode* Element(IBkTreeNode* item) { return dynamic_cast<CBkTreeNode*>(item); }
    static int Top(IBkTreeNode* item) { return Element(item)->GetRectPtr()->top; }

    CBkTreeCtrl* tree = nullptr;
    IBkTreeNode *A = nullptr, *B = nullptr, *a1 = nullptr, *a2 = nullptr, *x = nullptr;
    DWORD_PTR data = 0;
};

TEST(TreeFactory, TreeTagsMakeTheirElementsAndItemsOnlyComeFromTheTree) {
    struct Case {
        const char* tag;
        const char* made;
    } cases[] = {{"tree", "tree"},
                 {"treectrl", "treectrl"},
                 {"treenode", nullptr},
                 {"tree_body", nullptr},
                 {"Tree", nullptr}};
    for (const Case& c : cases) {
        std::unique_ptr<CBkWnd> made(BkCreateElementByTag(c.tag));
        EXPECT_EQ(made ? std::string(made->GetClassName()) : "", c.made ? c.made : "") << c.tag;
    }
}

TEST_F(TreeCtrl, InsertPlacesItemsByParentAndPlaceAndRowsStackOnePixelApart) {
    ASSERT_TRUE(Load());
    EXPECT_EQ(tree->GetFirstItem(), nullptr);
    const POINT origin{5, 5};
    EXPECT_EQ(tree->HitTest(&origin), nullptr);
    EXPECT_EQ(tree->GetRootItem(), BKTREE_ROOT);
    Sample();
    IBkTreeNode* a0 = Add("a0", A, BKTREE_FIRST);
    IBkTreeNode* z = Add("Z", BKTREE_ROOT, BKTREE_FIRST);
    IBkTreeNode* b = Add("b", nullptr, a2);  // after an item: its level, directly after it
    EXPECT_EQ(Order(), "Z A a0 a1 x a2 b B");

    // Places that name nothing of this tree make nothing.
    int foreign = 0;
    auto* stranger = reinterpret_cast<IBkTreeNode*>(&foreign);
    EXPECT_EQ(Add("n", stranger), nullptr);
    EXPECT_EQ(Add("n", BKTREE_ROOT, stranger), nullptr);
    EXPECT_EQ(Add("n", BKTREE_ROOT, nullptr), nullptr);
    EXPECT_EQ(Add("n", nullptr, BKTREE_FIRST), nullptr);
    EXPECT_EQ(Order(), "Z A a0 a1 x a2 b B");

    struct Nav {
        IBkTreeNode* item;
        std::string parent, child, sibling;
    } navs[] = {
        {z, "root", "null", "A"},           {A, "root", "a0", "B"},           {a0, "A", "null", "a1"},
        {x, "a1", "null", "null"},          {b, "A", "null", "null"},         {B, "root", "null", "null"},
        {stranger, "root", "null", "null"}, {nullptr, "null", "null", "null"}};
    for (const Nav& n : navs) {
        EXPECT_EQ(Name(tree->GetParentItem(n.item)), n.parent) << Name(n.item);
        EXPECT_EQ(Name(tree->GetChildItem(n.item)), n.child) << Name(n.item);
        EXPECT_EQ(Name(tree->GetNextSiblingItem(n.item)), n.sibling) << Name(n.item);
    }
    EXPECT_EQ(tree->GetNextItem(B), nullptr);
    EXPECT_EQ(tree->GetNextItem(stranger), nullptr);

    // Rows of 20 one pixel apart, the hit test spanning the tree's width.
    int row = 0;
    for (IBkTreeNode* it = tree->GetFirstItem(); it; it = tree->GetNextItem(it), ++row)
        EXPECT_EQ(Top(it), 21 * row) << Name(it);
    struct Hit {
        int x, y;
        std::string item;
    } hits[] = {{200, 21 * 3 + 5, "a1"}, {0, 21 * 7 + 19, "B"}, {100, 20, "null"}, {240, 5, "null"}};
    for (const Hit& h : hits) {
        const POINT pt{h.x, h.y};
        EXPECT_EQ(Name(tree->HitTest(&pt)), h.item) << h.x << "," << h.y;
    }
    EXPECT_EQ(tree->HitTest(nullptr), nullptr);

    // Deleting an item leaves its descendants after the item before it, with no relayout.
    tree->DeleteItem(a1);
    tree->DeleteItem(stranger);
    EXPECT_EQ(Order(), "Z A a0 x a2 b B");
    EXPECT_EQ(Name(tree->GetParentItem(x)), "a0");
    EXPECT_EQ(Top(x), 21 * 4);
    tree->DeleteAllItems();
    EXPECT_EQ(tree->GetFirstItem(), nullptr);
    host.Pump();
}

TEST_F(TreeCtrl, MouseAndKeysExpandCollapseAndSelectByTable) {
    ASSERT_TRUE(Load());
    Sample();
    struct Step {
        Input kind;
        int x;    // click point x, or the key
        int row;  // visible row of the click
        const char* selected;
        const char* order;
    } steps[] = {
        {Click, 150, 4, "B", "A a1 x a2 B"},
        {Key, VK_UP, 0, "a2", "A a1 x a2 B"},
        {Key, VK_UP, 0, "x", "A a1 x a2 B"},
        {Key, VK_LEFT, 0, "x", "A a1 x a2 B"},   // other keys do nothing
        {Click, 21, 1, "a1", "A a1 -x a2 B"},    // a1's expand icon
        {Key, VK_DOWN, 0, "x", "A a1 -x a2 B"},  // list order, hidden or not
        {Click, 60, 2, "a2", "A a1 -x a2 B"},    // beside the icon of a2: no children, only selects
        {Click, 5, 0, "A", "A -a1 -x -a2 B"},    // A's expand icon
        {Click, 5, 1, "B", "A -a1 -x -a2 B"},    // B has no expand icon: the press selects
        {Key, VK_DOWN, 0, "B", "A -a1 -x -a2 B"},
        {DoubleClick, 150, 0, "A", "A a1 -x a2 B"},  // x stays hidden under the collapsed a1
        {DoubleClick, 150, 1, "a1", "A a1 x a2 B"},
        {Key, VK_UP, 0, "A", "A a1 x a2 B"},
        {Key, VK_UP, 0, "A", "A a1 x a2 B"},
    };
    int i = 0;
    for (const Step& s : steps) {
        const int y = 21 * s.row + 10;
        Send(host, s.kind, s.x, y);
        EXPECT_EQ(Name(tree->GetSelectedItem()), s.selected) << "step " << i;
        EXPECT_EQ(Order(), s.order) << "step " << i;
        ++i;
    }
    // Hidden items take no room.
    tree->ToggleExpand(A);
    tree->LayoutItems();
    EXPECT_EQ(Top(B), 21);
    tree->ToggleExpand(nullptr);
}

TEST_F(TreeCtrl, SelectionNoticesComeInOrderOnceAndTheHotItemFollowsThePointer) {
    ASSERT_TRUE(Load());
    Sample();  // user data: A 1, B 2
    host.Click(150, 10);
    host.Click(150, 21 * 4 + 10);
    host.Click(150, 21 * 4 + 10);
    tree->SelectItem(B);
    tree->SelectItem(nullptr);
    EXPECT_EQ(LogEntries("notify 0x1000000"),
              (Log{"notify 0x10000001 #10 0,0 -1", "notify 0x10000002 #10 0,0 1",
                   "notify 0x10000001 #10 0,0 1", "notify 0x10000002 #10 0,0 2"}));
    // Only the selected label is bold and in the selection colour.
    CBkText* labelA = Element(A)->GetLabel();
    CBkText* labelB = Element(B)->GetLabel();
    EXPECT_EQ(labelB->GetStyle().m_crText, RGB(255, 0, 0));
    EXPECT_EQ(labelA->GetStyle().m_crText, RGB(0, 0, 0));
    EXPECT_EQ(Element(B)->GetState() & (BkWndState_PushDown | BkWndState_Hover), DWORD{BkWndState_PushDown});
    EXPECT_EQ(Element(A)->GetState() & BkWndState_PushDown, 0u);

    host.MoveTo(150, 21 + 10);
    EXPECT_EQ(tree->GetHotItem(), a1);
    host.MoveTo(150, 21 * 4 + 10);  // the selected item takes no hover
    EXPECT_EQ(tree->GetHotItem(), nullptr);
    host.MoveTo(150, 10);
    EXPECT_EQ(tree->GetHotItem(), A);
    host.Leave();
    EXPECT_EQ(tree->GetHotItem(), nullptr);
    // Item-to-tree notices never reach the application.
    EXPECT_TRUE(LogEntries("notify 0x2A").empty());
    EXPECT_TRUE(LogEntries("notify 0x10000004").empty());
    EXPECT_TRUE(LogEntries("notify 0x10000005").empty());
}

TEST_F(TreeCtrl, ItemsDeletedFromInsideTheNoticesTheyCausedAreSafe) {
    enum Victim { Pressed, Previous, All };
    struct Case {
        UINT code;
        Victim victim;
        bool expander;  // the press lands on a1's expand icon, else on a2's row
        const char* order;
        const char* selected;
    } cases[] = {
        {0x10000001, Pressed, false, "A a1 x B", "A"},
        {0x10000002, Pressed, false, "A a1 x B", "null"},
        {0x10000002, Pressed, true, "A x a2 B", "x"},  // the row under the press is x now
        {0x10000002, Previous, false, "a1 x a2 B", "a2"},
        {0x10000001, All, true, "", "null"},
        {0x10000002, All, false, "", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.code << " victim " << c.victim << " expander " << c.expander);
        ASSERT_TRUE(Load());
        Sample();
        tree->SelectItem(A);
        IBkTreeNode* pressed = c.expander ? a1 : a2;
        host.Recorder().hook = [&](BkNotifyEvent* e) {
            if (e->code != c.code)
                return TRUE;
            if (c.victim == All)
                tree->DeleteAllItems();
            else
                tree->DeleteItem(c.victim == Pressed ? pressed : A);
            return TRUE;
        };
        host.Click(c.expander ? 21 : 150, 21 * (c.expander ? 1 : 3) + 10);
        host.Recorder().hook = nullptr;
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(Name(tree->GetSelectedItem()), c.selected);
        // What is left still works.
        host.Key(VK_DOWN);
        host.DoubleClick(150, 10);
        host.Pump();
        host.Close();
    }
}

TEST_F(TreeCtrl, SkinsWithoutTemplateOrExpandIconMakeNoItemsAndStayQuiet) {
    const std::string skins = "expicon=\"exp\" expselicon=\"expsel\" treeicon=\"icon\"";
    struct Case {
        std::string layout;
        bool makes;
    } cases[] = {
        {TreeLayout(skins, ""), false},
        {TreeLayout("treeicon=\"icon\"", "<treenode height=\"20\"/>"), false},
        {TreeLayout("expicon=\"missing\"", "<treenode height=\"20\"/>"), false},
        {TreeLayout(skins, "<div height=\"20\"/>"), false},
        {TreeLayout("expicon=\"exp\"", "<treenode height=\"20\"/>"), true},  // no item icon or selected icon
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        ASSERT_TRUE(Load(c.layout));
        IBkTreeNode* top = Add("t", BKTREE_ROOT);
        IBkTreeNode* child = top ? Add("c", top) : nullptr;
        EXPECT_EQ(top != nullptr, c.makes);
        host.Click(150, 10);
        host.Click(5, 10);
        host.DoubleClick(150, 10);
        host.Key(VK_DOWN);
        host.Key(VK_UP);
        if (c.makes) {
            EXPECT_EQ(Name(tree->GetSelectedItem()), "t");
            EXPECT_EQ(Order(), "t c");
            EXPECT_NE(child, nullptr);
        } else {
            EXPECT_EQ(tree->GetFirstItem(), nullptr);
            EXPECT_TRUE(LogEntries("notify 0x1000000").empty());
        }
        host.Close();
    }
}

TEST_F(TreeCtrl, PaintsExpandIconsByExpandedAndSelectedStateAndItemIcons) {
    ASSERT_TRUE(Load());
    A = Add("A", BKTREE_ROOT);
    a1 = Add("a1", A);
    B = Add("B", BKTREE_ROOT);
    EXPECT_PRED2(Near, host.Pixel(5, 10), kRed);             // expanded
    EXPECT_PRED2(Near, host.Pixel(21, 31), kWhite);          // a1 has no children: no expand icon
    EXPECT_PRED2(Near, host.Pixel(16 + 10 + 6, 31), kCyan);  // a1's item icon, sub-image 0
    tree->SelectItem(A);
    EXPECT_PRED2(Near, host.Pixel(5, 10), kBlue);  // the selected look
    tree->ToggleExpand(A);
    tree->LayoutItems();
    EXPECT_PRED2(Near, host.Pixel(5, 10), kYellow);  // selected and collapsed
    EXPECT_EQ(Top(B), 21);
    tree->SelectItem(B);
    EXPECT_PRED2(Near, host.Pixel(5, 10), kGreen);  // collapsed
    // The item icon by index; -1 hides it and the label moves into its place.
    IBkTreeNode* b = B;
    b->SetText(u"");  // no text over the icon's place
    const int labelLeft = Element(b)->GetLabel()->GetRectPtr()->left;
    b->SetImage(1, 0);
    EXPECT_PRED2(Near, host.Pixel(16, 31), kMagenta);
    b->SetImage(-1, 0);
    EXPECT_PRED2(Near, host.Pixel(16, 31), kWhite);
    EXPECT_EQ(Element(b)->GetLabel()->GetRectPtr()->left, labelLeft - 12);
    b->SetImage(0, 0);
    EXPECT_PRED2(Near, host.Pixel(16, 31), kCyan);
    EXPECT_EQ(Element(b)->GetLabel()->GetRectPtr()->left, labelLeft);
    Element(b)->SetIndent(40);  // level 0: no move
    EXPECT_EQ(Element(b)->GetLabel()->GetRectPtr()->left, labelLeft);
}

TEST_F(TreeCtrl, DropsLinkToTheHotItemInsideTheTreeOnly) {
    ASSERT_TRUE(
        Load("<div><treectrl id=\"10\" pos=\"0,0,-0,100\" expicon=\"exp\">"
             "<treenode pos=\"0,0,-0,20\"/></treectrl></div>"));
    Sample();
    DWORD effect = 0;
    EXPECT_EQ(tree->OnDragEnter(nullptr, 10, 10, nullptr), E_INVALIDARG);
    EXPECT_EQ(tree->OnDragOver(10, 10, nullptr), E_INVALIDARG);
    EXPECT_EQ(tree->OnDrop(nullptr, 10, 10, nullptr), E_INVALIDARG);
    EXPECT_EQ(tree->OnDragEnter(nullptr, 10, 10, &effect), S_OK);
    EXPECT_EQ(effect, DWORD{DROPEFFECT_LINK});
    EXPECT_EQ(tree->OnDragEnter(nullptr, 10, 150, &effect), S_OK);
    EXPECT_EQ(effect, DWORD{DROPEFFECT_NONE});
    EXPECT_EQ(tree->OnDragOver(10, 10, &effect), S_OK);
    EXPECT_EQ(effect, DWORD{DROPEFFECT_LINK});

    // A drop on a row makes it hot and reports it; the receiver's answer decides the link.
    for (BOOL answer : {TRUE, FALSE}) {
        host.Recorder().hook = [&](BkNotifyEvent*) { return answer; };
        EventLog().clear();
        EXPECT_EQ(tree->OnDrop(nullptr, 50, 21 * 4 + 5, &effect), S_OK);
        EXPECT_EQ(effect, answer ? DWORD{DROPEFFECT_LINK} : DWORD{DROPEFFECT_NONE});
        EXPECT_EQ(LogEntries("notify 0x10000003"), Log{"notify 0x10000003 #10 50,89 2"});
    }
    host.Recorder().hook = nullptr;
    // Outside, the hot item is let go and nothing is reported.
    EXPECT_EQ(tree->GetHotItem(), B);
    EXPECT_EQ(tree->OnDragOver(10, 150, &effect), S_FALSE);
    EXPECT_EQ(tree->GetHotItem(), nullptr);
    host.MoveTo(50, 10);
    EventLog().clear();
    EXPECT_EQ(tree->OnDrop(nullptr, 10, 150, &effect), S_FALSE);
    EXPECT_EQ(tree->GetHotItem(), nullptr);
    EXPECT_TRUE(LogEntries("notify").empty());
    EXPECT_EQ(tree->OnDragLeave(), S_OK);
}

}  // namespace
