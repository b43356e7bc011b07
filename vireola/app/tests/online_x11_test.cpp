// The online music window of the running program on an X server of the test's own, with the loopback
// online service: the main window's button shows and hides it; a song of the radio page downloads into
// the download folder while the window stays hidden, and its download page lists it once shown; the
// lyric page shows the lyric of the playing song scrolling with it; the report link opens the report
// window. With the service's pages on https (a certificate only the tests' web helper trusts):
// the window shows the service's music page, whose script plays a song, and the report page reads
// that song's identifier.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "testing/fake_online_service.h"
#include "testing/mp3_fixture.h"
#include "testing/temp_folder.h"
#include "testing/x_server.h"  // X's macros last

namespace {

namespace fs = std::filesystem;
using vireola::testing::Eventually;

// Where things are in the program's skin: the main window (360 x 640) and its online-window button,
// its radio tab and the radio page's first song row; the online music window (720 x 540), its tabs,
// the first row of its downloaded list, its lyric area and its report link.
constexpr int kMainW = 360, kMainH = 640;
constexpr int kBrowserW = 720, kBrowserH = 540;
constexpr int kOnlineButtonX = 332, kOnlineButtonY = 226;
constexpr int kRadioTabX = 288, kRadioTabY = 274, kRadioRowY = 445;
constexpr int kDownloadsTabX = 360, kLyricTabX = 467, kTabY = 22;
constexpr int kDownloadedRowX = 228, kDownloadedRowY = 58, kDownloadedRowW = 300, kDownloadedRowH = 26;
constexpr int kLyricTop = 124, kLyricH = 344;
constexpr int kScreenW = 1024;  // the online music window opens beside the main window, partly off it
constexpr int kReportLinkX = 600, kReportLinkY = 72;
constexpr int kReportW = 480, kReportH = 420;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The pixels that are drawn in a colour near the lyric's highlight (red 0xCB, green 0x2C, blue 0x3E).
std::vector<bool> Highlighted(const std::vector<uint32_t>& pixels) {
    std::vector<bool> out;
    for (uint32_t p : pixels) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        out.push_back(r > 150 && g < 120 && b < 130 && r - g > 80);
    }
    return out;
}

size_t Count(const std::vector<bool>& mask) {
    return static_cast<size_t>(std::count(mask.begin(), mask.end(), true));
}

class OnlineWindowOnX : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
        ASSERT_TRUE(x.dpy);
        env = vireola::testing::HomeEnvironment(temp.path());
        env.insert(env.end(),
                   {"DISPLAY=" + server.display, "VIREOLA_UI_BACKEND=x11", "VIREOLA_AUDIO=null",
                    "XDG_CACHE_HOME=" + (temp / "cache").string(), "VIREOLA_SERVICE_URL=" + online.BaseUrl(),
                    "VIREOLA_SKIN=" + (fs::path(VIREOLA_PROGRAM).parent_path() / "skin.zip").string()});
        if (const char* path = std::getenv("PATH"))
            env.push_back(std::string("PATH=") + path);
        // One channel with one song of the service.
        mp3 = vireola::testing::RepeatedMp3(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", 200);
        ASSERT_FALSE(mp3.empty());
        online.SetChannelSong({"11", "f11", mp3}, "Eleven", "Ann", "First");
    }

    bool MainWindowShown() {
        return Eventually([&] { return x.FindWindow(kMainW, kMainH, &left, &top); }) &&
               Eventually([&] { return x.Colours(x.Grab(left, top, kMainW, kMainH)) > 20; });
    }
    bool BrowserShown() { return x.FindWindow(kBrowserW, kBrowserH, &bx, &by); }
    // The song file the download folder holds, "" while there is none.
    fs::path Downloaded() {
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(temp.path(), ignored); it != fs::end(it);
             it.increment(ignored))
            if (it->path().extension() == ".mp3" && it->path().parent_path().filename() == "VireolaDownload")
                return it->path();
        return {};
    }
    void PickFromMenu(const std::function<void()>& open, int downs) {
        const auto before = x.Viewable();
        open();
        Window menu = None;
        ASSERT_TRUE(Eventually([&] { return (menu = x.NewMenu(before)) != None; })) << "no menu appeared";
        for (int i = 0; i < downs; ++i)
            x.Key(XK_Down);
        x.Key(XK_Return);
        ASSERT_TRUE(Eventually([&] { return !x.Shown(menu); })) << "the menu stayed";
    }
    // The part of the lyric area on the screen.
    std::vector<uint32_t> LyricArea() {
        return x.Grab(bx, by + kLyricTop, std::min(kBrowserW, kScreenW - bx), kLyricH);
    }

    vireola::testing::TempFolder temp;
    vireola::testing::Xvfb server;
    vireola::testing::XUser x{server.display};
    vireola::testing::FakeService service;
    vireola::testing::FakeOnlineService online{service};
    std::vector<std::string> env;
    std::string mp3;
    int left = 0, top = 0, bx = 0, by = 0;
};

