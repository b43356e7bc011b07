// The shell's progress dialog through its class, on the headless backend, driven by injected input.
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/objbase.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/dialog_hooks.h"
#include "platform/ui/tests/ui_test_support.h"

using namespace uitest;
namespace t = vireola::ui::test;
using vireola::shell::test::ProgressView;

namespace {

class ProgressDialogTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        t::UseManualClock();
        t::SetDialogShownHook([this](HWND h) { shown_ = h; });
        ASSERT_EQ(CoCreateInstance(CLSID_ProgressDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IProgressDialog,
                                   reinterpret_cast<void**>(&dialog_)),
                  S_OK);
        parent_ = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 600, 400);
    }
    void TearDown() override {
        if (dialog_)
            dialog_->Release();
        t::SetDialogShownHook(nullptr);
        UiTest::TearDown();
    }
    HWND Start(DWORD flags) {
        shown_ = nullptr;
        EXPECT_EQ(dialog_->StartProgressDialog(parent_, nullptr, flags, nullptr), S_OK);
        EXPECT_TRUE(IsWindowVisible(shown_));
        return shown_;
    }
    ProgressView View() {
        ProgressView v;
        EXPECT_TRUE(vireola::shell::test::ReadProgressDialog(shown_, &v));
        return v;
    }
    // Pixels of the highlight colour: the bar's filled part (and the Cancel button's frame).
    size_t Highlighted() {
        int w = 0, h = 0;
        std::vector<uint32_t> px = t::ClientPixels(shown_, &w, &h);
        COLORREF c = GetSysColor(COLOR_HIGHLIGHT);
        uint32_t want = 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        return static_cast<size_t>(std::count(px.begin(), px.end(), want));
    }
    void ClickCancel() {
        RECT c;
        GetClientRect(shown_, &c);
        POINT pt{c.right - 12 - 37, c.bottom - 12 - 11};  // the middle of the button, bottom right
        ClientToScreen(shown_, &pt);
        t::MouseMove(pt.x, pt.y);
        t::MouseButton(t::Button::Left, true);
        t::MouseButton(t::Button::Left, false);
    }

    IProgressDialog* dialog_ = nullptr;
    HWND parent_ = nullptr;
    HWND shown_ = nullptr;
};

TEST_F(ProgressDialogTest, ShowsTitleLinesAndProgressUntilStopped) {
    ASSERT_EQ(dialog_->SetTitle(u"Adding files"), S_OK);
    HWND h = Start(PROGDLG_NOTIME | PROGDLG_NOMINIMIZE);
    ASSERT_TRUE(h);
    EXPECT_EQ(GetWindow(h, GW_OWNER), parent_);
    WCHAR title[64] = {};
    GetWindowTextW(h, title, 64);
    EXPECT_EQ(std::u16string(title), u"Adding files");
    EXPECT_TRUE(IsWindowEnabled(parent_));

    std::u16string deep = u"/home/listener/Music";
    for (int i = 0; i < 30; ++i)
        deep += u"/folder" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
    dialog_->SetLine(1, u"3 of 10", FALSE, nullptr);
    dialog_->SetLine(2, (deep + u"/song.mp3").c_str(), TRUE, nullptr);
    dialog_->SetLine(3, u"/short/song.mp3", TRUE, nullptr);
    ProgressView v = View();
    EXPECT_EQ(v.lines[0], u"3 of 10");
    EXPECT_LT(v.lines[1].size(), deep.size());
    EXPECT_EQ(v.lines[1].rfind(u"/home/", 0), 0u) << "the start of the path stays";
    EXPECT_NE(v.lines[1].find(u".../song.mp3"), std::u16string::npos) << "the name stays whole";
    EXPECT_EQ(v.lines[2], u"/short/song.mp3");
    EXPECT_TRUE(v.bar && v.cancelButton && !v.marquee && !v.cancelled);

    // The filled part of the bar grows with the progress.
    dialog_->SetProgress(0, 10);
    size_t none = Highlighted();
    dialog_->SetProgress(3, 10);
    size_t three = Highlighted() - none;
    dialog_->SetProgress64(6, 10);
    size_t six = Highlighted() - none;
    EXPECT_GT(three, 0u);
    EXPECT_NEAR(static_cast<double>(six) / static_cast<double>(three), 2.0, 0.2);
    v = View();
    EXPECT_EQ(v.completed, 6u);
    EXPECT_EQ(v.total, 10u);

    EXPECT_EQ(dialog_->StopProgressDialog(), S_OK);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(dialog_->HasUserCancelled());
    EXPECT_EQ(dialog_->StopProgressDialog(), S_OK);
}

