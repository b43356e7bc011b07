// The window lyric's controller over a real lyric control and the program's Settings library: stored
// options and their bad values, colour schemes, the font it owns, and scrolling only while a song plays.
#include "vireola/online/do_window_lyric.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/base/utf.h"
#include "platform/ui/ui_test.h"
#include "vireola/program_folders.h"

namespace {

namespace uitest = vireola::ui::test;

LRESULT CALLBACK LyricParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class DoWindowLyricTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::ResetAll();
        uitest::UseManualClock();
        ASSERT_TRUE(uitest::RegisterTestClass(u"ControllerParent", LyricParentProc, 0));
        parent = CreateWindowExW(0, u"ControllerParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                 nullptr, nullptr, nullptr);
        RECT place{0, 0, 300, 200};
        ASSERT_TRUE(lyric.Create(parent, place));
        QueryOptionSettings(&options);
        ASSERT_TRUE(options);
        // Every test starts from these usable options, whatever the store held before.
        Store(u"DejaVu Sans", 14, 0);
    }
    void TearDown() override {
        // The child goes before its parent, because destroying the parent would destroy the
        // lyric's window along with it.
        lyric.DestroyWindow();
        DestroyWindow(parent);
        uitest::ResetAll();
    }
    void Store(const std::u16string& font, LONG size, LONG scheme) {
        options->put_WindowLyricFont(font.c_str());
        options->put_WindowLyricFontSize(size);
        options->put_WindowLyricColorScheme(scheme);
    }
    // Asks the control for its font and gives the character height. A negative lfHeight means
    // character height in GDI, so a font of size 14 has -14 there and comes back as 14.
    int FontHeight() {
        LOGFONTW info{};
        auto font = reinterpret_cast<HGDIOBJ>(lyric.SendMessage(WM_GETFONT, 0, 0));
        GetObjectW(font, sizeof info, &info);
        return -info.lfHeight;
    }

    HWND parent = nullptr;
    CLyricCtrl lyric;
    CComPtr<IOptionSettings> options;
};

TEST_F(DoWindowLyricTest, StoredOptionsReplaceTheDefaultsUnlessTheyCannotBeUsed) {
    // Each row holds what is stored, then what the controller must report. In the second row an
    // empty font, size 0 and scheme 7 give way to Verdana, 14 and 0. The third shows that each
    // value is judged alone: Mono stays, while -5 and -1 become 14 and 0.
    struct Case {
        std::u16string font;
        LONG size, scheme;
        std::u16string wantFont;
        int wantSize, wantScheme;
    } cases[] = {
        {u"DejaVu Serif", 20, 2, u"DejaVu Serif", 20, 2},
        {u"", 0, 7, u"Verdana", 14, 0},
        {u"Mono", -5, -1, u"Mono", 14, 0},
    };
    for (const Case& c : cases) {
        Store(c.font, c.size, c.scheme);
        // Each row needs a new controller, because one that is already bound refuses a second
        // Init, even for the same control.
        CDoWindowLyric controller;
        ASSERT_TRUE(controller.Init(&lyric));
        EXPECT_FALSE(controller.Init(&lyric));
        std::u16string font;
        // No row expects size 0 or scheme -1, so a getter that wrote nothing would fail the checks
        // below.
        int size = 0, scheme = -1;
        controller.GetFont(font, &size);
        controller.GetColorScheme(&scheme);
        EXPECT_EQ(font, c.wantFont);
        EXPECT_EQ(size, c.wantSize);
        EXPECT_EQ(scheme, c.wantScheme);
        // The control is asked too, since the controller could report the right options without
        // having applied them.
        EXPECT_EQ(FontHeight(), c.wantSize);
        EXPECT_EQ(lyric.NormalColor(), CDoWindowLyric::kSchemes[c.wantScheme][0]);
    }
}

TEST_F(DoWindowLyricTest, AColourSchemeColoursTheLinesAndIsStored) {
    CDoWindowLyric controller;
    // Kept and stored also before a control is bound.
    EXPECT_TRUE(controller.SetColorScheme(3));
    LONG stored = -1;
    options->get_WindowLyricColorScheme(&stored);
    EXPECT_EQ(stored, 3);
    ASSERT_TRUE(controller.Init(&lyric));
    // A COLORREF keeps red in its lowest byte, so 0x7925C5 is RGB(197, 37, 121).
    EXPECT_EQ(lyric.HighlightColor(), 0x7925C5u);
    controller.SetColorScheme(2);
    EXPECT_EQ(lyric.NormalColor(), RGB(202, 51, 0));
    EXPECT_EQ(lyric.HighlightColor(), RGB(64, 146, 20));
    EXPECT_EQ(lyric.BackgroundColor(), RGB(255, 255, 255));
    options->get_WindowLyricColorScheme(&stored);
    EXPECT_EQ(stored, 2);
    // Scheme 4 is out of range and falls back to 0; it does not leave the earlier scheme 2 in
    // place.
    controller.SetColorScheme(4);
    int scheme = -1;
    controller.GetColorScheme(&scheme);
    EXPECT_EQ(scheme, 0);
}

