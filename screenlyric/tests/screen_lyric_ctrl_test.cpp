// The desktop lyric as the program reaches it: the class from libscreenlyric.so through the manifest,
// the options in the Settings library.
#include <gtest/gtest.h>

#include "interfaces/app_settings.h"
#include "interfaces/screenlyric.h"
#include "platform/atl/atlbase.h"
#include "platform/com/task_text.h"
#include "platform/ui/ui_test.h"
#include "testing/com_environment.h"
#include "testing/message_pump.h"

namespace {

// The initializer does the work: it registers the environment before main runs, in time for
// RUN_ALL_TESTS. GoogleTest takes ownership of the object and deletes it, so nothing here may free
// it.
[[maybe_unused]] const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new vireola::testing::ComEnvironment);

// Gives an empty pointer when the settings object cannot be created, so a caller has to test the
// result before using it. The options object outlives the settings object it came from, which is
// released on return.
CComPtr<IOptionSettings> Options() {
    CComPtr<IAppSettings> settings;
    CComPtr<IOptionSettings> options;
    if (SUCCEEDED(settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER)))
        settings->GetOptionSettings(&options);
    return options;
}

// The order matters at both ends. The toolkit state is reset and the clock made manual before a
// window exists, and the lyric object is created last. Teardown goes the other way round.
class ScreenLyricCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        vireola::ui::test::ResetAll();
        vireola::ui::test::UseManualClock();
        ASSERT_TRUE(vireola::ui::test::RegisterTestClass(u"LyricHost", DefWindowProcW, 0));
        // Created without WS_VISIBLE, so the host stays hidden; the tests need it just as a parent
        // for InitParentWnd.
        host = CreateWindowExW(0, u"LyricHost", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(lyric.CoCreateInstance(CLSID_ScreenLyricCtrl, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    }
    void TearDown() override {
        // Released by hand because the member's destructor would run after TearDown, when the host
        // window is already gone and the toolkit reset.
        lyric.Release();
        DestroyWindow(host);
        vireola::ui::test::ResetAll();
    }
    HWND host = nullptr;
    CComPtr<IScreenLyricCtrl> lyric;
};

TEST_F(ScreenLyricCtrlTest, BeforeItsWindowExistsOnlyTheProfileTableAnswers) {
    HWND hwnd = nullptr;
    LONG flag = 0;
    EXPECT_EQ(lyric->GetHostWind(&hwnd), E_FAIL);
    EXPECT_EQ(lyric->IsWindowVisible(&flag), E_FAIL);
    EXPECT_EQ(lyric->LoadFromText(const_cast<LPWSTR>(u"[00:01.00]a")), E_FAIL);
    EXPECT_EQ(lyric->SetTextColorProfileByIndex(1), E_FAIL);
    ULONG count = 0;
    EXPECT_EQ(lyric->GetTextColorProfileCount(&count), S_OK);
    EXPECT_EQ(count, 4u);
    LPWSTR name = nullptr;
    ASSERT_EQ(lyric->GetTextColorProfileName(0, &name), S_OK);
    EXPECT_EQ(vireola::TakeTaskText(name), u"1");
    // With four profiles the valid indexes are 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(lyric->GetTextColorProfileName(4, &name), E_FAIL);
    EXPECT_EQ(lyric->GetCurTextColorProfileIndex(nullptr), E_FAIL);
    // A marker that is never dereferenced: the failing call must leave the caller's pointer as it
    // was, not set it to null.
    IStream* stream = reinterpret_cast<IStream*>(0x1);
    EXPECT_EQ(lyric->GetPreviewImg(&stream), E_FAIL);
    EXPECT_EQ(stream, reinterpret_cast<IStream*>(0x1));
    // One object per process.
    CComPtr<IScreenLyricCtrl> again;
    ASSERT_EQ(again.CoCreateInstance(CLSID_ScreenLyricCtrl, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    EXPECT_EQ(again.p, lyric.p);
}

TEST_F(ScreenLyricCtrlTest, AppliesTheStoredOptionsAndStoresWhatChanges) {
    CComPtr<IOptionSettings> options = Options();
    ASSERT_TRUE(options);
    // The options are put before InitParentWnd because that call is where the control is expected
    // to pick them up.
    ASSERT_EQ(options->put_ScreenLyricLines(2), S_OK);
    ASSERT_EQ(options->put_ScreenLyricColorProfile(2), S_OK);
    ASSERT_EQ(options->put_ScreenLyricVisible(1), S_OK);
    ASSERT_EQ(lyric->InitParentWnd(host, nullptr, 0x8D2), S_OK);
    // The index starts at 9, outside the four profiles, so a call that succeeds without writing it
    // would be noticed.
    ULONG lines = 0, align = 0, index = 9;
    ASSERT_EQ(lyric->GetLinesAndAlign(&lines, &align), S_OK);
    EXPECT_EQ(lines, 2u);
    EXPECT_EQ(align, 3u);
    EXPECT_EQ(lyric->GetCurTextColorProfileIndex(&index), S_OK);
    EXPECT_EQ(index, 2u);
    LONG visible = 0;
    EXPECT_EQ(lyric->IsWindowVisible(&visible), S_OK);
    EXPECT_TRUE(visible);
    HWND hwnd = nullptr;
    ASSERT_EQ(lyric->GetHostWind(&hwnd), S_OK);
    EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);

    // A refused index changes nothing, also not the stored one.
    EXPECT_EQ(lyric->SetTextColorProfileByIndex(4), E_FAIL);
    EXPECT_EQ(lyric->GetCurTextColorProfileIndex(&index), S_OK);
    EXPECT_EQ(index, 2u);
    LONG stored = -1;
    options->get_ScreenLyricColorProfile(&stored);
    EXPECT_EQ(stored, 2);
    EXPECT_EQ(lyric->SetTextColorProfileByIndex(3), S_OK);
    options->get_ScreenLyricColorProfile(&stored);
    EXPECT_EQ(stored, 3);

    EXPECT_EQ(lyric->SetLinesAndAlign(1, 1), S_OK);
    options->get_ScreenLyricLines(&stored);
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(lyric->SetLinesAndAlign(3, 1), E_INVALIDARG);

    EXPECT_EQ(lyric->SetTextFont(const_cast<LPWSTR>(u"DejaVu Serif"), TRUE), S_OK);
    LPWSTR face = nullptr;
    ASSERT_EQ(lyric->GetTextFont(&face), S_OK);
    EXPECT_EQ(vireola::TakeTaskText(face), u"DejaVu Serif");
    options->get_ScreenLyricFont(&face);
    EXPECT_EQ(vireola::TakeTaskText(face), u"DejaVu Serif");

    EXPECT_EQ(lyric->ShowScreenLyric(SW_HIDE), S_OK);
    lyric->IsWindowVisible(&visible);
    EXPECT_FALSE(visible);
    // The settings live in one store shared by the process and the fixture does not reset them, so
    // the test writes plain values back for whatever runs next.
    options->put_ScreenLyricLines(1);
    options->put_ScreenLyricColorProfile(0);
    options->put_ScreenLyricVisible(0);
    options->put_ScreenLyricFont(u"");
}

TEST_F(ScreenLyricCtrlTest, AFileThatCannotBeReadKeepsTheLyricAndLockingLetsTheMouseThrough) {
    ASSERT_EQ(lyric->InitParentWnd(host, nullptr, 0x8D2), S_OK);
    // A missing file and a null path both give S_OK, so a caller cannot learn from the result that
    // nothing was loaded.
    EXPECT_EQ(lyric->LoadFromFile(const_cast<LPWSTR>(u"/nonexistent/song.lrc")), S_OK);
    EXPECT_EQ(lyric->LoadFromFile(nullptr), S_OK);
    LONG scrolling = 1;
    EXPECT_EQ(lyric->StartScroll(), S_OK);
    lyric->IsScrolling(&scrolling);
    EXPECT_TRUE(scrolling);
    EXPECT_EQ(lyric->Clear(), S_OK);
    lyric->IsScrolling(&scrolling);
    EXPECT_FALSE(scrolling);
    // The placeholder line is drawn beside the thread, at its own pace; once drawn it is the hidden
    // window's preview, a PNG.
    ASSERT_EQ(lyric->ShowScreenLyric(SW_HIDE), S_OK);
    IStream* stream = nullptr;
    // S_OK with a null stream means the picture is not ready yet, so both are tested. Pumping ends
    // at the first stream received, which leaves one reference to release.
    ASSERT_TRUE(vireola::testing::PumpUntil([&] { return lyric->GetPreviewImg(&stream) == S_OK && stream; }));
    LARGE_INTEGER zero{};
    // The stream may be handed over with its position elsewhere, so it is rewound before the
    // signature is read.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    BYTE head[4] = {};
    ULONG read = 0;
    stream->Read(head, 4, &read);
    stream->Release();
    EXPECT_EQ(read, 4u);
    // A PNG file begins with the byte 0x89 followed by the letters PNG, so index 1 holds the P.
    EXPECT_EQ(head[1], 'P');
    HWND hwnd = nullptr;
    lyric->GetHostWind(&hwnd);
    EXPECT_EQ(lyric->LockWindow(TRUE), S_OK);
    LONG locked = 0;
    lyric->IsWindowLocked(&locked);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    lyric->LockWindow(FALSE);
    EXPECT_FALSE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    // Moved and sized: the font follows the height.
    EXPECT_EQ(lyric->MoveToRect(100, 200, 800, 320), S_OK);
    LONG l, t, r, b;
    lyric->GetCurRect(&l, &t, &r, &b);
    EXPECT_EQ(b - t, 120);
    EXPECT_EQ(r - l, 700);
}

}  // namespace