TEST_F(ProgressDialogTest, TheUserCancelsByButtonKeyOrClosing) {
    struct Case {
        const char* how;
        DWORD flags;
        std::function<void()> act;
        bool cancels;
    };
    auto esc = [] {
        t::Key(VK_ESCAPE, true);
        t::Key(VK_ESCAPE, false);
    };
    auto close = [this] { PostMessageW(shown_, WM_CLOSE, 0, 0); };
    const Case cases[] = {
        {"Esc", 0, esc, true},
        {"click on Cancel", PROGDLG_MARQUEEPROGRESS, [this] { ClickCancel(); }, true},
        {"closing", PROGDLG_NOPROGRESSBAR, close, true},
        {"Esc without a Cancel button", PROGDLG_NOCANCEL, esc, false},
        {"closing without a Cancel button", PROGDLG_NOCANCEL, close, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        HWND h = Start(c.flags);
        dialog_->SetCancelMsg(u"Stopping...", nullptr);
        dialog_->SetLine(1, u"working", FALSE, nullptr);
        c.act();
        // The caller's own report serves the input; nothing else runs the queue.
        EXPECT_EQ(dialog_->HasUserCancelled() != FALSE, c.cancels);
        EXPECT_TRUE(IsWindow(h)) << "the dialog stays until the caller stops it";
        ProgressView v = View();
        EXPECT_EQ(v.cancelled, c.cancels);
        EXPECT_EQ(v.lines[0], c.cancels ? u"Stopping..." : u"working");
        dialog_->StopProgressDialog();
        EXPECT_FALSE(IsWindow(h));
        Pump();
    }
}

TEST_F(ProgressDialogTest, ModalDialogDisablesItsParentUntilStopped) {
    Start(PROGDLG_MODAL);
    EXPECT_FALSE(IsWindowEnabled(parent_));
    dialog_->StopProgressDialog();
    EXPECT_TRUE(IsWindowEnabled(parent_));
    EXPECT_EQ(GetActiveWindow(), parent_);
}

TEST_F(ProgressDialogTest, MarqueeMovesWithItsTimer) {
    Start(PROGDLG_MARQUEEPROGRESS | PROGDLG_NOTIME);
    EXPECT_TRUE(View().marquee);
    int w, h;
    std::vector<uint32_t> before = t::ClientPixels(shown_, &w, &h);
    dialog_->HasUserCancelled();
    EXPECT_EQ(t::ClientPixels(shown_, &w, &h), before) << "no time passed";
    t::AdvanceClock(50);
    dialog_->HasUserCancelled();
    EXPECT_NE(t::ClientPixels(shown_, &w, &h), before);
}

TEST_F(ProgressDialogTest, OtherThreadsReportAndAskToo) {
    HWND h = Start(0);
    std::thread worker([&] {
        dialog_->SetTitle(u"From a worker");
        dialog_->SetProgress(5, 10);
        dialog_->SetLine(1, u"five", FALSE, nullptr);
    });
    worker.join();
    Pump();
    WCHAR title[64] = {};
    GetWindowTextW(h, title, 64);
    EXPECT_EQ(std::u16string(title), u"From a worker");
    ProgressView v = View();
    EXPECT_EQ(v.completed, 5u);
    EXPECT_EQ(v.lines[0], u"five");

    t::Key(VK_ESCAPE, true);
    t::Key(VK_ESCAPE, false);
    Pump();
    BOOL cancelled = FALSE;
    std::thread([&] { cancelled = dialog_->HasUserCancelled(); }).join();
    EXPECT_TRUE(cancelled);
}

TEST_F(ProgressDialogTest, BadArgumentsAreRefusedOrBounded) {
    EXPECT_FALSE(dialog_->HasUserCancelled()) << "not started";
    HWND h = Start(0);
    EXPECT_EQ(dialog_->StartProgressDialog(parent_, nullptr, 0, nullptr), E_UNEXPECTED);
    EXPECT_EQ(dialog_->SetLine(0, u"x", FALSE, nullptr), E_INVALIDARG);
    EXPECT_EQ(dialog_->SetLine(4, u"x", FALSE, nullptr), E_INVALIDARG);
    EXPECT_EQ(dialog_->Timer(9, nullptr), E_INVALIDARG);
    EXPECT_EQ(dialog_->Timer(PDTIMER_RESET, nullptr), S_OK);
    EXPECT_EQ(dialog_->SetLine(1, nullptr, TRUE, nullptr), S_OK);
    dialog_->SetProgress64(20, 10);
    EXPECT_EQ(View().completed, 10u);
    dialog_->SetProgress(1, 0);
    EXPECT_EQ(View().completed, 0u);
    std::u16string huge(1 << 20, u'a');
    dialog_->SetLine(3, huge.c_str(), FALSE, nullptr);
    EXPECT_LT(View().lines[2].size(), 10000u);
    // The last reference takes the window with it.
    dialog_->Release();
    dialog_ = nullptr;
    EXPECT_FALSE(IsWindow(h));
}

}  // namespace