TEST_F(OnlineWindowOnX, DownloadsWhileHiddenListsThemAndScrollsTheLyricOfThePlayingSong) {
    const pid_t player = vireola::testing::StartProcess(VIREOLA_PROGRAM, {}, env);
    ASSERT_TRUE(MainWindowShown()) << "no main window";
    // At the first start the online music window opens beside the main window; its button hides it.
    ASSERT_TRUE(Eventually([&] { return BrowserShown(); })) << "no online music window";
    EXPECT_EQ(bx, left + kMainW);
    x.Click(left + kOnlineButtonX, top + kOnlineButtonY);
    ASSERT_TRUE(Eventually([&] { return !BrowserShown(); })) << "the button did not hide it";

    // The radio page's song, downloaded from its row menu (play, share, favourites, delete, download).
    x.Click(left + kRadioTabX, top + kRadioTabY);
    ASSERT_TRUE(Eventually([&] { return x.Colours(x.Grab(left + 272, top + kRadioRowY - 7, 60, 14)) > 2; }))
        << "no channel song listed";
    x.Click(left + 150, top + kRadioRowY);
    PickFromMenu([&] { x.Click(left + 150, top + kRadioRowY, Button3); }, 5);
    ASSERT_TRUE(Eventually([&] {
        const fs::path file = Downloaded();
        return !file.empty() && ReadAll(file) == mp3;
    })) << "the song did not arrive whole in the download folder";
    EXPECT_EQ(Downloaded().filename(), "Eleven - Ann.mp3");
    EXPECT_FALSE(BrowserShown()) << "downloading showed the window";

    // Shown again, its download page lists the song as downloaded.
    x.Click(left + kOnlineButtonX, top + kOnlineButtonY);
    ASSERT_TRUE(Eventually([&] { return BrowserShown(); }));
    // A window just shown may not have its tabs yet: the tab is clicked until its page shows.
    EXPECT_TRUE(Eventually([&] {
        x.Click(bx + kDownloadsTabX, by + kTabY);
        return Eventually(
            [&] {
                return x.Colours(x.Grab(bx + kDownloadedRowX, by + kDownloadedRowY, kDownloadedRowW,
                                        kDownloadedRowH)) > 4;
            },
            2);
    })) << "the downloaded list shows no song";

    // Played, the song's lyric shows on the lyric page: its current line moves on with the song.
    x.DoubleClick(left + 150, top + kRadioRowY);
    // The tab is clicked until its page shows, as above.
    std::vector<bool> first;
    ASSERT_TRUE(Eventually([&] {
        x.Click(bx + kLyricTabX, by + kTabY);
        return Eventually(
            [&] {
                first = Highlighted(LyricArea());
                return Count(first) > 30;
            },
            3);
    })) << "no current lyric line";
    EXPECT_TRUE(Eventually([&] {
        const auto later = Highlighted(LyricArea());
        return Count(later) > 30 && later != first;
    })) << "the current line did not change";

    // The report link opens the report window.
    x.Click(bx + kReportLinkX, by + kReportLinkY);
    int rx = 0, ry = 0;
    EXPECT_TRUE(Eventually([&] { return x.FindWindow(kReportW, kReportH, &rx, &ry); })) << "no report window";

    kill(player, SIGTERM);
    EXPECT_EQ(vireola::testing::ExitCode(player), 0);
}

