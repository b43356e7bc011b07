#include <gtest/gtest.h>

#include "UILibs/ui_base/bk_check_box.h"
#include "UILibs/ui_base/bk_dialog.h"
#include "UILibs/ui_base/bk_skin_pool.h"
#include "UILibs/ui_base/bk_wnd_registry.h"
#include "UILibs/ui_base/tests/element_fixture.h"
#include "UILibs/ui_base/tests/skin_fixture.h"
#include "testing/image_builder.h"

namespace {

namespace test = vireola::ui::test;

// A dialog with one of every basic control.
const char kDialog[] =
    "<div width=\"300\" height=\"200\" title=\"Test\" class=\"o\" crbg=\"FFFFFF\" resizable=\"1\" "
    "min_width=\"120\" "
    "min_height=\"80\">"
    "<check id=\"1\" pos=\"10,10,150,30\" taborder=\"1\">Remember</check>"
    "<radiobox id=\"2\" pos=\"10,40,150,80\"><radio id=\"21\" pos=\"0,0,-0,20\">A</radio>"
    "<radio id=\"22\" pos=\"0,20,-0,40\">B</radio></radiobox>"
    "<text id=\"3\" pos=\"160,10,290,30\">Label</text><link id=\"4\" pos=\"160,40,290,60\">more</link>"
    "<progress id=\"5\" pos=\"160,70,290,80\" min=\"0\" max=\"10\" value=\"5\"/>"
    "<scroll id=\"6\" pos=\"280,90,290,190\"/><img id=\"7\" pos=\"10,90\" skin=\"five\" sub=\"1\"/>"
    "<hr id=\"8\" pos=\"10,100,150,101\" crbg=\"000000\"/>"
    "<imgbtn id=\"9\" pos=\"10,150,50,190\" skin=\"face\"/>"
    "<button id=\"10\" pos=\"200,160,270,190\" taborder=\"2\" accept=\"1\">OK</button></div>";

// Ends the modal run with check * 10 + radio when OK is clicked.
struct Ender : INotify {
    CBkDialog* dialog = nullptr;
    BOOL OnNotify(BkNotifyEvent* e) override {
        if (e->code == WM_LBUTTONUP && e->sender->GetCmdID() == 10) {
            auto* box = dynamic_cast<CBkRadioBox*>(dialog->FindChildByCmdID(2));
            dialog->EndModal(dialog->FindChildByCmdID(1)->IsChecked() * 10 + box->GetCheck());
        }
        if (e->code == WM_LBUTTONUP && e->sender->GetCmdID() == 2)
            ++radioClicks;
        return TRUE;
    }
    int radioClicks = 0;
};

class Dialog : public elementtest::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        skintest::CachePackage(
            {{"five.png",
              skintest::Bytes(vireola::testing::MakeBandsPng(
                  4, 4,
                  {skintest::kArgbRed, skintest::kArgbGreen, skintest::kArgbBlue, 0xFF000000, 0xFFFFFF00}))},
             {"dlg.xml", kDialog},
             {"bad.xml", "<div><unclosed></div>"},
             {"small.xml", "<div width=\"50\" height=\"40\" alpha=\"255\"><check id=\"1\"/></div>"}});
        BkSkinPool::LoadSkinXmlText(
            "<skins><imglst name=\"five\" src=\"five.png\" subwidth=\"4\"/>"
            "<button name=\"face\" src=\"five.png\" subwidth=\"4\"/></skins>");
        BkStyle::LoadStyleXmlText("<style><class name=\"o\" alpha=\"255\"/></style>");
    }
    void TearDown() override {
        dialog.Destroy();
        Pump();
        BkSkinPool::Clear();
        BkStyle::LoadStyleXmlText("<style/>");
        UiFixture::TearDown();
    }
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    void ClickAt(int x, int y) {
        POINT pt{x, y};
        ClientToScreen(dialog.m_hWnd, &pt);
        test::AdvanceClock(1000);
        test::MouseMove(pt.x, pt.y);
        test::MouseButton(test::Button::Left, true);
        test::MouseButton(test::Button::Left, false);
    }
    void Type(BYTE vk) {
        test::Key(vk, true);
        test::Key(vk, false);
    }
    CBkDialog dialog;
};

