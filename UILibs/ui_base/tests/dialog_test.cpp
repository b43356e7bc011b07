/*
 * Creates skinned dialogs and checks their modal runs, painting, frame hit testing, sizing and
 * layer window through return values, window state and screen pixels. The fixture caches four
 * layouts before a test starts, and the test then creates what it needs on one shared dialog
 * object. Injected input waits in the queue until Pump or DoModal runs it, and pixels are read
 * after a Pump. The layer test also puts a message loop into the dialog context before creation
 * and takes it out at the end, because that loop is a local variable.
 */
#include <gtest/gtest.h>

#include "UILibs/ui_base/windows/bk_dialog.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "UILibs/ui_base/tests/dialog_fixture.h"

namespace {

namespace test = vireola::ui::test;

// A translucent dialog whose native controls live on a layer window keyed on magenta.
const char kLayered[] =
    "<div width=\"200\" height=\"100\" class=\"o\" crbg=\"00FF00\" alpha=\"255\" layer-trans=\"1\" "
    "layer-trans-color=\"FF00FF\"><check id=\"1\" pos=\"10,60,100,80\"/></div>";

// The dialog is a member so that TearDown can destroy its window even when a failed assertion
// leaves a test early.
class Dialog : public dialogtest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // The package has to be cached before a test names a layout in Create. The mismatched tags
        // of "bad.xml" are there for the creation failure test.
        SetUpPackage({{"dlg.xml", dialogtest::kEveryControl},
                      {"bad.xml", "<div><unclosed></div>"},
                      {"small.xml", "<div width=\"50\" height=\"40\" alpha=\"255\"><check id=\"1\"/></div>"},
                      {"layer.xml", kLayered}});
    }
    void TearDown() override {
        // The window goes while its skins and styles are still cached; the base class then pumps
        // what is left in the queue and clears them.
        dialog.Destroy();
        WindowFixture::TearDown();
    }
    void ClickAt(int x, int y) { WindowFixture::ClickAt(dialog.m_hWnd, x, y); }
    CBkDialog dialog;
};

TEST_F(Dialog, RunsModallyUntilTheControlsEndIt) {
    ASSERT_TRUE(dialog.CreateAndShow(u"dlg.xml", nullptr));
    // Ender looks the controls up by id in its constructor, so the dialog must have been created
    // by now.
    dialogtest::Ender ender(&dialog);
    ScriptEveryControl(dialog.m_hWnd);
    // One click and two Spaces leave the check box on (1 * 10), radio B counts as 1 and the edit
    // holds "ok" (100), which makes 111.
    EXPECT_EQ(dialog.DoModal(), 111);
    EXPECT_FALSE(dialog.IsModalRunning());
    // Radio B is clicked twice, but the second click finds it already chosen and brings no
    // notification.
    EXPECT_EQ(ender.radioClicks, 1);
    // The painted window: the image's picture 1 (green), the image button's normal face (red).
    Pump();
    EXPECT_EQ(test::ClientPixel(dialog.m_hWnd, 11, 91), 0xFF00FF00u);
    EXPECT_EQ(test::ClientPixel(dialog.m_hWnd, 11, 151), 0xFFFF0000u);  // a 4 x 4 face, not stretched
    // Inside the image button's 40 x 40 rectangle but beyond its 4 x 4 face, so the dialog's
    // background shows.
    EXPECT_EQ(test::ClientPixel(dialog.m_hWnd, 30, 170), 0xFFFFFFFFu);
    EXPECT_EQ(test::ClientPixel(dialog.m_hWnd, 5, 195), 0xFFFFFFFFu);
    // Enter goes to the default accept element, which ends a second run.
    EXPECT_TRUE(PostMessageW(dialog.m_hWnd, WM_KEYDOWN, VK_RETURN, 1));
    // The key is already queued when this run starts. The controls keep their state from the first
    // run, so the sum is 111 again.
    EXPECT_EQ(dialog.DoModal(), 111);
}

