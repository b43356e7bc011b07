#include <gtest/gtest.h>

#include "UILibs/ui_base/core/bk_factory.h"
#include "UILibs/ui_base/bkres/bk_skin_pool.h"
#include "UILibs/ui_base/tests/element_fixture.h"
#include "UILibs/ui_base/tests/skin_fixture.h"

namespace {

using namespace elementtest;

// A flow body as the icon and report views build it.
class FlowBody : public CBkDivZ {
public:
    LPCSTR GetClassName() const override { return "flow"; }
};

TEST(Layout, DivPlacesChildrenByDescriptorInsideItsMargins) {
    BkStyle::LoadStyleXmlText("<style><class name=\"m\" x-margin=\"5\" y-margin=\"3\"/></style>");
    auto root = Tree(
        "<div class=\"m\">"
        "<div id=\"1\" pos=\"0,0,-0,-0\"/>"
        "<div id=\"2\" width=\"20\" height=\"10\"/>"
        "<div id=\"3\" width=\"full\" height=\"10\"/>"
        "<div id=\"4\" pos=\"10,-20,|30,-5\"/>"
        "<div id=\"5\" pos=\"|-7,|5,|7,|15\"/>"
        "<div id=\"6\" pos=\"4,6\"/>"
        "</div>",
        200, 100);
    // The area is (5, 3, 195, 97): 190 x 94.
    struct Case {
        int id;
        RECT expected;
    } cases[] = {
        {1, {5, 3, 195, 97}},
        {2, {25, 13, 45, 23}},    // a size alone: x = area left + width, y = area top + height
        {3, {195, 13, 385, 23}},  // "full" keeps the whole width and puts x at the area's right edge
        {4, {15, 77, 130, 92}},   // 10 | 94-20 | 190/2+30 | 94-5, relative to the area
        {5, {93, 55, 107, 65}},   // centred items: 95-7, 47+5 .. 95+7, 47+15
        {6, {9, 9, 199, 103}},    // two items: the size of the whole area (a plain element)
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(RectOf(root->FindChildByCmdID(c.id))), Str(c.expected)) << c.id;
    BkStyle::LoadStyleXmlText("<style/>");
}

TEST(Layout, PosGrammarAndDesiredSize) {
    struct Case {
        const char* pos;
        int count;
        RECT box;  // in a 200 x 100 area at the origin
    } cases[] = {
        {"10,-20,|30,-5", 4, {10, 80, 130, 95}},
        {"|  -  7 , 0 , | 7 , 10",
         4,
         {93, 0, 107, 10}},                // blanks removed: a centred item 7 left of the centre
        {"1,2,3,4,5,6", 4, {1, 2, 3, 4}},  // five or more items keep the first four
        {"-10,-10,-0,-0", 4, {190, 90, 200, 100}},
    };
    for (const Case& c : cases) {
        CBkDiv root, child;
        child.SetAttribute("pos", c.pos, TRUE);
        BkPositionDesc desc;
        child.GetPositionDesc(&desc);
        EXPECT_EQ(desc.nCount, c.count) << c.pos;
        SIZE size{200, 100};
        child.GetDesiredSize(&size);
        EXPECT_EQ(size.cx, c.box.right - c.box.left) << c.pos;
        EXPECT_EQ(size.cy, c.box.bottom - c.box.top) << c.pos;
    }
    // An empty value changes nothing; a width beside a four-item "pos" leaves one item: the left one
    // becomes the width, the top one (from "pos") is taken as the height.
    auto root = Tree(
        "<div><div id=\"1\" pos=\"1,2,3,4\" width=\"50\"/><div id=\"2\" pos=\"\" width=\"0\"/>"
        "<div id=\"3\" width=\"x7\"/></div>",
        200, 100);
    BkPositionDesc desc;
    root->FindChildByCmdID(1)->GetPositionDesc(&desc);
    EXPECT_EQ(desc.nCount, 1);
    EXPECT_EQ(Str(RectOf(root->FindChildByCmdID(1))), Str({50, 2, 100, 4}));
    for (int id : {2, 3}) {
        root->FindChildByCmdID(id)->GetPositionDesc(&desc);
        EXPECT_EQ(desc.nCount, 0) << id;
    }
}

TEST(Layout, RunTimeDescriptorChangesReplaceOnlyThatChild) {
    auto root =
        Tree("<div><div id=\"1\" pos=\"0,0,10,10\"/><div id=\"2\" pos=\"0,0,10,10\"/></div>", 100, 100);
    CBkWnd* one = root->FindChildByCmdID(1);
    one->SetAttribute("pos", "-20,-20,-0,-0", FALSE);
    EXPECT_EQ(Str(RectOf(one)), Str({80, 80, 100, 100}));
    EXPECT_EQ(Str(RectOf(root->FindChildByCmdID(2))), Str({0, 0, 10, 10}));
    // Without a container parent the four values become the rectangle.
    CBkDiv lone;
    BkPositionDesc desc{4, {{0, 0, 1}, {0, 0, 2}, {0, 0, 30}, {0, 0, 40}}};
    lone.SetPositionDesc(&desc, FALSE);
    EXPECT_EQ(Str(RectOf(&lone)), Str({1, 2, 30, 40}));
    lone.SetPositionDesc(nullptr, TRUE);  // nothing
    EXPECT_EQ(Str(RectOf(&lone)), Str({1, 2, 30, 40}));
}

TEST(Layout, HorizontalStackWithScrollOffsetAndRightAlignment) {
    const char* rows =
        "<div width=\"20\" height=\"10\"/><div width=\"30\" height=\"10\"/><div width=\"40\" height=\"10\"/>";
    auto root =
        Tree(std::string("<div><divH id=\"1\" pos=\"100,0,300,10\">") + rows +
                 "</divH><divH id=\"2\" right_align=\"1\" pos=\"100,20,300,30\">" + rows + "</divH></div>",
             400, 100);
    auto* left = dynamic_cast<CBkDivH*>(root->FindChildByCmdID(1));
    left->SetScrollOffsetX(10);
    EXPECT_EQ(RectOf(left->GetChildAt(0)).left, 90);
    EXPECT_EQ(RectOf(left->GetChildAt(1)).left, 110);
    EXPECT_EQ(RectOf(left->GetChildAt(2)).left, 140);
    EXPECT_EQ(left->GetContentWidth(), 90);
    auto* right = dynamic_cast<CBkDivH*>(root->FindChildByCmdID(2));
    EXPECT_EQ(Str(RectOf(right->GetChildAt(0))), Str({280, 20, 300, 30}));
    EXPECT_EQ(Str(RectOf(right->GetChildAt(1))), Str({250, 20, 280, 30}));
    EXPECT_EQ(Str(RectOf(right->GetChildAt(2))), Str({210, 20, 250, 30}));
    // A hidden child is skipped and keeps its rectangle.
    left->GetChildAt(1)->SetVisible(FALSE, FALSE);
    left->RepositionChildren();
    EXPECT_EQ(RectOf(left->GetChildAt(2)).left, 110);
}

TEST(Layout, VerticalStackShowsOnlyRowsInView) {
    std::string xml = "<div><divV id=\"99\" pos=\"0,0,100,50\">";
    for (int i = 1; i <= 10; ++i)
        xml += "<div id=\"" + std::to_string(i) + "\" height=\"20\"/>";
    auto root = Tree(xml + "</divV></div>", 200, 200);
    auto* body = dynamic_cast<CBkDivV*>(root->FindChildByCmdID(99));
    ASSERT_NE(body, nullptr);
    body->SetScrollOffsetY(30);
    EXPECT_FALSE(body->GetChildAt(0)->IsVisible());
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(body->GetChildAt(i)->IsVisible()) << i;
    for (int i = 4; i < 10; ++i)
        EXPECT_FALSE(body->GetChildAt(i)->IsVisible()) << i;
    EXPECT_EQ(RectOf(body->GetChildAt(1)).top, -10);  // row 2 starts 10 above the top
    EXPECT_EQ(body->GetContentHeight(), 200);
    // A row the application hid is shown again by the next layout when it lies in view.
    body->GetChildAt(2)->SetVisible(FALSE, FALSE);
    body->RepositionChildren();
    EXPECT_TRUE(body->GetChildAt(2)->IsVisible());
}

TEST(Layout, FlowWrapsRowsAtTheContainerWidth) {
    struct Case {
        int offsetH;
        int tops[4];
        int lefts[4];
    } cases[] = {{0, {0, 0, 20, 20}, {0, 40, 0, 40}}, {30, {0, 20, 20, 40}, {30, 0, 40, 0}}};
    for (const Case& c : cases) {
        FlowBody flow;
        flow.SetAttribute("items_offset_h", std::to_string(c.offsetH), TRUE);
        TiXmlDocument doc;
        doc.Parse(
            "<x><div width=\"40\" height=\"20\"/><div width=\"40\" height=\"20\"/>"
            "<div width=\"40\" height=\"20\"/><div width=\"40\" height=\"20\"/></x>");
        flow.CreateChildren(doc.RootElement()->FirstChildElement());
        BkPlaceElement(&flow, 0, 0, 100, 200);
        for (int i = 0; i < 4; ++i) {
            const RECT r = RectOf(flow.GetChildAt(i));
            EXPECT_EQ(r.top, c.tops[i]) << c.offsetH << " item " << i;
            EXPECT_EQ(r.left, c.lefts[i]) << c.offsetH << " item " << i;
        }
        EXPECT_EQ(flow.GetContentHeight(), 40) << c.offsetH;
    }
}

TEST(Layout, IncludedFilesLoadMissOrFailAndNeverRecurse) {
    skintest::CachePackage({{"part.xml", "<div id=\"7\" pos=\"1,1,5,5\"/><div id=\"8\"/>"},
                            {"bad.xml", "<div><unclosed></div>"},
                            {"self.xml", "<file id=\"20\" src=\"self.xml\"/>"},
                            {"ping.xml", "<file id=\"30\" src=\"pong.xml\"/>"},
                            {"pong.xml", "<file id=\"31\" src=\"ping.xml\"/>"}});
    struct Case {
        const char* src;
        BOOL loaded;
        int children;
    } cases[] = {{"part.xml", 1, 2}, {"none.xml", 1, 0}, {"bad.xml", 0, 0}, {"", 0, 0}};
    for (const Case& c : cases) {
        TiXmlDocument doc;
        doc.Parse((std::string("<file src=\"") + c.src + "\"><div/></file>").c_str());
        std::unique_ptr<CBkWnd> file(BkCreateElementByTag("file"));
        EXPECT_EQ(file->Load(doc.RootElement()), c.loaded) << c.src;
        EXPECT_EQ(static_cast<CBkPanel*>(file.get())->GetChildCount(), c.children) << c.src;
    }
    for (const char* src : {"self.xml", "ping.xml"}) {
        auto root = Tree(std::string("<div><file id=\"1\" src=\"") + src + "\"/></div>", 100, 100);
        int depth = 0;
        for (CBkWnd* w = root->FindChildByCmdID(1); w; w = w->GetChildAt(0))
            ++depth;
        EXPECT_LE(depth, 3) << src;  // the repeated file is refused like a missing one
    }
}

TEST(Factory, KnowsTheCoreTagsExactlyAndNothingElse) {
    for (const char* tag : {"div", "divH", "divV", "file"}) {
        std::unique_ptr<CBkWnd> w(BkCreateElementByTag(tag));
        ASSERT_NE(w, nullptr) << tag;
        EXPECT_STREQ(w->GetClassName(), tag);
    }
    // Child-only tags, letter case, blanks, and controls that are not part of the program.
    for (const char* tag : {"pan", "radio", "list_row", "treenode", "", "Div", "div ", "DIV", "Tree", "List",
                            "icon_item", "bogus"})
        EXPECT_EQ(BkCreateElementByTag(tag), nullptr) << tag;
    EXPECT_EQ(BkCreateElementByTag(nullptr), nullptr);
}

TEST(Factory, UnknownTagsAreSkippedBetweenKnownOnes) {
    struct Hook : CBkDiv {
        int nodes = 0, nulls = 0;
        void OnChildLoaded(TiXmlElement*, CBkWnd* child) override {
            ++nodes;
            if (!child)
                ++nulls;
        }
    } panel;
    TiXmlDocument doc;
    doc.Parse("<x><div/><!-- c --><bogus><div/></bogus>text<divH/></x>");
    panel.CreateChildren(doc.RootElement()->FirstChildElement());
    EXPECT_EQ(panel.GetChildCount(), 2);
    EXPECT_EQ(panel.nodes, 3);
    EXPECT_EQ(panel.nulls, 1);
}

// Layouts from a hostile skin: each loads what it can and returns without crashing or hanging.
TEST(Layout, HostileLayoutsLoadWhatTheyCan) {
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<div>";
    for (int i = 0; i < 10000; ++i)
        deep += "</div>";
    std::string wide = "<div>";
    for (int i = 0; i < 5000; ++i)
        wide += "<divH width=\"1000000\"/>";
    wide += "</div>";
    skintest::CachePackage({{"loop.xml", "<div><file src=\"loop.xml\"/><file src=\"loop.xml\"/></div>"}});
    struct Case {
        std::string xml;
        bool parses;
    } cases[] = {
        {"<div><bogus/><Div/><div pos=\"99999999999,-99999999999,|4294967296,-1e9\"/></div>", true},
        {"<div><div pos=\"2147483647,2147483647,-2147483648,-2147483648\" round=\"2147483647\"/></div>",
         true},
        {"<div class=\"no-such-style\" crbg=\"zz\" font=\"FFFFFFFFFFFF\" taborder=\"-5\"/>", true},
        {"<div><divV width=\"2147483647\" height=\"2147483647\"><div "
         "height=\"2147483647\"/><div/></divV></div>",
         true},
        {"<div need-scale=\"1\" scale-x=\"nan\" scale-y=\"1e30\"/>", true},
        {"<div><file src=\"loop.xml\"/></div>", true},
        {"<div tooltip=\"\xFF\xFE\xC3\x28 bad utf-8\"><div id=\"7\xC3\x28\"/></div>", true},
        {"<div><div id=\"\xC3\"/></div>", false},  // the lead byte swallows the closing quote
        {wide, true},
        {deep, true},
    };
    for (const Case& c : cases) {
        TiXmlDocument doc;
        const bool parsed = BkParseLayoutXml(c.xml, doc);
        EXPECT_EQ(parsed, c.parses) << c.xml.substr(0, 80);
        if (!parsed)
            continue;
        CBkDiv root;
        root.Load(doc.RootElement());
        BkPlaceElement(&root, 0, 0, 640, 480);
        skintest::Surface surface(64, 48);
        HDC dc = surface.dc();
        root.Paint(&dc);
        SIZE s{640, 480};
        root.GetDesiredSize(&s);
    }
    // The deep tree is built down to the nesting limit.
    TiXmlDocument doc;
    ASSERT_TRUE(BkParseLayoutXml(deep, doc));
    CBkDiv root;
    root.Load(doc.RootElement());
    int depth = 0;
    for (CBkWnd* w = &root; w->GetChildAt(0); w = w->GetChildAt(0))
        ++depth;
    EXPECT_EQ(depth, CBkPanel::kMaxDepth);
    // Deeper text is refused before the parser (which recurses per level) sees it.
    EXPECT_FALSE(BkParseLayoutXml("<div>" + deep + "</div>", doc));
}

}  // namespace
