// Signing in, the online favourite lists and the text advert of the running program on an X server of
// the test's own, with the web helper showing the pages of the loopback online service (served over
// https with a certificate that test builds trust), which keeps the favourite lists: the listener
// signs in on the login window's page and his name shows; the playing song goes into his favourite
// list and shows in the Favourites tab; a list is made and renamed; the listener signs out; the text
// advert shows in the online window's link and its click is reported and opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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

// Where things are: the main window's user name, favourite button and the favourites page's lists and
// songs; the login window (420 x 480) and the page's sign-in button; the online music window's advert
// link.
constexpr int kLoginW = 420, kLoginH = 480;
constexpr int kNameX = 120, kNameY = 8, kNameW = 96, kNameH = 28;
constexpr int kFavoriteX = 136, kFavoriteY = 124;
constexpr int kListsX = 16, kListsY = 302, kListsW = 328, kRowH = 30;
constexpr int kSongsY = 430;
constexpr int kPageButtonX = 100, kPageButtonY = 120;
constexpr int kAdvertX = 340, kAdvertY = 520;
// The main window's sign-in and favourite buttons and its favourites tab; the commands of the favourite
// lists' menus and of the main menu.
constexpr int kSignInButton = 10002, kFavoriteButton = 11007;
constexpr int kFavoritesTab = 12102;
constexpr int kNewListCommand = 2, kRenameCommand = 3, kLogoutCommand = 1112;

// The service's login page: one button that signs "Ann Listener" in through the page's script object.
constexpr char kLoginPage[] =
    "<html><body style=\"margin:0\"><button id=\"in\" style=\"position:absolute;left:0;top:0;width:400px;"
    "height:240px;background:#1a7f37;color:#fff;font-size:32px\" onclick=\"window.external.SetLoginStatus("
    "'sess1','test','tok1','u1','Ann Listener',0,0)\">Sign in</button></body></html>";

