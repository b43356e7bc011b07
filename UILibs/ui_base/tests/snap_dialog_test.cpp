#include <gtest/gtest.h>

#include <memory>

#include "UILibs/ui_base/windows/bk_snap_dialog.h"
#include "UILibs/ui_base/tests/dialog_fixture.h"

namespace {

namespace test = vireola::ui::test;
using elementtest::operator==;
using elementtest::Str;

TEST(Snap, PressHitCodes) {
    const RECT client{0, 0, 100, 80};
    struct Case {
        int x, y;
        BOOL canResize;
        int code;
    } cases[] = {{50, 40, TRUE, 1},  {96, 40, TRUE, 16}, {4, 40, TRUE, 64},  {50, 76, TRUE, 32},
                 {50, 4, TRUE, 128}, {99, 79, TRUE, 48}, {99, 72, TRUE, 48}, {99, 71, TRUE, 16},
                 {92, 79, TRUE, 48}, {91, 79, TRUE, 32}, {8, 0, TRUE, 192},  {0, 8, TRUE, 192},
                 {0, 9, TRUE, 64},   {99, 79, FALSE, 1}, {95, 40, TRUE, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CSnapWindowBase::HitCode(client, POINT{c.x, c.y}, 4, 4, c.canResize), c.code)
            << c.x << "," << c.y;
}

TEST(Snap, OffsetsAgainstWindowsAndTheWorkArea) {
    const RECT r{0, 0, 100, 100};
    struct Case {
        RECT other;
        SIZE window;
    } cases[] = {
        {{105, 0, 200, 100}, {5, 0}},      // beside: flush outside, tops aligned
        {{105, 110, 200, 200}, {5, 10}},   // 10 apart vertically: still snaps horizontally
        {{105, 111, 200, 200}, {11, 11}},  // 11 apart: no horizontal offset
        {{-3, 50, 97, 150}, {-3, 50}},     // overlapping: the nearest edges
        {{0, 0, 100, 100}, {0, 0}},       {{300, 300, 400, 400}, {11, 11}},  // far away on both axes
    };
    for (const Case& c : cases) {
        const SIZE s = CSnapWindowBase::WindowOffsets(r, c.other, 10);
        EXPECT_EQ(s.cx, c.window.cx) << Str(c.other);
        EXPECT_EQ(s.cy, c.window.cy) << Str(c.other);
    }
    const RECT work{0, 0, 1920, 1040};
    struct WorkCase {
        RECT r;
        SIZE offsets;
    } works[] = {{{10, 300, 110, 400}, {-10, -300}},
                 {{11, 300, 111, 400}, {-11, -300}},
                 {{1815, 930, 1915, 1035}, {5, 5}},
                 {{-50, 2000, 50, 2100}, {11, -1060}}};  // far below: only the vertical axis counts
    for (const WorkCase& c : works) {
        const SIZE s = CSnapWindowBase::WorkAreaOffsets(c.r, work, 10);
        EXPECT_EQ(s.cx, c.offsets.cx) << Str(c.r);
        EXPECT_EQ(s.cy, c.offsets.cy) << Str(c.r);
    }
}

TEST(Snap, AdjacencyAndEdgeSnapping) {
    const RECT a{100, 100, 200, 200};
    struct Case {
        RECT b;
        BOOL adjacent;
    } cases[] = {{{200, 120, 300, 180}, TRUE}, {{200, 200, 300, 300}, TRUE}, {{201, 120, 300, 180}, FALSE},
                 {{120, 200, 180, 300}, TRUE}, {{120, 50, 180, 100}, TRUE},  {{220, 200, 300, 300}, FALSE},
                 {{0, 100, 100, 150}, TRUE}};
    for (const Case& c : cases)
        EXPECT_EQ(CSnapWindowBase::IsAdjacent(a, c.b), c.adjacent) << Str(c.b);

    const std::vector<RECT> candidates{{0, 0, 1920, 1040}, {500, 100, 700, 300}, {705, 0, 800, 50}};
    struct Edge {
        int pos;
        BOOL vertical;
        int offset;
    } edges[] = {{495, TRUE, 5}, {703, TRUE, 2},  {702, TRUE, -2}, {715, TRUE, -10},
                 {716, TRUE, 0}, {1912, TRUE, 8}, {1909, TRUE, 0}, {55, FALSE, -5},
                 {8, FALSE, -8}, {297, FALSE, 3}, {1040, FALSE, 0}};
    for (const Edge& e : edges)
        EXPECT_EQ(CSnapWindowBase::SnapEdgeOffset(e.pos, e.vertical, candidates, 10), e.offset) << e.pos;
}

// Snapping dialogs dragged by their background with injected mouse input.
class SnapDialogs : public dialogtest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // The registry is the process's: entries earlier tests left behind go first.
        for (HWND left : std::vector<HWND>(CSnapWindowBase::Registry()))
            RegisterSnapWindow(left, FALSE);
        ASSERT_TRUE(CSnapWindowBase::Registry().empty());
        SetUpPackage(
            {{"snap.xml", "<div width=\"200\" height=\"100\" background=\"1\" crbg=\"FFFFFF\"/>"},
             {"sized.xml",
              "<div width=\"200\" height=\"100\" background=\"1\" resizable=\"1\" min_width=\"500\"/>"}});
    }
    void TearDown() override {
        windows.clear();
        WindowFixture::TearDown();
    }
    CBkSnapDialog& Make(const char16_t* layout, int x, int y) {
        windows.push_back(std::make_unique<CBkSnapDialog>());
        CBkSnapDialog& d = *windows.back();
        EXPECT_TRUE(d.Create(layout, nullptr));
        SetWindowPos(d.m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        d.ShowWindow(TRUE);
        Pump();
        return d;
    }
    // Presses at the client point, moves the pointer by each offset in turn, then releases.
    static void Drag(HWND hwnd, POINT at, std::initializer_list<POINT> moves) {
        ClientToScreen(hwnd, &at);
        test::AdvanceClock(1000);
        test::MouseMove(at.x, at.y);
        test::MouseButton(test::Button::Left, true);
        Pump();
        for (POINT m : moves) {
            test::MouseMove(at.x + m.x, at.y + m.y);
            Pump();
        }
        test::MouseButton(test::Button::Left, false);
        Pump();
    }
    static RECT Rect(const CBkSnapDialog& d) {
        RECT rc;
        GetWindowRect(d.m_hWnd, &rc);
        return rc;
    }
    std::vector<std::unique_ptr<CBkSnapDialog>> windows;
};

TEST_F(SnapDialogs, RegistryReusesTheEntriesOfDestroyedWindows) {
    CBkSnapDialog& a = Make(u"snap.xml", 100, 100);
    CBkSnapDialog& b = Make(u"snap.xml", 400, 100);
    CBkSnapDialog& c = Make(u"snap.xml", 700, 100);
    EXPECT_EQ(CSnapWindowBase::Registry(), (std::vector<HWND>{a.m_hWnd, b.m_hWnd, c.m_hWnd}));
    HWND gone = b.m_hWnd;
    RegisterSnapWindow(gone, FALSE);
    RegisterSnapWindow(gone, TRUE);  // registering again keeps one entry
    b.Destroy();
    EXPECT_EQ(CSnapWindowBase::Registry(), (std::vector<HWND>{a.m_hWnd, c.m_hWnd}));
    // A destroyed window whose entry stayed behind gives its place to the next registration.
    RegisterSnapWindow(gone, TRUE);
    CBkSnapDialog& d = Make(u"snap.xml", 100, 400);
    EXPECT_EQ(CSnapWindowBase::Registry(), (std::vector<HWND>{a.m_hWnd, c.m_hWnd, d.m_hWnd}));
    RegisterSnapWindow(a.m_hWnd, FALSE);
    EXPECT_EQ(CSnapWindowBase::Registry(), (std::vector<HWND>{c.m_hWnd, d.m_hWnd}));
}

TEST_F(SnapDialogs, DraggingSnapsToTheWorkAreaWithinTenPixels) {
    CBkSnapDialog& main = Make(u"snap.xml", 100, 300);
    Drag(main.m_hWnd, {50, 50}, {{-30, 0}, {-90, 0}});  // left at 10: flush with the work area
    EXPECT_EQ(Rect(main).left, 0);
    Drag(main.m_hWnd, {50, 50}, {{11, 0}});  // 11 away: no snap
    EXPECT_EQ(Rect(main).left, 11);
    Drag(main.m_hWnd, {50, 50}, {{-5, 0}, {-4, 0}, {20, 0}});  // the cursor, not the snapped place, leads
    EXPECT_EQ(Rect(main).left, 31);
    EXPECT_EQ(Rect(main).top, 300);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(SnapDialogs, TheMainWindowDragsTheWindowsDockedToIt) {
    CBkSnapDialog& main = Make(u"snap.xml", 300, 300);
    CBkSnapDialog& right = Make(u"snap.xml", 500, 320);    // flush with main's right edge
    CBkSnapDialog& chained = Make(u"snap.xml", 700, 340);  // flush with right's right edge
    CBkSnapDialog& apart = Make(u"snap.xml", 300, 700);
    Drag(main.m_hWnd, {50, 50}, {{30, 50}});
    EXPECT_TRUE(Rect(main) == (RECT{330, 350, 530, 450})) << Str(Rect(main));
    EXPECT_TRUE(Rect(right) == (RECT{530, 370, 730, 470})) << Str(Rect(right));
    EXPECT_TRUE(Rect(chained) == (RECT{730, 390, 930, 490})) << Str(Rect(chained));
    EXPECT_TRUE(Rect(apart) == (RECT{300, 700, 500, 800})) << Str(Rect(apart));
    // A hidden window in between still moves (it touches the main window) but breaks the chain.
    right.HideWindow();
    Drag(main.m_hWnd, {50, 50}, {{0, -50}});
    EXPECT_EQ(Rect(right).top, 320);
    EXPECT_EQ(Rect(chained).top, 390);
    EXPECT_TRUE(CSnapWindowBase::Docked().empty());
}

TEST_F(SnapDialogs, OtherWindowsSnapToTheirNeighboursAndResizeBySnappingEdges) {
    CBkSnapDialog& main = Make(u"snap.xml", 300, 300);
    CBkSnapDialog& other = Make(u"sized.xml", 600, 300);
    Drag(other.m_hWnd, {50, 50}, {{-92, 6}});  // 8 from main's right edge, 6 below its top
    EXPECT_TRUE(Rect(other) == (RECT{500, 300, 700, 400})) << Str(Rect(other));
    EXPECT_TRUE(Rect(main) == (RECT{300, 300, 500, 400}));
    // Its right edge follows the cursor; the minimum size comes from the window, not from the layout.
    Drag(other.m_hWnd, {196, 50}, {{50, 0}, {1216, 0}});
    EXPECT_EQ(Rect(other).right, 1920);  // 4 short of the work area's edge
    Drag(other.m_hWnd, {50, 96}, {{0, -150}});
    EXPECT_EQ(Rect(other).bottom, Rect(other).top + 16);
}

}  // namespace
