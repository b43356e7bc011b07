/*
 * Checks the element tree's base class through small stubs: handles, attributes, inherited state,
 * drag answers, painting, repaint requests and tool tips. The first tests drive a bare leaf or a
 * tree built without a window and read return codes, counters and pixels of an off-screen surface.
 * The ElementHost tests load a layout into a recording window and read the repaint requests and
 * tools it has collected. Styles, handles and the event log are shared by the whole process, so
 * tests compare handles relatively, clear the log before counting and put back an empty style
 * sheet.
 */
#include <gtest/gtest.h>

#include "UILibs/ui_base/bkres/bk_memory_dc.h"
#include "UILibs/ui_base/bkres/bk_skin_pool.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "UILibs/ui_base/tests/element_fixture.h"
#include "UILibs/ui_base/tests/skin_fixture.h"
#include "testing/recording_host.h"

namespace {

using namespace elementtest;
using skintest::Surface;

// A leaf element as the controls build them.
class Leaf : public CBkWnd {
public:
    LPCSTR GetClassName() const override { return "leaf"; }
    // Counts calls and draws nothing, so the counter tells whether Paint got as far as the
    // element's own content, while the colours found on a surface come from the background set in
    // the style.
    void DrawContent(HDC) override { ++drawn; }
    int drawn = 0;
};

// An effect that stores just its running flag and counts Render calls. It always reports a ready
// frame, so a paint of the element that holds it can be checked without a thread or a clock.
struct Effect : IBkEffectObject {
    void Init() override {}
    void Uninit() override {}
    void Start() override {}
    void Stop() override {}
    void Render(HWND, HDC*) override { ++renders; }
    BOOL IsFrameReady() override { return TRUE; }
    BOOL GetStateFlag() override { return FALSE; }
    BOOL IsRunning() override { return running; }
    void SetRunning(BOOL r) override { running = r; }
    void SetParams(BkEffectParams) override {}
    void DrawFrame(HDC*) override {}
    void StepFrame() override {}
    void Prepare() override {}
    void OnStop() override {}
    BOOL Reserved() override { return TRUE; }
    BOOL ShouldNotifyStop() override { return TRUE; }
    int renders = 0;
    BOOL running = FALSE;
};

// Expected handles are relative to the first one, because elements made earlier in the process
// have already used some up. If the first is 7, b gets 8 and its copy 9.
TEST(Registry, HandlesCountUpAreNeverReusedAndDieWithTheElement) {
    EXPECT_EQ(BkWndRegistry::Register(nullptr), 0u);
    auto* a = new Leaf;
    const DWORD first = a->GetHandle();
    EXPECT_EQ(BkWndRegistry::GetWindow(first), a);
    delete a;
    EXPECT_EQ(BkWndRegistry::GetWindow(first), nullptr);
    Leaf b;
    EXPECT_EQ(b.GetHandle(), first + 1);  // null used up no handle; the deleted one is not handed out again
    // A copied element registers under a handle of its own. If it shared b's, destroying either
    // one would unregister the other.
    Leaf copy(b);
    EXPECT_EQ(copy.GetHandle(), first + 2);
    // 0 is also what registering null returns, so it must not lead to an element.
    EXPECT_EQ(BkWndRegistry::GetWindow(0), nullptr);
}

TEST(Element, AttributesApplyInDocumentOrder) {
    BkStyle::LoadStyleXmlText("<style><class name=\"red\" crbg=\"FF0000\"/></style>");
    struct Case {
        const char* xml;
        COLORREF crbg;
    } cases[] = {{"<div crbg=\"00FF00\" class=\"red\"/>", RGB(255, 0, 0)},
                 {"<div class=\"red\" crbg=\"00FF00\"/>", RGB(0, 255, 0)},
                 {"<div class=\"unknown\" crbg=\"0000FF\"/>", RGB(0, 0, 255)}};
    // The later attribute wins: green and then class red ends red, the reverse order ends green. A
    // class that is not in the sheet does not stop the attributes after it, so the third case is
    // blue.
    for (const Case& c : cases) {
        auto root = Tree(c.xml, 10, 10);
        EXPECT_EQ(root->GetStyle().m_crBg, c.crbg) << c.xml;
    }
    Leaf leaf;
    // The answers differ by attribute: 0 for a class, 1 for an id, E_FAIL for a name the leaf does
    // not take. "12x" is read up to its first non-digit and gives 12.
    EXPECT_EQ(leaf.SetAttribute("class", "red", TRUE), 0);
    EXPECT_EQ(leaf.SetAttribute("id", "12x", TRUE), 1);
    EXPECT_EQ(leaf.GetCmdID(), 12);
    EXPECT_EQ(leaf.SetAttribute("ID", "3", TRUE), E_FAIL);  // names are case-sensitive
    EXPECT_EQ(leaf.SetAttribute("width", "3", TRUE), E_FAIL);
    EXPECT_EQ(leaf.GetCmdID(), 12);
    // This test has no fixture to reset the styles, so it replaces the sheet itself. Otherwise
    // class "red" would still be defined for later tests.
    BkStyle::LoadStyleXmlText("<style/>");
}

TEST(Element, VisibilityAndDisabledAreInheritedAtQueryTime) {
    auto root = Tree("<div><div id=\"2\"/></div>", 10, 10);
    CBkWnd* parent = root->FindChildByCmdID(2);
    Leaf leaf;
    leaf.SetCmdID(3);
    // The leaf is linked upwards by handle alone and is not added to the parent's children. That
    // is enough, because visibility, disabling and the id path are found by climbing from the
    // element to the root.
    leaf.SetParentHandle(parent->GetHandle());
    CBkWnd* child = &leaf;
    root->SetVisible(FALSE, FALSE);
    EXPECT_FALSE(child->IsVisible());
    // With FALSE the query looks at the element's own flag, which hiding the root has not touched.
    EXPECT_TRUE(child->IsVisibleEx(FALSE));
    root->SetVisible(TRUE, FALSE);
    EXPECT_TRUE(child->IsVisible());
    parent->SetDisabled(TRUE);
    EXPECT_TRUE(child->IsDisabled());
    EXPECT_FALSE(root->IsDisabled());
    // Disabling a hovered element clears its hover bit.
    child->OnMouseHover();
    // The hover bit is set although the child already counts as disabled through its parent. It
    // goes when the child itself is disabled.
    EXPECT_TRUE(child->GetState() & BkWndState_Hover);
    child->SetDisabled(TRUE);
    EXPECT_FALSE(child->GetState() & BkWndState_Hover);
    parent->SetDisabled(FALSE);
    // The child's own flag was set as well, so enabling the parent does not enable the child.
    EXPECT_TRUE(child->IsDisabled());
    std::u16string path;
    child->GetIdPath(&path);
    EXPECT_EQ(path, u"0,2,3");
    root->GetIdPath(&path);
    // The path is replaced, not appended to. The root has no id set and shows as 0.
    EXPECT_EQ(path, u"0");
}

TEST(Element, HoverParentNeverShowsHover) {
    Leaf leaf;
    leaf.SetAttribute("hover_parent", "1", TRUE);
    leaf.OnMouseHover();
    EXPECT_FALSE(leaf.GetState() & BkWndState_Hover);
    leaf.SetAttribute("hover_parent", "0", TRUE);
    leaf.OnMouseHover();
    EXPECT_TRUE(leaf.GetState() & BkWndState_Hover);
    leaf.OnMouseLeave();
    EXPECT_FALSE(leaf.GetState() & BkWndState_Hover);
}

TEST(Element, NullPointersChangeNothingAndNullTextIsEmpty) {
    Leaf leaf;
    RECT rc{1, 2, 3, 4};
    leaf.SetRect(&rc);
    leaf.SetRect(nullptr);
    leaf.GetRect(nullptr);
    leaf.GetPositionDesc(nullptr);
    EXPECT_TRUE(RectOf(&leaf) == rc);
    leaf.SetText(nullptr);
    DWORD effect = 0;
    // A missing effect pointer is refused before the drag setting matters: dragging is still off
    // here, and the answer is E_INVALIDARG, not S_FALSE.
    EXPECT_EQ(leaf.OnDragEnter(nullptr, 1, 2, nullptr), E_INVALIDARG);
    EXPECT_EQ(leaf.OnDragOver(1, 2, nullptr), E_INVALIDARG);
    EXPECT_EQ(leaf.OnDrop(nullptr, 1, 2, nullptr), E_INVALIDARG);
    EXPECT_EQ(leaf.OnDragEnter(nullptr, 1, 2, &effect), S_FALSE);  // drag not set
    leaf.SetDrag(TRUE);
    EXPECT_EQ(leaf.OnDragEnter(nullptr, 1, 2, &effect), S_OK);
    EXPECT_EQ(effect, DWORD{DROPEFFECT_MOVE});
    EXPECT_EQ(leaf.OnDragEnter(nullptr, 3, 2, &effect), S_FALSE);  // right edge excluded
}

// A drop target that hands out one drag record.
struct DropTarget : IBkDropTarget {
    HRESULT RegisterWindow(HWND) override { return S_OK; }
    HRESULT StartDrag(BkDragInfo*) override { return E_FAIL; }
    void ArmDrag(int, int) override {}
    void DisarmDrag() override { ++disarmed; }
    POINT GetDropPoint() override { return {0, 0}; }
    POINT GetStartPoint() override { return {0, 0}; }
    BkDragInfo* GetDragInfo() override { return &info; }
    BkDragInfo info;
    int disarmed = 0;
};

TEST(Element, DragOverAndDropNotifyWithTheDragRecord) {
    Leaf leaf;
    RECT rc{0, 0, 10, 10};
    leaf.SetRect(&rc);
    leaf.SetDrag(TRUE);
    DropTarget target;
    leaf.SetDropTarget(&target);
    vireola::testing::NotifyRecorder recorder;
    recorder.hook = [](BkNotifyEvent* e) {
        // data1 carries the address of the drag record. The caller's effect starts at 0, so the
        // copy value it holds after the first OnDragOver must have come back through this write.
        reinterpret_cast<BkDragInfo*>(e->data1)->dwEffect = DROPEFFECT_COPY;  // the receiver decides
        return TRUE;
    };
    leaf.SetNotify(&recorder);
    vireola::testing::EventLog().clear();
    DWORD effect = 0;
    struct Case {
        DWORD flag;
        const char* over;
        const char* drop;
    } cases[] = {{0, "notify 0x20000102", "notify 0x20000100"},
                 {1, "notify 0x20000103", "notify 0x20000101"}};
    // The record's flag selects the codes: 0 gives 0x20000102 for over and 0x20000100 for drop,
    // and 1 gives the next higher code of each.
    for (const Case& c : cases) {
        vireola::testing::EventLog().clear();
        target.info.dwFlag = c.flag;
        EXPECT_EQ(leaf.OnDragOver(4, 5, &effect), S_OK);
        EXPECT_EQ(effect, DWORD{DROPEFFECT_COPY});
        EXPECT_EQ(leaf.OnDrop(nullptr, 4, 5, &effect), S_OK);
        ASSERT_EQ(vireola::testing::EventLog().size(), 2u);
        // rfind with position 0 matches only at the start of the entry, so the fields after the
        // code are left open.
        EXPECT_EQ(vireola::testing::EventLog()[0].rfind(c.over, 0), 0u) << vireola::testing::EventLog()[0];
        EXPECT_EQ(vireola::testing::EventLog()[1].rfind(c.drop, 0), 0u) << vireola::testing::EventLog()[1];
    }
    EXPECT_EQ(leaf.OnDragOver(40, 5, &effect), E_INVALIDARG);  // outside
    EXPECT_EQ(leaf.OnDrop(nullptr, 40, 5, &effect), S_FALSE);
}

TEST(Element, EffectsReplaceTheElementsOwnDrawingAndAreNeverDeleted) {
    Leaf leaf;
    RECT rc{0, 0, 4, 4};
    leaf.SetRect(&rc);
    Effect effect;
    leaf.AddEffect(&effect);
    leaf.AddEffect(&effect);
    Surface s(8, 8);
    HDC dc = s.dc();
    EXPECT_EQ(leaf.Paint(&dc), 1);
    EXPECT_EQ(effect.renders, 1);  // listed once
    EXPECT_EQ(leaf.drawn, 0);
    EXPECT_TRUE(effect.running);  // none was running, so all were set running
    Effect other;
    leaf.RemoveEffect(&other);                        // not held: nothing
    // The effect is a local variable, so the TRUE must not lead to a delete.
    leaf.GetEffectRenderer()->Remove(&effect, TRUE);  // the pool owns it: taken out, not deleted
    EXPECT_FALSE(leaf.GetEffectRenderer()->HasEffects());
    EXPECT_EQ(leaf.Paint(&dc), 1);
    EXPECT_EQ(leaf.drawn, 1);
}

TEST(Element, PaintSkipsElementsOutsideTheClipRegion) {
    Leaf leaf;
    RECT rc{10, 10, 20, 20};
    leaf.SetRect(&rc);
    leaf.SetAttribute("crbg", "FF0000", TRUE);
    // At alpha 255 the background is not blended with the white surface, so pixels can be compared
    // exactly.
    leaf.GetStyle().m_nAlpha = 255;
    Surface s(40, 40);
    HDC dc = s.dc();
    IntersectClipRect(dc, 0, 0, 5, 5);
    EXPECT_EQ(leaf.Paint(&dc), 0);
    EXPECT_EQ(leaf.drawn, 0);
    // A skipped element stays dirty, so the change is not lost and the next paint that reaches it
    // still draws it.
    EXPECT_TRUE(leaf.IsDirty());
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(leaf.Paint(&dc), 1);
    EXPECT_FALSE(leaf.IsDirty());
    SelectClipRgn(dc, nullptr);  // painting leaves the element's clip on the DC
    EXPECT_EQ(s.At(10, 10), RGB(255, 0, 0));
    // Right and bottom are exclusive: the rectangle 10 to 20 colours pixel 19 but not 20.
    EXPECT_EQ(s.At(20, 20), RGB(255, 255, 255));
    // A rounded element leaves its corners alone.
    s.Fill(RGB(255, 255, 255));
    leaf.SetAttribute("round", "8", TRUE);
    EXPECT_EQ(leaf.Paint(&dc), 1);
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(s.At(10, 10), RGB(255, 255, 255));
    EXPECT_EQ(s.At(15, 15), RGB(255, 0, 0));
}

TEST(Element, OwnDcKeepsPixelsUntilTheElementChanges) {
    Leaf leaf;
    leaf.SetAttribute("ownDC", "1", TRUE);
    leaf.SetAttribute("crbg", "0000FF", TRUE);
    leaf.GetStyle().m_nAlpha = 255;
    BkPlaceElement(&leaf, 5, 5, 10, 10);
    Surface s(30, 30);
    HDC dc = s.dc();
    leaf.Paint(&dc);
    leaf.Paint(&dc);  // clean and not moved: the cached pixels are copied back
    EXPECT_EQ(leaf.drawn, 1);
    EXPECT_EQ(s.At(6, 6), RGB(0, 0, 255));
    leaf.SetDirty(TRUE);
    leaf.Paint(&dc);
    EXPECT_EQ(leaf.drawn, 2);
}

// Prepare answers TRUE when it makes a new bitmap. Rectangles a and b are both 10 x 10, so going
// from one to the other keeps the bitmap; the forcing last argument or the 4 x 4 size of c makes a
// new one.
TEST(MemoryDC, SameSizeMovesTheViewportWithoutANewBitmap) {
    Surface source(40, 40);
    source.Fill(RGB(0, 255, 0));
    BkMemoryDC surface;
    RECT a{5, 5, 15, 15}, b{20, 20, 30, 30}, c{0, 0, 4, 4};
    EXPECT_TRUE(BkMemoryDC::Prepare(&surface, &a, source.dc(), FALSE));
    const HBITMAP first = surface.hBitmap;
    EXPECT_FALSE(BkMemoryDC::Prepare(&surface, &a, nullptr, FALSE));
    EXPECT_FALSE(BkMemoryDC::Prepare(&surface, &b, source.dc(), FALSE));
    EXPECT_EQ(surface.hBitmap, first);
    // The viewport is shifted by b's corner, so window point (25, 25) is bitmap pixel (5, 5),
    // filled from the green source.
    EXPECT_EQ(GetPixel(surface.hDC, 25, 25), RGB(0, 255, 0));  // addressed in window coordinates
    EXPECT_TRUE(BkMemoryDC::Prepare(&surface, &b, nullptr, TRUE));
    EXPECT_TRUE(BkMemoryDC::Prepare(&surface, &c, nullptr, FALSE));
    BkMemoryDC::Release(&surface);
    EXPECT_EQ(surface.hDC, nullptr);
}

class ElementHost : public UiFixture {};

TEST_F(ElementHost, RepaintRequestsOnlyFromVisibleElements) {
    vireola::testing::RecordingHost host;
    ASSERT_TRUE(host.Create(10, 10, 100, 60));
    ASSERT_TRUE(host.LoadLayoutText("<div><div id=\"1\"><div id=\"2\" pos=\"5,5,15,15\"/></div></div>"));
    CBkWnd* inner = host.Find(2);
    // Loading the layout may have recorded requests of its own, so the list is emptied before each
    // step that is measured.
    host.Repaints().clear();
    inner->Invalidate();
    ASSERT_EQ(host.Repaints().size(), 1u);
    EXPECT_TRUE(host.Repaints()[0] == *inner->GetRectPtr());
    host.Find(1)->SetVisible(FALSE, FALSE);
    host.Repaints().clear();
    inner->Invalidate();
    EXPECT_TRUE(host.Repaints().empty());
    // Hiding an element while its parent stays visible has the parent repaint its area.
    host.Find(1)->SetVisible(TRUE, FALSE);
    host.Repaints().clear();
    inner->SetVisible(FALSE, FALSE);
    ASSERT_FALSE(host.Repaints().empty());
    // Only the first request is compared; others may follow it.
    EXPECT_TRUE(host.Repaints()[0] == *inner->GetRectPtr());
}

TEST_F(ElementHost, ToolTipsFollowTextVisibilityAndDestruction) {
    Leaf lone;
    lone.SetToolTipText(u"ignored");  // no tool-tip control: not even stored
    EXPECT_TRUE(lone.GetToolTipText().empty());

    vireola::testing::RecordingHost host;
    ASSERT_TRUE(host.Create(10, 10, 100, 60));
    ASSERT_TRUE(
        host.LoadLayoutText("<div><div id=\"1\" pos=\"5,5,15,15\" tooltip=\"hello\"/><div id=\"2\"/></div>"));
    // A tool is identified by its window and the element's address, so the key is built from the
    // element found by its id.
    const auto key = [&](int id) {
        return std::make_pair(host.Hwnd(), reinterpret_cast<UINT_PTR>(host.Find(id)));
    };
    ASSERT_EQ(host.Tools().count(key(1)), 1u);  // placed with a text: the tool exists
    EXPECT_EQ(host.Tools().at(key(1)).text, u"hello");
    EXPECT_TRUE(host.Tools().at(key(1)).rect == *host.Find(1)->GetRectPtr());
    host.Find(1)->SetToolTipText(u"changed");
    EXPECT_EQ(host.Tools().at(key(1)).text, u"changed");
    host.Find(1)->SetVisible(FALSE, TRUE);
    EXPECT_EQ(host.Tools().count(key(1)), 0u);
    // The text survives hiding: showing the element brings its tool back without setting the text
    // again.
    host.Find(1)->SetVisible(TRUE, TRUE);
    EXPECT_EQ(host.Tools().count(key(1)), 1u);
    host.Find(1)->SetToolTipText(u"");
    EXPECT_EQ(host.Tools().count(key(1)), 0u);
    host.Find(2)->SetToolTipText(u"new");
    EXPECT_EQ(host.Tools().count(key(2)), 1u);
    CBkWnd* two = host.Find(2);
    two->OnDestroy();
    EXPECT_EQ(host.Tools().count(key(2)), 0u);
}

// A text given to an element of a hidden page (a drop-down list filled before its page is shown) makes
// no tool there: the pointer over the page shown in its place must not show it. Its tool comes with
// the page.
TEST_F(ElementHost, AnElementUnderAHiddenParentGetsItsToolOnlyWhenShown) {
    vireola::testing::RecordingHost host;
    ASSERT_TRUE(host.Create(10, 10, 100, 60));
    ASSERT_TRUE(host.LoadLayoutText("<div><div id=\"1\"><div id=\"2\" pos=\"5,5,15,15\"/></div></div>"));
    const auto key = std::make_pair(host.Hwnd(), reinterpret_cast<UINT_PTR>(host.Find(2)));
    host.Find(1)->SetVisible(FALSE, FALSE);
    host.Find(2)->SetToolTipText(u"Two lines");
    EXPECT_EQ(host.Tools().count(key), 0u);
    host.Find(1)->SetVisible(TRUE, FALSE);
    ASSERT_EQ(host.Tools().count(key), 1u);
    EXPECT_EQ(host.Tools().at(key).text, u"Two lines");
    // Hiding the page also removes the tools of elements below it, though their own visible flags
    // stay set.
    host.Find(1)->SetVisible(FALSE, FALSE);
    EXPECT_EQ(host.Tools().count(key), 0u);
}

}  // namespace