class AccountsOnX : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
        ASSERT_TRUE(x.dpy);
        const fs::path cert = temp / "service.pem";
        std::ofstream(cert) << service.CertificatePem();
        // The desktop's opener of addresses, which the test only records.
        fs::create_directory(temp / "bin");
        std::ofstream(temp / "bin" / "xdg-open")
            << "#!/bin/sh\necho \"$@\" >> \"" << (temp / "opened").string() << "\"\n";
        chmod((temp / "bin" / "xdg-open").c_str(), 0755);
        env = vireola::testing::HomeEnvironment(temp.path());
        env.insert(env.end(),
                   {"DISPLAY=" + server.display, "VIREOLA_UI_BACKEND=x11", "VIREOLA_AUDIO=null",
                    "XDG_CACHE_HOME=" + (temp / "cache").string(), "VIREOLA_SERVICE_URL=" + online.BaseUrl(),
                    "VIREOLA_WEBHOST_TEST_CERT=" + cert.string(), "VIREOLA_HTTP_TEST_CERT=" + cert.string(),
                    std::string("VIREOLA_WEBHOST=") + VIREOLA_WEBHOST_TEST_HELPER,
                    "VIREOLA_SKIN=" + (fs::path(VIREOLA_PROGRAM).parent_path() / "skin.zip").string(),
                    "VIREOLA_DEBUG=+net,+app", "VIREOLA_TEST_AUTOMATION_SOCKET=" + socket});
        const char* path = std::getenv("PATH");
        env.push_back("PATH=" + (temp / "bin").string() + (path ? std::string(":") + path : std::string()));
        mp3 = vireola::testing::RepeatedMp3(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", 200);
        ASSERT_FALSE(mp3.empty());
        online.SetChannelSong({"11", "f11", mp3}, "Eleven", "Ann", "First");
        online.HoldFavorites("My Favourites");
        online.SetAnswer(
            "/ad",
            "<result><status>0</status><adinfo><textvalue>Concert tonight at the old harbour, with "
            "tickets at the door for everyone who comes</textvalue><image></image>"
            "<clickurl>http://ads.example/go</clickurl></adinfo></result>");
        vireola::testing::FakeResponse page;
        page.contentType = "text/html";
        page.body = kLoginPage;
        service.Route("GET", "/user/login", page);
        page.body = "<html><body></body></html>";
        for (const char* empty : {"/user/logout", "/music/", "/ad/window"})
            service.Route("GET", empty, page);
    }

    // The program with the test plug-in, which shows the test where its controls are.
    pid_t Start() {
        return vireola::testing::StartProcess(VIREOLA_PROGRAM, {vireola::testing::AutomationSwitch(kPlugin)},
                                              env, (temp / "stderr.txt").string());
    }
    bool MainWindowShown() {
        return Eventually([&] { return x.FindWindow(kMainW, kMainH, &left, &top); }) &&
               Eventually([&] { return x.Colours(x.Grab(left, top, kMainW, kMainH)) > 20; }) &&
               bridge.Connect();
    }
    // Clicks the main window's element where the bridge says it is, once it shows.
    void ClickElement(int id) {
        ASSERT_TRUE(bridge.ClickElement(kMainWindowTitle, id, [&](int px, int py) { x.Click(px, py); }))
            << "no element " << id;
    }
    bool Requested(const std::string& path, const std::string& inQuery = "") {
        for (const auto& request : service.Requests())
            if (request.path == path && request.query.find(inQuery) != std::string::npos)
                return true;
        return false;
    }
    std::vector<uint32_t> Name() { return x.Grab(left + kNameX, top + kNameY, kNameW, kNameH); }
    std::vector<uint32_t> Row(int row) {
        return x.Grab(left + kListsX, top + kListsY + row * kRowH + 4, kListsW, kRowH - 8);
    }
    std::vector<uint32_t> ListsArea() { return x.Grab(left + kListsX, top + kListsY, kListsW, 3 * kRowH); }
    // Signs in on the login window's page; false when the name never shows.
    ::testing::AssertionResult SignIn(const std::vector<uint32_t>& signedOutName) {
        ClickElement(kSignInButton);
        int lx = 0, ly = 0;
        if (!Eventually([&] { return x.FindWindow(kLoginW, kLoginH, &lx, &ly); }))
            return ::testing::AssertionFailure() << "no sign-in window";
        // The page shows once its green button is drawn.
        if (!Eventually([&] {
                const auto pixels = x.Grab(lx + kPageButtonX, ly + kPageButtonY, 4, 4);
                return !pixels.empty() && pixels[0] == 0x1A7F37;
            }))
            return ::testing::AssertionFailure() << "the sign-in page was not drawn";
        // A page drawn may not take clicks yet: the button is pressed again until the window goes.
        if (!Eventually([&] {
                if (!x.FindWindow(kLoginW, kLoginH, &lx, &ly))
                    return true;
                x.Click(lx + kPageButtonX, ly + kPageButtonY);
                return Eventually([&] { return !x.FindWindow(kLoginW, kLoginH, &lx, &ly); }, 2);
            }))
            return ::testing::AssertionFailure() << "the sign-in window stayed";
        if (!Eventually([&] { return Name() != signedOutName && x.Colours(Name()) > 4; }))
            return ::testing::AssertionFailure() << "no name shown";
        return ::testing::AssertionSuccess();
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
    std::vector<std::string> HeldNames() {
        std::vector<std::string> names;
        for (const auto& list : online.HeldFavorites())
            names.push_back(list.name);
        return names;
    }

    vireola::testing::TempFolder temp;
    vireola::testing::Xvfb server;
    vireola::testing::XUser x{server.display};
    vireola::testing::FakeService service{vireola::testing::FakeScheme::kHttps};
    vireola::testing::FakeOnlineService online{service};
    const std::string kPlugin = fs::path(VIREOLA_TEST_AUTOMATION).filename().string();
    const std::string socket = (temp / "rt" / "automation.sock").string();
    vireola::testing::AutomationBridge bridge{socket};
    std::vector<std::string> env;
    std::string mp3;
    int left = 0, top = 0;
};