TEST_F(DoWindowLyricTest, AFontOrSchemeTheStoreRefusesIsShownAndToldAsNotKept) {
    CDoWindowLyric controller;
    ASSERT_TRUE(controller.Init(&lyric));
    // The store becomes unwritable: a file where its folder should be.
    char blocker[] = "/tmp/vireola-store-blocker-XXXXXX";
    // mkstemp creates the file and writes its real name over the X's. Only the file's presence
    // matters, so the descriptor is closed at once.
    const int fd = mkstemp(blocker);
    ASSERT_GE(fd, 0);
    close(fd);
    CComPtr<IAppSettings> settings;
    CreateAppSettings(&settings);
    ASSERT_TRUE(settings);
    // The path runs through a regular file, so no folder can be made there and Init answers
    // S_FALSE. The test relies on this object sharing its store with the controller, whose writes
    // then fail as well.
    ASSERT_EQ(settings->Init(vireola::Utf8ToUtf16(std::string(blocker) + "/store").c_str()), S_FALSE);
    // FALSE tells only that the choice was not kept: the control still changes to size 22, and
    // below to scheme 1.
    EXPECT_FALSE(controller.SetFont(u"DejaVu Serif", 22));
    EXPECT_EQ(FontHeight(), 22);
    EXPECT_FALSE(controller.SetColorScheme(1));
    EXPECT_EQ(lyric.NormalColor(), CDoWindowLyric::kSchemes[1][0]);
    settings->Init(nullptr);
    unlink(blocker);
}

TEST_F(DoWindowLyricTest, LyricsLoadOnlyIntoABoundControlAndOnlyFromAText) {
    CDoWindowLyric controller;
    EXPECT_FALSE(controller.LoadLyricText(u"[00:01.00]One\n"));
    ASSERT_TRUE(controller.Init(&lyric));
    EXPECT_TRUE(controller.LoadLyricText(u"[00:01.00]One\n[00:02.00]Two\n"));
    // The control itself empties its lyric when given a text without timed lines. The two lines
    // still counted at the end show that the controller turns an empty text away before it gets
    // that far.
    EXPECT_FALSE(controller.LoadLyricText(u""));
    EXPECT_FALSE(controller.LoadLyricFile(u""));
    EXPECT_EQ(lyric.LineCount(), 2);
}

TEST_F(DoWindowLyricTest, ItOwnsTheFontItGivesTheControl) {
    auto controller = std::make_unique<CDoWindowLyric>();
    ASSERT_TRUE(controller->Init(&lyric));
    // The handle is kept so that it can be asked about after the font is replaced: GetObjectType
    // gives OBJ_FONT while the font exists and 0 once it is deleted.
    const auto first = reinterpret_cast<HGDIOBJ>(lyric.SendMessage(WM_GETFONT, 0, 0));
    EXPECT_EQ(GetObjectType(first), OBJ_FONT);
    controller->SetFont(u"DejaVu Sans", 30);
    EXPECT_EQ(FontHeight(), 30);
    EXPECT_EQ(GetObjectType(first), 0u) << "the font replaced was not freed";
    std::u16string stored;
    LPWSTR face = nullptr;
    options->get_WindowLyricFont(&face);
    LONG size = 0;
    options->get_WindowLyricFontSize(&size);
    EXPECT_EQ(std::u16string(face), u"DejaVu Sans");
    // The getter hands the face name over as task memory, which the caller has to free.
    CoTaskMemFree(face);
    EXPECT_EQ(size, 30);
    // Let go of, the control draws with the stock font again; the controller's font goes with it.
    const auto second = reinterpret_cast<HGDIOBJ>(lyric.SendMessage(WM_GETFONT, 0, 0));
    controller->Uninit();
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(lyric.SendMessage(WM_GETFONT, 0, 0)), GetStockObject(SYSTEM_FONT));
    controller.reset();
    EXPECT_EQ(GetObjectType(second), 0u);
}

TEST_F(DoWindowLyricTest, TheLyricScrollsOnlyWhileStartedAndPlaying) {
    CDoWindowLyric controller;
    ASSERT_TRUE(controller.Init(&lyric));
    ASSERT_TRUE(controller.LoadLyricText(u"[00:01.00]One\n[00:05.00]Two\n"));
    // Start alone sets the timer going, so the controller takes the song to be playing until
    // SetPlaying says otherwise.
    controller.Start();
    EXPECT_TRUE(lyric.IsTimerRunning());
    controller.SetPlaying(FALSE);
    EXPECT_FALSE(lyric.IsTimerRunning());
    controller.SetPlaying(TRUE);
    EXPECT_TRUE(lyric.IsTimerRunning());
    controller.Stop(TRUE);
    EXPECT_FALSE(lyric.IsTimerRunning());
    // Playing is not enough after Stop: the timer needs both a Start and a playing song, so it
    // stays off here.
    controller.SetPlaying(TRUE);
    EXPECT_FALSE(lyric.IsTimerRunning());
    // The play-time source does not seek: a drag moves the lyric, not the song.
    lyric.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
    // The drag goes 60 pixels up, from y 100 to 40, yet after the release the index is still -1,
    // before the first line.
    lyric.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(100, 40));
    EXPECT_EQ(lyric.CurrentIndex(), -1);
}

}  // namespace
