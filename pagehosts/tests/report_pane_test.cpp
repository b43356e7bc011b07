// The report page host through the manifest: the song the page reads and the tip of a page that
// cannot be loaded.
#include "interfaces/report_pane.h"
#include "pagehosts/tests/host_fixture.h"

namespace vireola::pagehosts::testing {
namespace {

// Creates the pane by class identifier, gives it a browser window, then plays the page's part
// through View()->Call. The first half changes the song and reads it back as the page would; the
// second makes the page's address fail and checks what is shown instead. The creation steps use
// ASSERT because later lines dereference their results.
TEST_F(HostTest, TheReportPageReadsTheSongAndAnUnreachablePageShowsTheTip) {
    CComPtr<IReportPane> pane;
    ASSERT_EQ(pane.CoCreateInstance(CLSID_ReportPane, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    HWND window = nullptr;
    ASSERT_EQ(pane->CreateBrowserWnd(CComBSTR(u"https://ignored.example.test/"), parent, &window), S_OK);
    Pump();
    ASSERT_TRUE(IsWindow(window));
    ASSERT_TRUE(View());
    // Creating the window with an address starts no navigation; the first one comes from
    // Navigate() below.
    EXPECT_TRUE(View()->navigations.empty());
    const std::string page = ServicePage("/lyric/report");
    auto info = [&] { return View()->Call("GetCurSongInfo", {}, page).value.text; };
    EXPECT_EQ(info(), "");

    CComPtr<ISongInfo> song;
    ASSERT_EQ(song.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    song->put_SongID(u"1001");
    song->put_SongTitle(u"Morning");
    song->put_SongArtists(u"Blue River");
    song->put_SongAlbum(u"First");
    EXPECT_EQ(pane->SetCurSongInfo(song), S_OK);
    // No lyric address was put on the song, so its field stays in the string with an empty value.
    EXPECT_EQ(info(), "id:1001;name:Morning;singer:Blue River;album:First;lyricurl:");
    EXPECT_EQ(View()->Call("QuilLanguage", {}, page).value.text, "en-US");
    EXPECT_EQ(pane->SetCurSongInfo(nullptr), S_OK);
    EXPECT_EQ(info(), "");

    // Set before Navigate(), so that the load meets the 404.
    engine.failing[page] = 404;
    ASSERT_EQ(pane->Navigate(CComBSTR(Utf8ToUtf16(page).c_str())), S_OK);
    Pump();
    EXPECT_EQ(View()->shown,
              "<html><body><center>The report page cannot be opened now. Please try again "
              "later.</center></body></html>");
    EXPECT_EQ(View()->navigations.back(), "about:blank");
    EXPECT_EQ(pane->Quit(), S_OK);
}

}  // namespace
}  // namespace vireola::pagehosts::testing