TEST_F(Dialog, RunsModallyUntilTheControlsEndIt) {
    ASSERT_TRUE(dialog.CreateAndShow(u"dlg.xml", nullptr));
    Ender ender;
    ender.dialog = &dialog;
    for (int id : {1, 2, 9, 10})
        dialog.FindChildByCmdID(id)->SetNotify(&ender);
    // The whole script is queued before the run: the run's own loop handles it.
    ClickAt(20, 20);    // check on (and focus)
    Type(VK_SPACE);     // off
    Type(VK_SPACE);     // on
    ClickAt(20, 70);    // radio B
    ClickAt(20, 70);    // already checked: no second notification
    ClickAt(230, 175);  // OK
    EXPECT_EQ(dialog.DoModal(), 11);
    EXPECT_FALSE(dialog.IsModalRunning());
    EXPECT_EQ(ender.radioClicks, 1);
    // The painted window: the image's picture 1 (green), the image button's normal face (red).
    Pump();
    EXPECT_EQ(test::ClientPixel(dialog.m_hWnd, 11, 91), 0xFF00FF00u);
    EXPECT_EQ(test::ClientPixel(dialog.m_hWnd, 11, 151), 0xFFFF0000u);  // a 4 x 4 face, not stretched
    EXPECT_EQ(test::ClientPixel(dialog.m_hWnd, 30, 170), 0xFFFFFFFFu);
    EXPECT_EQ(test::ClientPixel(dialog.m_hWnd, 5, 195), 0xFFFFFFFFu);
    // Enter goes to the default accept element, which ends a second run.
    EXPECT_TRUE(PostMessageW(dialog.m_hWnd, WM_KEYDOWN, VK_RETURN, 1));
    EXPECT_EQ(dialog.DoModal(), 11);
}

TEST_F(Dialog, ARunEndsWhenItsWindowGoesAndCloseDoesNotCloseIt) {
    ASSERT_TRUE(dialog.Create(u"dlg.xml", nullptr));
    SendMessageW(dialog.m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(dialog.m_hWnd));
    PostMessageW(dialog.m_hWnd, WM_NULL, 0, 0);
    HWND hwnd = dialog.m_hWnd;
    // Destroying the window from inside the run ends it with -1.
    SetTimer(hwnd, 1, 10, [](HWND h, UINT, UINT_PTR, DWORD) { DestroyWindow(h); });
    test::AdvanceClock(20);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Dialog, CreationFailuresRecreationAndLayering) {
    EXPECT_EQ(dialog.Create(u"none.xml", nullptr), nullptr);
    EXPECT_EQ(dialog.Create(u"bad.xml", nullptr), nullptr);
    ASSERT_TRUE(dialog.Create(u"dlg.xml", nullptr));
    EXPECT_FALSE(dialog.IsLayered());
    RECT rc;
    GetClientRect(dialog.m_hWnd, &rc);
    EXPECT_EQ(rc.right, 300);
    EXPECT_EQ(rc.bottom, 200);
    const DWORD first = dialog.FindChildByCmdID(1)->GetHandle();
    ASSERT_TRUE(dialog.Create(u"small.xml", nullptr));  // the first window and tree go first
    Pump();
    EXPECT_EQ(BkWndRegistry::GetWindow(first), nullptr);
    EXPECT_TRUE(dialog.IsLayered());
    EXPECT_TRUE(GetWindowLongPtrW(dialog.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
}

TEST_F(Dialog, FramelessHitTestAndMinimumSize) {
    ASSERT_TRUE(dialog.Create(u"dlg.xml", nullptr));
    struct Case {
        int x, y, code;
    } cases[] = {{1, 5, HTLEFT},       {1, 1, HTTOPLEFT},   {5, 5, HTTOPLEFT},         {5, 1, HTTOP},
                 {150, 100, HTCLIENT}, {299, 100, HTRIGHT}, {295, 195, HTBOTTOMRIGHT}, {150, 198, HTBOTTOM}};
    for (const Case& c : cases)
        EXPECT_EQ(dialog.HitTestBorder(c.x, c.y), c.code) << c.x << "," << c.y;
    struct Sizing {
        WPARAM edge;
        RECT in, out;
    } sizing[] = {{WMSZ_LEFT, {0, 0, 100, 100}, {-20, 0, 100, 100}},
                  {WMSZ_RIGHT, {0, 0, 100, 100}, {0, 0, 120, 100}},
                  {WMSZ_TOPLEFT, {0, 0, 100, 50}, {-20, -30, 100, 50}},
                  {WMSZ_BOTTOM, {0, 0, 200, 50}, {0, 0, 200, 80}}};
    for (Sizing s : sizing) {
        SendMessageW(dialog.m_hWnd, WM_SIZING, s.edge, reinterpret_cast<LPARAM>(&s.in));
        EXPECT_TRUE(elementtest::operator==(s.in, s.out)) << s.edge << " " << elementtest::Str(s.in);
    }
    // Resizing lays the tree out again.
    SetWindowPos(dialog.m_hWnd, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    EXPECT_EQ(dialog.GetRectPtr()->right, 400);
}

}  // namespace
