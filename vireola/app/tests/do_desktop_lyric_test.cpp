/*
 * Drives one desktop lyric object against a test UI layer, using a real host window for each case.
 * The lyric starts unbound and refuses work until Init gives it a window; after that the tests
 * reach its effects through its own getters, its control, its window rectangle and a separately
 * built colour menu. The last case also compares the play timer with the play manager and waits
 * for a preview drawn on another thread.
 */
#include "vireola/app/do_desktop_lyric.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/ui/ui_test.h"

namespace {

class DoDesktopLyricTest : public ::testing::Test {
protected:
    // The class has to be registered before CreateWindowExW can name it. If registration fails,
    // the assertion leaves main null and the test body is skipped.
    void SetUp() override {
        vireola::ui::test::ResetAll();
        vireola::ui::test::UseManualClock();
        ASSERT_TRUE(vireola::ui::test::RegisterTestClass(u"LyricHost", DefWindowProcW, 0));
        main = CreateWindowExW(0, u"LyricHost", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        // The lyric goes first because Init bound it to main; it must not outlive that window or
        // the UI state reset below.
        lyric.reset();
        DestroyWindow(main);
        vireola::ui::test::ResetAll();
    }
    HWND main = nullptr;
    // Built with the fixture, so before SetUp runs and before any window exists.
    std::unique_ptr<CDoDesktopLyric> lyric = std::make_unique<CDoDesktopLyric>();
};

TEST_F(DoDesktopLyricTest, BindsOnceAndOnlyToAWindow) {
    EXPECT_FALSE(lyric->Init(nullptr, 0x8D2));
    EXPECT_FALSE(lyric->Show());
    EXPECT_FALSE(lyric->LoadLyricText(u"[00:01.00]a"));
    ASSERT_TRUE(lyric->Init(main, 0x8D2));
    IScreenLyricCtrl* control = lyric->Control();
    ASSERT_TRUE(control);
    // A repeated Init succeeds but keeps the same control, so a pointer fetched earlier stays
    // usable.
    EXPECT_TRUE(lyric->Init(main, 0x8D2));
    EXPECT_EQ(lyric->Control(), control);
    // The lyric is bound by now, so these two failures come from the empty strings alone.
    EXPECT_FALSE(lyric->LoadLyricText(u""));
    EXPECT_FALSE(lyric->LoadLyricFile(u""));
    EXPECT_TRUE(lyric->LoadLyricText(u"[00:01.00]a"));
    EXPECT_TRUE(lyric->Show());
    EXPECT_TRUE(lyric->IsVisible());
    EXPECT_TRUE(lyric->Hide());
    EXPECT_FALSE(lyric->IsVisible());
}

TEST_F(DoDesktopLyricTest, ForwardsLinesFontColoursAndTheButtonsItHandles) {
    ASSERT_TRUE(lyric->Init(main, 0x8D2));
    ULONG lines = 0, align = 0;
    EXPECT_TRUE(lyric->SetTwoLines(TRUE));
    lyric->Control()->GetLinesAndAlign(&lines, &align);
    EXPECT_EQ(lines, 2u);
    EXPECT_EQ(align, 3u);
    LONG two = 0;
    EXPECT_TRUE(lyric->GetTwoLines(&two));
    EXPECT_EQ(two, 1);
    EXPECT_TRUE(lyric->SetTwoLines(FALSE));
    lyric->Control()->GetLinesAndAlign(&lines, &align);
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(align, 1u);

    EXPECT_FALSE(lyric->SetFont(u""));
    EXPECT_TRUE(lyric->SetFont(u"DejaVu Sans"));
    std::u16string face;
    EXPECT_TRUE(lyric->GetFont(face));
    EXPECT_EQ(face, u"DejaVu Sans");

    EXPECT_TRUE(lyric->SetColorProfile(2));
    // A refused index leaves the earlier choice standing, which is why 2 is read back below.
    EXPECT_FALSE(lyric->SetColorProfile(7));
    LONG index = -1;
    EXPECT_TRUE(lyric->GetColorProfile(&index));
    EXPECT_EQ(index, 2);
    CDesktopLyricColorMenu menu;
    HMENU built = menu.Build();
    ASSERT_TRUE(built);
    EXPECT_EQ(GetMenuItemCount(built), 4);
    // The menu was never handed the lyric, yet it ticks the current profile: index 2 gives 2001 +
    // 2 = 2003.
    EXPECT_TRUE(GetMenuState(built, 2003, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(built, 2001, MF_BYCOMMAND) & MF_CHECKED);

    // 6 makes the text larger (the window two pixels higher), 7 is the main window's, 9 hides.
    RECT before{}, after{};
    lyric->Show();
    lyric->GetRect(&before);
    lyric->OnButton(6);
    lyric->GetRect(&after);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + 2);
    lyric->OnButton(7);
    EXPECT_TRUE(lyric->IsVisible());
    lyric->OnButton(9);
    EXPECT_FALSE(lyric->IsVisible());

    EXPECT_TRUE(lyric->Lock(TRUE));
    EXPECT_TRUE(lyric->IsLocked());
    EXPECT_TRUE(lyric->Lock(FALSE));
    EXPECT_FALSE(lyric->IsLocked());
    // The profile is visible outside this object, so it is put back to 0 for whatever runs next.
    lyric->SetColorProfile(0);
}

TEST_F(DoDesktopLyricTest, ThePlayTimeComesFromThePlayManager) {
    CComPtr<IScreenLyricTimer> timer;
    ASSERT_EQ(CDesktopLyricTimer::Create(&timer), S_OK);
    // The play manager's answer as it stands (nothing plays here).
    CComPtr<IPlayManager> manager;
    ASSERT_EQ(manager.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    // Both start at 7, so the values still match if neither call writes its output.
    DWORD direct = 7;
    ULONG ms = 7;
    EXPECT_EQ(timer->GetPlayingTime(&ms), manager->GetPosition(&direct));
    EXPECT_EQ(ms, direct);
    EXPECT_EQ(timer->SetPlayingTime(1000), manager->SetPosition(1000));
    EXPECT_EQ(timer->GetPlayingTime(nullptr), E_FAIL);
    // Unbound, there is nothing to preview; bound, the placeholder line is drawn beside the thread
    // and is the preview from then on.
    std::shared_ptr<Gdiplus::Image> preview;
    EXPECT_FALSE(lyric->GetPreviewImage(preview));
    EXPECT_FALSE(preview);
    ASSERT_TRUE(lyric->Init(main, 0x8D2));
    // The limit uses the real clock, not the manual UI one, and only bounds a failure; the loop
    // ends as soon as a preview appears.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!lyric->GetPreviewImage(preview) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(preview);
    EXPECT_GT(preview->GetWidth(), 0u);
    EXPECT_GT(preview->GetHeight(), 0u);
}

}  // namespace