TEST_F(OnlineWindowOnX, ShowsTheServicesPageAndTheReportPageReadsThePlayingSong) {
    // The pages on https; the song file stays on the plain service, where the program fetches it.
    vireola::testing::FakeService pages(vireola::testing::FakeScheme::kHttps);
    const fs::path cert = temp / "pages.pem";
    std::ofstream(cert) << pages.CertificatePem();
    for (std::string& entry : env)
        if (entry.rfind("VIREOLA_SERVICE_URL=", 0) == 0)
            entry = "VIREOLA_SERVICE_URL=" + pages.Url("");
    env.push_back("VIREOLA_WEBHOST_TEST_CERT=" + cert.string());
    env.push_back(std::string("VIREOLA_WEBHOST=") + VIREOLA_WEBHOST_TEST_HELPER);
    const std::string song =
        "{title:'Eleven',artist:'Ann',album:'First',song_id:'11',song_file_id:'f11',"
        "song_url:'" +
        online.SongUrl("f11") + "',format:'mp3',duration_msec:600000,file_size:1000000,expire_in:3600}";
    const auto page = [](const std::string& script, const std::string& colour) {
        vireola::testing::FakeResponse answer;
        answer.contentType = "text/html; charset=utf-8";
        answer.body = "<!DOCTYPE html><html><body style='margin:0;background:" + colour + "'><script>" +
                      script + "</script></body></html>";
        return answer;
    };
    pages.Route("GET", "/music/", page("external.PlaySongs([" + song + "]);", "#20b060"));
    pages.Route(
        "GET", "/lyric/report",
        page("fetch('/report-seen?song=' + encodeURIComponent(external.GetCurSongInfo()));", "#ffffff"));

    const pid_t player = vireola::testing::StartProcess(VIREOLA_PROGRAM, {}, env);
    ASSERT_TRUE(MainWindowShown()) << "no main window";
    ASSERT_TRUE(Eventually([&] { return BrowserShown(); })) << "no online music window";
    // The music page fills the page area below the tabs: most of a square of it in the page's green.
    const auto green = [&] {
        size_t n = 0;
        for (uint32_t p : x.Grab(bx + 40, by + 100, std::min(200, kScreenW - bx - 40), 200)) {
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            n += std::abs(r - 0x20) < 8 && std::abs(g - 0xb0) < 8 && std::abs(b - 0x60) < 8;
        }
        return n;
    };
    EXPECT_TRUE(Eventually([&] { return green() > 10000; })) << "the service's page does not show";

    // The page's song plays; the report link of the lyric page opens the report page, which reads it.
    x.Click(bx + kLyricTabX, by + kTabY);
    ASSERT_TRUE(Eventually([&] {
        x.Click(bx + kReportLinkX, by + kReportLinkY);
        int rx = 0, ry = 0;
        return x.FindWindow(kReportW, kReportH, &rx, &ry);
    })) << "no report window";
    std::string seen;
    EXPECT_TRUE(Eventually([&] {
        for (const auto& request : pages.Requests())
            if (request.path == "/report-seen")
                seen = vireola::testing::QueryValue(request.query, "song");
        return !seen.empty();
    })) << "the report page did not read the song";
    EXPECT_EQ(seen.rfind("id:11;", 0), 0u) << seen;

    kill(player, SIGTERM);
    EXPECT_EQ(vireola::testing::ExitCode(player), 0);
}

}  // namespace
