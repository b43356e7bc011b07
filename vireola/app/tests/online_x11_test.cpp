// The online music window of the running program on an X server of the test's own, with the loopback
// online service: the main window's button shows and hides it; a song of the radio page downloads into
// the download folder while the window stays hidden, and its download page lists it once shown, with
// the row's menu in the skin's look; the lyric page shows the lyric of the playing song scrolling with
// it; the report link opens the report window; a start with the window closed runs no web page helper
// until the window shows. With the service's pages on https (a certificate only the tests' web helper
// trusts): the window shows the service's music page, whose script plays a song, and the report page
// reads that song's identifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "testing/automation_bridge.h"
#include "testing/fake_online_service.h"
#include "testing/mp3_fixture.h"
#include "testing/temp_folder.h"
#include "testing/x_server.h"  // X's macros last
#include "vireola/app/tests/skin_layout_x11.h"

namespace {

using namespace appx11;

namespace fs = std::filesystem;
using vireola::testing::Eventually;
using vireola::testing::kMainWindowTitle;
using vireola::testing::kOnlineWindowTitle;

// Where things are in the online music window: the first row of its downloaded list, its lyric area
// and its report link.
constexpr int kDownloadedRowX = 228, kDownloadedRowY = 58, kDownloadedRowW = 300, kDownloadedRowH = 26;
constexpr int kLyricTop = 124, kLyricH = 344;
constexpr int kReportLinkX = 600, kReportLinkY = 72;
constexpr int kReportW = 480, kReportH = 420;
// The main window's online-window button, the online music window's downloads and lyric tabs; the
// download command of a row's menu.
constexpr int kOnlineButton = 11307, kDownloadsTab = 22000, kLyricTab = 24000;
constexpr int kDownloadCommand = 4;

// Whether the program runs a web page helper (a child process of that name).
bool RunsWebHelper(pid_t program) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process that ends while it is read is no helper of the program's.
        std::string stat;
        try {
            std::ifstream in(entry.path() / "stat");
            stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;
        }
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos ||
            stat.substr(open + 1, close - open - 1) != "vireola-webhost")
            continue;
        char state = 0;
        int parent = 0;
        std::istringstream(stat.substr(close + 2)) >> state >> parent;
        if (parent == program)
            return true;
    }
    return false;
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
                    "VIREOLA_SKIN=" + (fs::path(VIREOLA_PROGRAM).parent_path() / "skin.zip").string(),
                    "VIREOLA_TEST_AUTOMATION_SOCKET=" + socket});
        if (const char* path = std::getenv("PATH"))
            env.push_back(std::string("PATH=") + path);
        // One channel with one song of the service.
        mp3 = vireola::testing::RepeatedMp3(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", 200);
        ASSERT_FALSE(mp3.empty());
        online.SetChannelSong({"11", "f11", mp3}, "Eleven", "Ann", "First");
    }

    // The program with the test plug-in, which shows the test where its controls are.
    pid_t Start() {
        return vireola::testing::StartProcess(VIREOLA_PROGRAM, {vireola::testing::AutomationSwitch(kPlugin)},
                                              env);
    }
    bool MainWindowShown() {
        return Eventually([&] { return x.FindWindow(kMainW, kMainH, &left, &top); }) &&
               Eventually([&] { return x.Colours(x.Grab(left, top, kMainW, kMainH)) > 20; }) &&
               bridge.Connect();
    }
    // Clicks the element of the window where the bridge says it is, once it shows; false when it never
    // does.
    bool ClickElement(const std::string& window, int id) {
        return bridge.ClickElement(window, id, [&](int px, int py) { x.Click(px, py); });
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
    // Opens a menu with `open` and clicks its item of the command where the bridge says it is.
    void PickFromMenu(const std::function<void()>& open, int command) {
        const auto before = x.Viewable();
        open();
        Window menu = None;
        ASSERT_TRUE(Eventually([&] { return (menu = x.NewMenu(before)) != None; })) << "no menu appeared";
        ASSERT_TRUE(bridge.ClickMenuItem(command, [&](int px, int py) { x.Click(px, py); }))
            << "no item " << command;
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
    const std::string kPlugin = fs::path(VIREOLA_TEST_AUTOMATION).filename().string();
    const std::string socket = (temp / "rt" / "automation.sock").string();
    vireola::testing::AutomationBridge bridge{socket};
    std::vector<std::string> env;
    std::string mp3;
    int left = 0, top = 0, bx = 0, by = 0;
};

TEST_F(OnlineWindowOnX, DownloadsWhileHiddenListsThemAndScrollsTheLyricOfThePlayingSong) {
    const pid_t player = Start();
    ASSERT_TRUE(MainWindowShown()) << "no main window";
    // At the first start the online music window opens beside the main window; its button hides it.
    ASSERT_TRUE(Eventually([&] { return BrowserShown(); })) << "no online music window";
    EXPECT_EQ(bx, left + kMainW);
    ASSERT_TRUE(ClickElement(kMainWindowTitle, kOnlineButton));
    ASSERT_TRUE(Eventually([&] { return !BrowserShown(); })) << "the button did not hide it";

    // The radio page's song, downloaded from its row menu.
    ASSERT_TRUE(ClickElement(kMainWindowTitle, kRadioTab));
    ASSERT_TRUE(Eventually([&] { return x.Colours(x.Grab(left + 272, top + kRadioRowY - 7, 60, 14)) > 2; }))
        << "no channel song listed";
    x.Click(left + 150, top + kRadioRowY);
    PickFromMenu([&] { x.Click(left + 150, top + kRadioRowY, Button3); }, kDownloadCommand);
    ASSERT_TRUE(Eventually([&] {
        const fs::path file = Downloaded();
        return !file.empty() && ReadAll(file) == mp3;
    })) << "the song did not arrive whole in the download folder";
    EXPECT_EQ(Downloaded().filename(), "Eleven - Ann.mp3");
    EXPECT_FALSE(BrowserShown()) << "downloading showed the window";

    // Shown again, its download page lists the song as downloaded.
    ASSERT_TRUE(ClickElement(kMainWindowTitle, kOnlineButton));
    ASSERT_TRUE(Eventually([&] { return BrowserShown(); }));
    // A window just shown may not have its tabs yet: the tab is clicked until its page shows.
    EXPECT_TRUE(Eventually([&] {
        ClickElement(kOnlineWindowTitle, kDownloadsTab);
        return Eventually(
            [&] {
                return x.Colours(x.Grab(bx + kDownloadedRowX, by + kDownloadedRowY, kDownloadedRowW,
                                        kDownloadedRowH)) > 4;
            },
            2);
    })) << "the downloaded list shows no song";

    // The row's menu is drawn by the menu painter: seven white items 25 pixels high, the favourite
    // lists' submenu with the painter's arrow picture at the right.
    const int rowX = bx + kDownloadedRowX + 20, rowY = by + kDownloadedRowY + kDownloadedRowH / 2;
    x.Click(rowX, rowY);
    const auto before = x.Viewable();
    x.Click(rowX, rowY, Button3);
    Window menu = None;
    ASSERT_TRUE(Eventually([&] { return (menu = x.NewMenu(before)) != None; })) << "no row menu";
    XWindowAttributes area{};
    ASSERT_TRUE(XGetWindowAttributes(x.dpy, menu, &area));
    int mx = 0, my = 0;
    Window child = None;
    XTranslateCoordinates(x.dpy, menu, DefaultRootWindow(x.dpy), 0, 0, &mx, &my, &child);
    EXPECT_GE(area.height, 7 * 25);
    EXPECT_TRUE(Eventually([&] {
        const auto pixels = x.Grab(mx, my, area.width, area.height);
        size_t arrows = 0;
        for (int row = 0; row < area.height; ++row)
            for (int column = area.width - 17; column < area.width; ++column)
                arrows += pixels[static_cast<size_t>(row) * area.width + column] == 0x4B4B4B;
        const auto white = std::count(pixels.begin(), pixels.end(), 0xFFFFFFu);
        return arrows >= 10 && white > static_cast<long>(pixels.size() / 2);
    })) << "the row menu is not drawn in the skin's look";
    x.Key(XK_Escape);
    ASSERT_TRUE(Eventually([&] { return !x.Shown(menu); })) << "the row menu stayed";

    // Played, the song's lyric shows on the lyric page: its current line moves on with the song.
    x.DoubleClick(left + 150, top + kRadioRowY);
    // The tab is clicked until its page shows, as above.
    std::vector<bool> first;
    ASSERT_TRUE(Eventually([&] {
        ClickElement(kOnlineWindowTitle, kLyricTab);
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

    const pid_t player = Start();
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
    ASSERT_TRUE(ClickElement(kOnlineWindowTitle, kLyricTab));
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

// The web page helper costs a start nothing until a page shows: with the online music window closed
// (its start-up box unchecked, as it comes), the next start (its start-up work done) runs no helper;
// showing the window starts one.
TEST_F(OnlineWindowOnX, AStartWithTheOnlineWindowClosedRunsNoWebHelperUntilItShows) {
    pid_t player = vireola::testing::StartProcess(VIREOLA_PROGRAM, {vireola::testing::AutomationSwitch(kPlugin)}, env,
                                           (temp / "stderr.txt").string());
    ASSERT_TRUE(MainWindowShown()) << "no main window";
    ASSERT_TRUE(Eventually([&] { return BrowserShown(); })) << "no online music window";
    EXPECT_TRUE(Eventually([&] { return RunsWebHelper(player); })) << "the shown page started no helper";
    ASSERT_TRUE(ClickElement(kMainWindowTitle, kOnlineButton));
    ASSERT_TRUE(Eventually([&] { return !BrowserShown(); })) << "the button did not hide it";
    kill(player, SIGTERM);
    ASSERT_EQ(vireola::testing::ExitCode(player), 0) << ReadAll(temp / "stderr.txt");

    player = vireola::testing::StartProcess(VIREOLA_PROGRAM, {vireola::testing::AutomationSwitch(kPlugin)}, env,
                                           (temp / "stderr.txt").string());
    ASSERT_TRUE(MainWindowShown()) << "no main window after the restart";
    // The radio page lists the service's song once the start's put-off work (the requests, and the
    // work queued for idle moments) has run and the window has handled a click since.
    ASSERT_TRUE(ClickElement(kMainWindowTitle, kRadioTab));
    ASSERT_TRUE(Eventually([&] { return x.Colours(x.Grab(left + 272, top + kRadioRowY - 7, 60, 14)) > 2; }))
        << "no channel song listed";
    EXPECT_FALSE(BrowserShown()) << "the window showed although its box was unchecked";
    EXPECT_FALSE(RunsWebHelper(player)) << "a start without a page window runs the web page helper";
    ASSERT_TRUE(ClickElement(kMainWindowTitle, kOnlineButton));
    ASSERT_TRUE(Eventually([&] { return BrowserShown(); }));
    EXPECT_TRUE(Eventually([&] { return RunsWebHelper(player); })) << "the page shown started no helper";
    kill(player, SIGTERM);
    EXPECT_EQ(vireola::testing::ExitCode(player), 0) << ReadAll(temp / "stderr.txt");
}

}  // namespace