TEST_F(AccountsOnX, SignsInKeepsTheFavouriteListsOnTheServiceAcrossARestart) {
    pid_t player = Start();
    ASSERT_TRUE(MainWindowShown()) << "no main window";
    const std::vector<uint32_t> signedOutName = Name();

    // The text advert shows in the online music window's link; its click is reported and opened.
    int bx = 0, by = 0;
    ASSERT_TRUE(Eventually([&] { return x.FindWindow(kBrowserW, kBrowserH, &bx, &by); }))
        << "no online music window";
    ASSERT_LT(bx + kAdvertX + 40, kScreenW);
    const int linkW = std::min(kBrowserW - 16, kScreenW - bx) - kAdvertX;
    ASSERT_TRUE(Eventually([&] {
        return x.Colours(x.Grab(bx + kAdvertX, by + kAdvertY - 8, linkW, 16)) > 3;
    })) << "no text advert in the link";
    ASSERT_TRUE(Eventually([&] { return Requested("/report", "adType=TEXT&actionType=Show"); }));
    x.Click(bx + kAdvertX + 20, by + kAdvertY);
    EXPECT_TRUE(Eventually([&] { return Requested("/report", "adType=TEXT&actionType=Click"); }))
        << "the click was not reported";
    EXPECT_TRUE(Eventually([&] { return ReadAll(temp / "opened") == "http://ads.example/go\n"; }));

    // Signed in on the page, the listener's name shows and his lists are asked for.
    const std::vector<uint32_t> listPage = ListsArea();
    ClickElement(kFavoritesTab);
    // The signed-out picture, once the tab has replaced the play list's page and settled.
    std::vector<uint32_t> signedOutLists;
    ASSERT_TRUE(Eventually([&] {
        const std::vector<uint32_t> before = signedOutLists;
        signedOutLists = ListsArea();
        return signedOutLists != listPage && x.Colours(signedOutLists) > 2 && signedOutLists == before;
    }));
    ASSERT_TRUE(SignIn(signedOutName)) << "no sign-in\n" << ReadAll(temp / "stderr.txt");
    EXPECT_TRUE(Eventually([&] { return Requested("/report", "type=login&uid=u1"); }));
    EXPECT_TRUE(Eventually([&] { return Requested("/fav/lists"); }));

    // The radio song, playing, goes into the default favourite list with the favourite button.
    ClickElement(kRadioTab);
    ASSERT_TRUE(Eventually([&] { return x.Colours(x.Grab(left + 272, top + kRadioRowY - 7, 60, 14)) > 2; }))
        << "no channel song listed";
    x.DoubleClick(left + 150, top + kRadioRowY);
    const auto button = [&] { return x.Grab(left + kFavoriteX - 4, top + kFavoriteY - 4, 8, 8); };
    ASSERT_TRUE(Eventually([&] { return x.Colours(button()) > 1; })) << "no favourite button";
    const std::vector<uint32_t> notFavourite = button();
    ClickElement(kFavoriteButton);
    ASSERT_TRUE(Eventually([&] {
        return online.HeldFavorites()[0].songIds == std::vector<std::string>{"11"};
    })) << "the song did not reach the service";
    EXPECT_TRUE(Eventually([&] { return button() != notFavourite; })) << "the button did not turn";
    ClickElement(kFavoritesTab);
    EXPECT_TRUE(Eventually([&] { return x.Colours(x.Grab(left + 40, top + kSongsY + 8, 200, 14)) > 2; }))
        << "the song is not in the Favourites tab";

    // A new list from the menu of the empty space.
    PickFromMenu([&] { x.Click(left + 100, top + kListsY + kRowH + 15, Button3); }, kNewListCommand);
    ASSERT_TRUE(Eventually([&] {
        return HeldNames() == std::vector<std::string>{"My Favourites", "New List 1"};
    }));
    EXPECT_TRUE(Eventually([&] { return x.Colours(Row(1)) > 2; })) << "no row for the new list";
    // Renamed in place from its own menu.
    PickFromMenu([&] { x.Click(left + 100, top + kListsY + kRowH + 15, Button3); }, kRenameCommand);
    for (KeySym key : {XK_r, XK_o, XK_a, XK_d})
        x.Key(key);
    x.Key(XK_Return);
    ASSERT_TRUE(Eventually([&] {
        return HeldNames() == std::vector<std::string>{"My Favourites", "road"};
    })) << "the list was not renamed";

    // Signed out from the main menu, the name goes and the service keeps the lists.
    PickFromMenu([&] { ClickElement(kMenuButton); }, kLogoutCommand);
    EXPECT_TRUE(Eventually([&] { return Requested("/user/logout"); }));
    EXPECT_TRUE(Eventually([&] { return Name() == signedOutName; })) << "the name stayed";
    EXPECT_EQ(HeldNames(), (std::vector<std::string>{"My Favourites", "road"}));
    EXPECT_TRUE(Eventually([&] { return ListsArea() == signedOutLists; }))
        << "the Favourites tab does not look signed out";
    kill(player, SIGTERM);
    ASSERT_EQ(vireola::testing::ExitCode(player), 0) << ReadAll(temp / "stderr.txt");

    // Started again and signed in, the lists and the song are there as they were left.
    player = Start();
    ASSERT_TRUE(MainWindowShown()) << "no main window after the restart";
    ClickElement(kFavoritesTab);
    ASSERT_TRUE(Eventually([&] { return ListsArea() == signedOutLists; })) << "not signed out at the start";
    ASSERT_TRUE(SignIn(signedOutName)) << "no second sign-in\n" << ReadAll(temp / "stderr.txt");
    EXPECT_TRUE(Eventually([&] { return x.Colours(Row(0)) > 2 && x.Colours(Row(1)) > 2; }))
        << "the lists are not shown";
    EXPECT_TRUE(Eventually([&] { return x.Colours(x.Grab(left + 40, top + kSongsY + 8, 200, 14)) > 2; }))
        << "the song is not in the default list";
    EXPECT_EQ(HeldNames(), (std::vector<std::string>{"My Favourites", "road"}));

    kill(player, SIGTERM);
    EXPECT_EQ(vireola::testing::ExitCode(player), 0) << ReadAll(temp / "stderr.txt");
}

}  // namespace
