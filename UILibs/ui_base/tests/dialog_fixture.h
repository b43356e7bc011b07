// Test support of skinned windows: a skin package with a few images, skins and styles cached, and
// input driven through the ui layer's injection at client points of a window.
#pragma once

#include <string>
#include <vector>

#include "UILibs/ui_base/controls/bk_check_box.h"
#include "UILibs/ui_base/windows/bk_dialog.h"
#include "UILibs/ui_base/controls/bk_edit.h"
#include "UILibs/ui_base/bkres/bk_skin_pool.h"
#include "UILibs/ui_base/tests/element_fixture.h"
#include "UILibs/ui_base/tests/skin_fixture.h"
#include "testing/image_builder.h"
#include "testing/recording_host.h"

namespace dialogtest {

namespace test = vireola::ui::test;

// A dialog with one of every control of the framework's core.
inline const char kEveryControl[] =
    "<div width=\"300\" height=\"200\" title=\"Test\" class=\"o\" crbg=\"FFFFFF\" resizable=\"1\" "
    "min_width=\"120\" min_height=\"80\">"
    "<check id=\"1\" pos=\"10,10,150,30\" taborder=\"1\">Remember</check>"
    "<radiobox id=\"2\" pos=\"10,40,150,80\"><radio id=\"21\" pos=\"0,0,-0,20\">A</radio>"
    "<radio id=\"22\" pos=\"0,20,-0,40\">B</radio></radiobox>"
    "<text id=\"3\" pos=\"160,10,290,30\">Label</text><link id=\"4\" pos=\"160,40,290,60\">more</link>"
    "<progress id=\"5\" pos=\"160,70,290,80\" min=\"0\" max=\"10\" value=\"5\"/>"
    "<scroll id=\"6\" pos=\"280,90,290,190\"/><img id=\"7\" pos=\"10,90\" skin=\"five\" sub=\"1\"/>"
    "<hr id=\"8\" pos=\"10,100,150,101\" crbg=\"000000\"/>"
    "<imgbtn id=\"9\" pos=\"10,150,50,190\" skin=\"face\"/>"
    "<button id=\"10\" pos=\"200,160,270,190\" taborder=\"2\" accept=\"1\">OK</button>"
    "<edit id=\"11\" pos=\"60,150,190,170\" default_text=\"name\" taborder=\"3\"/></div>";

// Ends the modal run of the dialog of every control when OK is clicked, with check * 10 + radio,
// plus 100 when the edit holds "ok".
struct Ender : INotify {
    explicit Ender(CBkDialog* d) : dialog(d) {
        for (int id : {1, 2, 9, 10})
            dialog->FindChildByCmdID(id)->SetNotify(this);
    }
    BOOL OnNotify(BkNotifyEvent* e) override {
        if (e->code == WM_LBUTTONUP && e->sender->GetCmdID() == 10) {
            auto* box = dynamic_cast<CBkRadioBox*>(dialog->FindChildByCmdID(2));
            auto* edit = dynamic_cast<CBkEdit*>(dialog->FindChildByCmdID(11));
            const BOOL typed = std::u16string(edit->GetEditText()) == u"ok";
            dialog->EndModal(dialog->FindChildByCmdID(1)->IsChecked() * 10 + box->GetCheck() + typed * 100);
        }
        if (e->code == WM_LBUTTONUP && e->sender->GetCmdID() == 2)
            ++radioClicks;
        return TRUE;
    }
    CBkDialog* dialog;
    int radioClicks = 0;
};

class WindowFixture : public elementtest::UiFixture {
protected:
    // Caches the layouts with an image "five.png" (five 4 x 4 bands: red, green, blue, black,
    // yellow), the skins "five" (image list) and "face" (button) over it and the extra skins, and the
    // style class "o" and the extra classes.
    void SetUpPackage(std::vector<skintest::ZipEntry> layouts, const std::string& skins = "",
                      const std::string& styles = "") {
        layouts.push_back({"five.png", skintest::Bytes(vireola::testing::MakeBandsPng(
                                           4, 4,
                                           {skintest::kArgbRed, skintest::kArgbGreen, skintest::kArgbBlue,
                                            0xFF000000, 0xFFFFFF00}))});
        skintest::CachePackage(layouts);
        BkSkinPool::LoadSkinXmlText(
            "<skins><imglst name=\"five\" src=\"five.png\" subwidth=\"4\"/>"
            "<button name=\"face\" src=\"five.png\" subwidth=\"4\"/>" +
            skins + "</skins>");
        BkStyle::LoadStyleXmlText("<style><class name=\"o\" alpha=\"255\"/>" + styles + "</style>");
    }
    void TearDown() override {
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
    // Queues a click at the client point of the window (a second apart, so never a double click).
    static void ClickAt(HWND hwnd, int x, int y) {
        POINT pt{x, y};
        ClientToScreen(hwnd, &pt);
        test::AdvanceClock(1000);
        test::MouseMove(pt.x, pt.y);
        test::MouseButton(test::Button::Left, true);
        test::MouseButton(test::Button::Left, false);
    }
    static void Type(BYTE vk) {
        test::Key(vk, true);
        test::Key(vk, false);
    }
    // Drives the dialog of every control: "ok" typed into the edit, the check box on, off and on
    // again by click and Space, radio B clicked twice and OK clicked. Keys go where the focus is
    // when they are injected, so the clicks that move the focus are run first; the rest is queued
    // for the dialog's run.
    template <class Run>
    static void ScriptEveryControl(HWND dialog, Run run) {
        ClickAt(dialog, 100, 160);
        run();
        test::Text(u"ok");
        ClickAt(dialog, 20, 20);
        run();
        Type(VK_SPACE);
        Type(VK_SPACE);
        ClickAt(dialog, 20, 70);
        ClickAt(dialog, 20, 70);
        ClickAt(dialog, 230, 175);
    }
    static void ScriptEveryControl(HWND dialog) { ScriptEveryControl(dialog, Pump); }
};

// A dialog (of class Dialog) of one layout whose elements notify the recorder, run by the
// application's loop.
template <class Dialog>
class LayoutFixtureOf : public WindowFixture {
protected:
    // Shows the layout "layout.xml" with the given elements notifying the recorder, with the extra
    // skins and styles of SetUpPackage; the log starts empty.
    void Open(const char* layout, std::initializer_list<int> notifying, const std::string& skins = "",
              const std::string& styles = "") {
        SetUpPackage({{"layout.xml", layout}}, skins, styles);
        BkGetDialogContext().loop = &loop;
        ASSERT_TRUE(dialog.CreateAndShow(u"layout.xml", nullptr));
        for (int id : notifying)
            if (CBkWnd* e = dialog.FindChildByCmdID(id))
                e->SetNotify(&recorder);
        Run();
        vireola::testing::EventLog().clear();
    }
    void TearDown() override {
        dialog.Destroy();
        BkGetDialogContext().loop = nullptr;
        WindowFixture::TearDown();
    }
    // Runs the queue as the application's loop does, message filters first.
    void Run() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (!loop.PreTranslateMessage(&m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        }
    }
    HWND Hwnd(int id) { return dialog.FindChildByCmdID(id)->GetRealHwnd(); }
    WTL::CMessageLoop loop;
    Dialog dialog;
    vireola::testing::NotifyRecorder recorder;
};
using LayoutFixture = LayoutFixtureOf<CBkDialog>;

}  // namespace dialogtest