// An element that counts its drawings.
class CountingLeaf : public CBkWnd {
public:
    LPCSTR GetClassName() const override { return "counting"; }
    void DrawContent(HDC) override { ++drawn; }
    int drawn = 0;
};

TEST_F(Dialog, AHiddenDialogDrawsWhatWasAskedOnceItShows) {
    ASSERT_TRUE(dialog.Create(u"dlg.xml", nullptr));
    auto* leaf = new CountingLeaf;  // the dialog's tree owns it
    // The leaf does not come from the layout, so its parent handle and rectangle are set by hand.
    // The rectangle lies in a free part of the dialog, where no other control paints.
    leaf->SetParentHandle(dialog.GetHandle());
    const RECT leafRect{200, 100, 260, 140};
    leaf->SetRect(&leafRect);
    dialog.AppendChild(leaf);
    dialog.RepaintRect(dialog.GetRectPtr());
    Pump();
    EXPECT_EQ(leaf->drawn, 0);

    dialog.ShowWindow(SW_SHOW);
    Pump();
    // The request made while hidden and the showing itself add up to one drawing, not two.
    EXPECT_EQ(leaf->drawn, 1);
    EXPECT_EQ(test::ClientPixel(dialog.m_hWnd, 11, 91), 0xFF00FF00u);  // the image's picture 1

    // Asked for while hidden again: drawn, and only then, as it shows.
    dialog.ShowWindow(SW_HIDE);
    Pump();
    dialog.FindChildByCmdID(7)->SetAttribute("sub", "2", FALSE);
    // Two separate rectangles are asked for while hidden. Both must be up to date after showing,
    // with the leaf drawn just once more.
    dialog.RepaintRect(dialog.FindChildByCmdID(7)->GetRectPtr());
    dialog.RepaintRect(&leafRect);
    Pump();
    EXPECT_EQ(leaf->drawn, 1);
    dialog.ShowWindow(SW_SHOW);
    Pump();
    EXPECT_EQ(leaf->drawn, 2);
    EXPECT_EQ(test::ClientPixel(dialog.m_hWnd, 11, 91), 0xFF0000FFu);  // picture 2
    // This point is outside both rectangles, so it shows that the earlier background survived the
    // partial repaint.
    EXPECT_EQ(test::ClientPixel(dialog.m_hWnd, 30, 170), 0xFFFFFFFFu);

    // Shown, a part asked for is drawn and the rest of the picture stays as it was: the image, changed
    // without being asked for, still shows picture 2.
    dialog.FindChildByCmdID(7)->SetAttribute("sub", "1", FALSE);
    dialog.RepaintRect(&leafRect);
    Pump();
    EXPECT_EQ(leaf->drawn, 3);
    EXPECT_EQ(test::ClientPixel(dialog.m_hWnd, 11, 91), 0xFF0000FFu);
    EXPECT_EQ(test::ClientPixel(dialog.m_hWnd, 30, 170), 0xFFFFFFFFu);
    dialog.RepaintRect(dialog.FindChildByCmdID(7)->GetRectPtr());
    Pump();
    EXPECT_EQ(test::ClientPixel(dialog.m_hWnd, 11, 91), 0xFF00FF00u);
}

TEST_F(Dialog, ARunEndsWhenItsWindowGoesAndCloseDoesNotCloseIt) {
    ASSERT_TRUE(dialog.Create(u"dlg.xml", nullptr));
    SendMessageW(dialog.m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(dialog.m_hWnd));
    PostMessageW(dialog.m_hWnd, WM_NULL, 0, 0);
    // Kept in a local because the dialog's member may no longer name the window once it is
    // destroyed.
    HWND hwnd = dialog.m_hWnd;
    // Destroying the window from inside the run ends it with -1.
    SetTimer(hwnd, 1, 10, [](HWND h, UINT, UINT_PTR, DWORD) { DestroyWindow(h); });
    // Moves the clock past the timer's 10 ms, so the timer is already due when the run begins.
    test::AdvanceClock(20);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Dialog, CreationFailuresRecreationAndLayering) {
    // A layout absent from the package and one that does not parse both give a null window.
    // Neither failure stops the same object from creating a window afterwards.
    EXPECT_EQ(dialog.Create(u"none.xml", nullptr), nullptr);
    EXPECT_EQ(dialog.Create(u"bad.xml", nullptr), nullptr);
    ASSERT_TRUE(dialog.Create(u"dlg.xml", nullptr));
    // Layering goes with the alpha attribute on the layout's root: "dlg.xml" has none there,
    // although its style class sets one, while "small.xml" has 255.
    EXPECT_FALSE(dialog.IsLayered());
    RECT rc;
    GetClientRect(dialog.m_hWnd, &rc);
    EXPECT_EQ(rc.right, 300);
    EXPECT_EQ(rc.bottom, 200);
    // Noted so that the registry can be asked for the element after its tree has been replaced.
    const DWORD first = dialog.FindChildByCmdID(1)->GetHandle();
    ASSERT_TRUE(dialog.Create(u"small.xml", nullptr));  // the first window and tree go first
    Pump();
    EXPECT_EQ(BkWndRegistry::GetWindow(first), nullptr);
    EXPECT_TRUE(dialog.IsLayered());
    EXPECT_TRUE(GetWindowLongPtrW(dialog.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
}

TEST_F(Dialog, FramelessHitTestAndMinimumSize) {
    ASSERT_TRUE(dialog.Create(u"dlg.xml", nullptr));
    // Points in a 300 x 200 window. Around the top left corner, (1,5) counts as left and (5,1) as
    // top, while (1,1) and (5,5) both count as the corner.
    struct Case {
        int x, y, code;
    } cases[] = {{1, 5, HTLEFT},       {1, 1, HTTOPLEFT},   {5, 5, HTTOPLEFT},         {5, 1, HTTOP},
                 {150, 100, HTCLIENT}, {299, 100, HTRIGHT}, {295, 195, HTBOTTOMRIGHT}, {150, 198, HTBOTTOM}};
    for (const Case& c : cases)
        EXPECT_EQ(dialog.HitTestBorder(c.x, c.y), c.code) << c.x << "," << c.y;
    // The minimum is 120 x 80, and the dragged edge gives way while the opposite one stays.
    // Dragging the left edge to a width of 100 puts it at 100 - 120 = -20; dragging the top left
    // corner to a height of 50 puts the top at 50 - 80 = -30.
    struct Sizing {
        WPARAM edge;
        RECT in, out;
    } sizing[] = {{WMSZ_LEFT, {0, 0, 100, 100}, {-20, 0, 100, 100}},
                  {WMSZ_RIGHT, {0, 0, 100, 100}, {0, 0, 120, 100}},
                  {WMSZ_TOPLEFT, {0, 0, 100, 50}, {-20, -30, 100, 50}},
                  {WMSZ_BOTTOM, {0, 0, 200, 50}, {0, 0, 200, 80}}};
    // Copied, because the dialog answers WM_SIZING by rewriting the rectangle it is given.
    for (Sizing s : sizing) {
        SendMessageW(dialog.m_hWnd, WM_SIZING, s.edge, reinterpret_cast<LPARAM>(&s.in));
        EXPECT_TRUE(elementtest::operator==(s.in, s.out)) << s.edge << " " << elementtest::Str(s.in);
    }
    // Resizing lays the tree out again.
    SetWindowPos(dialog.m_hWnd, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    EXPECT_EQ(dialog.GetRectPtr()->right, 400);
}

TEST_F(Dialog, NativeControlsLiveOnALayerThatFollowsTheDialog) {
    WTL::CMessageLoop loop;
    // The loop must be in the context before the dialog is created, so that the layer's message
    // filter can be added to it.
    BkGetDialogContext().loop = &loop;
    ASSERT_TRUE(dialog.Create(u"layer.xml", nullptr));
    dialog.ShowWindow(TRUE);
    HWND layer = dialog.GetLayerWnd();
    ASSERT_TRUE(layer);
    EXPECT_EQ(GetWindow(layer, GW_OWNER), dialog.m_hWnd);
    const LONG_PTR ex = GetWindowLongPtrW(layer, GWL_EXSTYLE);
    // WS_EX_APPWINDOW is in the mask but not in the expected value, so the check also fails if
    // that style is set.
    EXPECT_EQ(ex & (WS_EX_LAYERED | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_APPWINDOW),
              WS_EX_LAYERED | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW);
    COLORREF key = 0;
    DWORD how = 0;
    EXPECT_TRUE(GetLayeredWindowAttributes(layer, &key, nullptr, &how));
    EXPECT_EQ(key, RGB(255, 0, 255));
    EXPECT_EQ(how, DWORD{LWA_COLORKEY});
    EXPECT_EQ(dialog.FindChildByCmdID(1)->GetRealWndParent(), layer);
    EXPECT_TRUE(IsWindowVisible(layer));
    auto clientOnScreen = [this] {
        RECT rc;
        GetClientRect(dialog.m_hWnd, &rc);
        MapWindowPoints(dialog.m_hWnd, nullptr, reinterpret_cast<POINT*>(&rc), 2);
        return rc;
    };
    auto layerRect = [layer] {
        RECT rc;
        GetWindowRect(layer, &rc);
        return rc;
    };
    EXPECT_TRUE(elementtest::operator==(layerRect(), clientOnScreen()));

    // A control on the layer covers the dialog; elsewhere the dialog shows through the key colour.
    HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 10, 10, 80, 20, layer, nullptr,
                                nullptr, nullptr);
    Pump();
    int w = 0, h = 0;
    // The composed screen has the colour key applied, which reading one window alone would not
    // show. It is stored row by row, w pixels to a row.
    const std::vector<uint32_t> screen = test::ComposeScreen(&w, &h);
    auto at = [&](int x, int y) {
        POINT pt{x, y};
        ClientToScreen(dialog.m_hWnd, &pt);
        return screen[static_cast<size_t>(pt.y) * w + pt.x];
    };
    EXPECT_EQ(at(150, 50), 0xFF00FF00u);
    EXPECT_EQ(at(12, 12), 0xFFFFFFFFu);

    // A key that a control on the layer does not claim goes to the dialog.
    WNDCLASSEXW wc{sizeof wc};
    // With DefWindowProcW as its procedure, the control has no key handling of its own to claim a
    // key with.
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"PlainControl";
    RegisterClassExW(&wc);
    HWND plain =
        CreateWindowExW(0, u"PlainControl", nullptr, WS_CHILD, 0, 0, 5, 5, layer, nullptr, nullptr, nullptr);
    for (WPARAM key : {WPARAM{VK_TAB}, WPARAM{VK_SPACE}}) {
        MSG m{plain, WM_KEYDOWN, key, 0, 0, {0, 0}};
        // The filter redirects by rewriting the message's window, so m.hwnd is checked and not the
        // return value. Tab moves to the dialog, while Space stays with the control.
        loop.PreTranslateMessage(&m);
        EXPECT_EQ(m.hwnd, key == VK_TAB ? dialog.m_hWnd : plain) << key;
    }

    // The layer follows moves, sizes and hiding, and never closes alone.
    SetWindowPos(dialog.m_hWnd, nullptr, 300, 200, 250, 120, SWP_NOZORDER);
    Pump();
    EXPECT_TRUE(elementtest::operator==(layerRect(), clientOnScreen())) << elementtest::Str(layerRect());
    SendMessageW(layer, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(layer));
    dialog.HideWindow();
    EXPECT_FALSE(IsWindowVisible(layer));
    // The layer goes with the dialog and takes its child edit along. The message filter has to
    // leave the loop too, or the loop would keep a pointer to a destroyed window's object.
    dialog.Destroy();
    EXPECT_FALSE(IsWindow(layer));
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_TRUE(loop.m_aMsgFilter.empty());
    BkGetDialogContext().loop = nullptr;
}

}  // namespace
