// The player on an X server of the test's own, used as a listener would: it starts with a song, shows
// its skinned window with the song in its play list and plays, takes a second start's song over into
// the list, opens its menus from the window and from the notification area, and closes, keeping its
// place for the next start. With the test plug-in named on its command line, the test finds its
// controls through the test-automation bridge, clicks them where they are and reads what they show.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "testing/automation_bridge.h"
#include "testing/fake_service.h"
#include "testing/mp3_fixture.h"
#include "testing/temp_folder.h"
#include "testing/wav_builder.h"
// X's macros last: they would break the headers above.
#include <X11/Xatom.h>
#include "testing/x_server.h"
#include "vireola/app/tests/skin_layout_x11.h"

namespace {

using namespace appx11;

using vireola::testing::AutomationBridge;
using vireola::testing::BridgeElement;
using vireola::testing::Eventually;
using vireola::testing::kMainWindowTitle;
using vireola::testing::TempFolder;
using vireola::testing::XUser;
using vireola::testing::Xvfb;
namespace fs = std::filesystem;

class PlayerOnX : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
        ASSERT_TRUE(dpy);
        XSetWindowBackground(dpy, DefaultRootWindow(dpy), kBackground);
        XClearWindow(dpy, DefaultRootWindow(dpy));
        XSync(dpy, False);
        env = vireola::testing::HomeEnvironment(temp.path());
        env.insert(env.end(),
                   {"DISPLAY=" + server.display, "VIREOLA_UI_BACKEND=x11",
                    "VIREOLA_AUDIO=wav:" + (temp / "out.wav").string(),
                    "VIREOLA_SERVICE_URL=" + service.Url(""), "VIREOLA_UPDATER_TEST=1",
                    "VIREOLA_SKIN=" + (fs::path(VIREOLA_PROGRAM).parent_path() / "skin.zip").string(),
                    "VIREOLA_TEST_AUTOMATION_SOCKET=" + socket});
    }
    Atom A(const char* name) { return XInternAtom(dpy, name, False); }

    pid_t Start(const std::vector<std::string>& args) {
        return vireola::testing::StartProcess(VIREOLA_PROGRAM, args, env);
    }
    int Wait(pid_t pid) { return vireola::testing::ExitCode(pid); }

    // The main window: 360 x 640 and viewable; its top-left on the screen.
    bool FindMainWindow(Point* at) { return x.FindWindow(360, 640, &at->x, &at->y); }
    // A menu opens (one more viewable window) and goes with Escape.
    void ExpectMenuOpensAndCloses(const std::function<void()>& open) {
        const auto before = x.Viewable();
        open();
        Window menu = None;
        EXPECT_TRUE(Eventually([&] { return (menu = x.NewMenu(before)) != None; })) << "no menu appeared";
        x.Key(XK_Escape);
        EXPECT_TRUE(Eventually([&] { return menu == None || !x.Shown(menu); })) << "the menu stayed";
    }

    Xvfb server;
    XUser x{server.display};
    Display* const dpy = x.dpy;
    // Update checks and usage reports stay on this machine.
    vireola::testing::FakeService service;
    TempFolder temp;
    std::vector<std::string> env;
    // The test plug-in beside the program, named on its command line, serves the bridge on the socket
    // in the test's private runtime folder.
    const fs::path plugin = VIREOLA_TEST_AUTOMATION;
    const std::string pluginFile = plugin.filename().string();
    const std::string socket = (temp / "rt" / "automation.sock").string();
};

TEST_F(PlayerOnX, PlaysHandsOverOpensItsMenusAndKeepsItsPlace) {
    const std::string mp3 =
        vireola::testing::RepeatedMp3(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", 40);
    ASSERT_FALSE(mp3.empty());
    std::ofstream(temp / "song.mp3", std::ios::binary) << mp3;
    const auto other = vireola::testing::WavBuilder().Tone(20000).Build();
    std::ofstream(temp / "other song.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(other.data()), static_cast<std::streamsize>(other.size()));

    // A notification area, for the tray icon to dock into.
    vireola::testing::FakeTray tray(dpy, 990, 740);

    pid_t player = Start({vireola::testing::AutomationSwitch(pluginFile), (temp / "song.mp3").string()});
    Point at{};
    ASSERT_TRUE(Eventually([&] { return FindMainWindow(&at); })) << "no main window";
    // The skin is drawn: the window is not the screen's background and has many colours.
    ASSERT_TRUE(Eventually([&] { return x.Colours(x.Grab(at.x, at.y, 360, 640)) > 20; }));
    EXPECT_EQ(x.Grab(at.x + 180, at.y + 320, 1, 1).front() == kBackground, false);

    // The song's title is shown and its time goes on.
    EXPECT_TRUE(Eventually([&] { return x.Colours(x.Grab(at.x + 128, at.y + 54, 216, 24)) > 2; }));
    const auto firstTitle = x.Grab(at.x + 128, at.y + 54, 216, 24);
    const auto time0 = x.Grab(at.x + 16, at.y + 178, 328, 16);
    EXPECT_TRUE(Eventually([&] { return x.Grab(at.x + 16, at.y + 178, 328, 16) != time0; }))
        << "time stands still";

    // The default play list page shows the song as its first row (title text), and nothing below it.
    const auto row = [&](int index) { return x.Grab(at.x + 40, at.y + 340 + 30 * index, 220, 26); };
    EXPECT_TRUE(Eventually([&] { return x.Colours(row(0)) > 2; })) << "no row in the default page";
    const auto emptyRow = row(1);
    EXPECT_LE(x.Colours(emptyRow), 2u);

    // The tray icon docks.
    ASSERT_TRUE(tray.Dock()) << "the tray icon did not ask to dock";

    // A second start hands its song over and ends; the first plays it.
    EXPECT_EQ(Wait(Start({(temp / "other song.wav").string()})), 0);
    EXPECT_TRUE(Eventually([&] { return x.Grab(at.x + 128, at.y + 54, 216, 24) != firstTitle; }))
        << "the new song's title did not show";
    EXPECT_TRUE(Eventually([&] { return row(1) != emptyRow && x.Colours(row(1)) > 2; }))
        << "the second song has no row";

    AutomationBridge bridge(socket);
    ASSERT_TRUE(bridge.Connect()) << "the plug-in does not serve";
    const auto click = [&](int px, int py) { x.Click(px, py); };
    ExpectMenuOpensAndCloses([&] { EXPECT_TRUE(bridge.ClickElement(kMainWindowTitle, kMenuButton, click)); });
    ExpectMenuOpensAndCloses([&] { x.Click(1001, 751, Button3); });

    // Closing ends the program; the window's place is stored and used by the next start.
    ASSERT_TRUE(bridge.ClickElement(kMainWindowTitle, kCloseButton, click));
    EXPECT_EQ(Wait(player), 0);
    pid_t again = Start({});
    Point next{};
    ASSERT_TRUE(Eventually([&] { return FindMainWindow(&next); }));
    EXPECT_EQ(next.x, at.x);
    EXPECT_EQ(next.y, at.y);
    kill(again, SIGTERM);
    EXPECT_EQ(Wait(again), 0);
}

TEST_F(PlayerOnX, EndsAsAtALogoutWhenItsDisplayGoesAway) {
    auto session = std::make_unique<Xvfb>();
    ASSERT_FALSE(session->display.empty());
    for (std::string& entry : env)
        if (entry.rfind("DISPLAY=", 0) == 0)
            entry = "DISPLAY=" + session->display;
    const pid_t player = Start({});
    {
        XUser user{session->display};
        Point at{};
        ASSERT_TRUE(Eventually([&] { return user.FindWindow(360, 640, &at.x, &at.y); })) << "no main window";
    }
    session.reset();
    // 0 after its own end; 1 when a thread caught in the X library kept that end from running.
    const int code = Wait(player);
    EXPECT_TRUE(code == 0 || code == 1) << code;
}

// The program with the test plug-in of its folder named on its command line. Its standard error
// (VIREOLA_DEBUG=+app) goes to errors.txt.
class BridgeOnX : public PlayerOnX {
protected:
    void SetUp() override {
        PlayerOnX::SetUp();
        env.push_back("VIREOLA_DEBUG=+app");
        fs::create_directory(temp / "start");
    }
    pid_t StartIn(const std::vector<std::string>& args) {
        return vireola::testing::StartProcess(VIREOLA_PROGRAM, args, env, errors, "",
                                              (temp / "start").string());
    }
    bool Traced(const std::string& text) {
        return vireola::testing::ReadBytes(errors).find(text) != std::string::npos;
    }
    // Whether the process has the file of that name mapped.
    static bool Maps(pid_t pid, const std::string& name) {
        return vireola::testing::ReadBytes("/proc/" + std::to_string(pid) + "/maps").find("/" + name) !=
               std::string::npos;
    }
    // The element of the main window once it satisfies the condition.
    std::optional<BridgeElement> MainElementOnce(AutomationBridge& bridge, int id,
                                                 const std::function<bool(const BridgeElement&)>& holds) {
        std::optional<BridgeElement> element;
        Eventually([&] {
            element = bridge.Find(kMainWindowTitle, id);
            return element && holds(*element);
        });
        return element && holds(*element) ? element : std::nullopt;
    }

    const std::string errors = (temp / "errors.txt").string();
};

TEST_F(BridgeOnX, FindsThePlayButtonTitleAndVolumeAndAClickOnPlayPlaysTheSong) {
    const std::string mp3 =
        vireola::testing::RepeatedMp3(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", 40);
    ASSERT_FALSE(mp3.empty());
    std::ofstream(temp / "song.mp3", std::ios::binary) << mp3;
    const std::string bridgeSwitch = vireola::testing::AutomationSwitch(pluginFile);
    const auto visible = [](const BridgeElement& e) { return !e.Hidden(); };
    const auto hidden = [](const BridgeElement& e) { return e.Hidden(); };

    // A start with the song plays it and keeps it in the default list: the title is the song's and
    // pause stands where play was. The volume slider shows the stored volume, not the layout's.
    pid_t first = StartIn({bridgeSwitch, (temp / "song.mp3").string()});
    Point at{};
    ASSERT_TRUE(Eventually([&] { return FindMainWindow(&at); })) << "no main window";
    {
        AutomationBridge bridge(socket);
        ASSERT_TRUE(bridge.Connect()) << "the plug-in does not serve";
        EXPECT_TRUE(MainElementOnce(bridge, 11101, [](const BridgeElement& e) {
            return e.text == "Fixture";
        })) << "the song's title did not show";
        EXPECT_TRUE(MainElementOnce(bridge, 11002, hidden));
        EXPECT_TRUE(MainElementOnce(bridge, 11003, visible));
        const auto volume = bridge.Find(kMainWindowTitle, 11202);
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->type, "slider");
        EXPECT_EQ(volume->value, 50);
        // Closed by a click on its close button where the bridge says it is.
        const auto close = bridge.Find(kMainWindowTitle, kCloseButton);
        ASSERT_TRUE(close);
        x.Click(close->CentreX(), close->CentreY());
    }
    EXPECT_EQ(Wait(first), 0);
    EXPECT_FALSE(fs::exists(socket)) << "the plug-in was not taken down at shutdown";

    // The next start waits with the song in its list: play shows and the title is not the song's.
    pid_t second = StartIn({bridgeSwitch});
    AutomationBridge bridge(socket);
    ASSERT_TRUE(bridge.Connect());
    const auto play = MainElementOnce(bridge, 11002, visible);
    const auto title = bridge.Find(kMainWindowTitle, 11101);
    const auto volume = bridge.Find(kMainWindowTitle, 11202);
    ASSERT_TRUE(play && title && volume);
    EXPECT_EQ(play->type, "imgbtn");
    EXPECT_EQ(title->type, "text");
    EXPECT_NE(title->text, "Fixture");
    EXPECT_EQ(volume->value, 50);
    ASSERT_TRUE(Eventually([&] { return FindMainWindow(&at); }));
    EXPECT_TRUE(play->left >= at.x && play->right <= at.x + 360 && play->top >= at.y &&
                play->bottom <= at.y + 640)
        << "the play button lies outside the main window";

    // A click where the bridge puts the play button plays the song.
    x.Click(play->CentreX(), play->CentreY());
    EXPECT_TRUE(MainElementOnce(bridge, 11002, hidden)) << "play still shows";
    EXPECT_TRUE(MainElementOnce(bridge, 11003, visible)) << "pause does not show";
    EXPECT_TRUE(MainElementOnce(bridge, 11101, [](const BridgeElement& e) { return e.text == "Fixture"; }))
        << "the title did not change to the song's";
    // The settings and online music windows' elements are looked for in their own windows.
    EXPECT_FALSE(bridge.Find(vireola::testing::kSettingsWindowTitle, 11002));
    EXPECT_FALSE(bridge.Find(kMainWindowTitle, 999999));
    kill(second, SIGTERM);
    EXPECT_EQ(Wait(second), 0);
}

// The program on its display, ended by a stop signal at moments of its start and by its close button:
// every thread it started has ended when main returns (the display's reader among them), and the
// sanitizers find nothing at the exit.
TEST_F(BridgeOnX, EveryThreadHasEndedWhenTheProgramEndsOnItsDisplay) {
    enum End { kStopAtOnce, kStopOnceShown, kCloseClicked };
    for (End end : {kStopAtOnce, kStopOnceShown, kCloseClicked}) {
        SCOPED_TRACE(::testing::Message() << "end " << end);
        fs::remove(errors);
        const pid_t player = StartIn({vireola::testing::AutomationSwitch(pluginFile)});
        ASSERT_GT(player, 0);
        if (end == kStopAtOnce) {
            // As it becomes the running player, before its windows; it has taken its stop signals.
            ASSERT_TRUE(Eventually([&] { return fs::exists(temp / "rt" / "vireola" / "instance.sock"); }))
                << vireola::testing::ReadBytes(errors);
            kill(player, SIGTERM);
        } else {
            Point at{};
            ASSERT_TRUE(Eventually([&] { return FindMainWindow(&at); })) << "no main window";
            if (end == kStopOnceShown) {
                kill(player, SIGTERM);
            } else {
                AutomationBridge bridge(socket);
                ASSERT_TRUE(bridge.Connect()) << "the plug-in does not serve";
                ASSERT_TRUE(
                    bridge.ClickElement(kMainWindowTitle, kCloseButton, [&](int px, int py) { x.Click(px, py); }));
            }
        }
        EXPECT_EQ(Wait(player), 0);
        const std::string said = vireola::testing::ReadBytes(errors);
        EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
        EXPECT_NE(said.find("no other thread runs as the program ends"), std::string::npos) << said;
    }
}

TEST_F(BridgeOnX, LoadsNoPlugInWithoutTheSwitchOrFromOutsideItsFolder) {
    // Copies under the plug-in's own name in the folder the program starts in, and elsewhere.
    fs::copy_file(plugin, temp / "start" / pluginFile);
    fs::create_directory(temp / "elsewhere");
    fs::copy_file(plugin, temp / "elsewhere" / pluginFile);
    struct Case {
        std::vector<std::string> args;
        const char* trace;  // what the program says at the point where it would load the plug-in
    } cases[] = {
        {{}, "no test plug-in named"},
        {{vireola::testing::AutomationSwitch((temp / "elsewhere" / pluginFile).string())},
         "test plug-in refused"},
        {{vireola::testing::AutomationSwitch("../start/" + pluginFile)}, "test plug-in refused"},
    };
    for (const Case& c : cases) {
        fs::remove(errors);
        pid_t player = StartIn(c.args);
        EXPECT_TRUE(Eventually([&] { return Traced(c.trace); })) << c.trace;
        EXPECT_FALSE(Maps(player, pluginFile)) << c.trace;
        EXPECT_FALSE(fs::exists(socket)) << c.trace;
        kill(player, SIGTERM);
        EXPECT_EQ(Wait(player), 0) << c.trace;
    }
}

}  // namespace

// Without a sound device the song plays silently, and the window says so once, in its notice strip.
TEST_F(BridgeOnX, WithoutASoundDeviceTheNoticeStripSaysSo) {
    constexpr int kNoticeStripTextId = 12051;  // the strip's text (its header's types clash with X's)
    const std::string mp3 =
        vireola::testing::RepeatedMp3(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", 40);
    ASSERT_FALSE(mp3.empty());
    std::ofstream(temp / "song.mp3", std::ios::binary) << mp3;
    // ALSA with a configuration that defines no device at all.
    std::ofstream(temp / "asound.conf") << "";
    for (std::string& e : env)
        if (e.rfind("VIREOLA_AUDIO=", 0) == 0)
            e = "VIREOLA_AUDIO=alsa";
    env.push_back("ALSA_CONFIG_PATH=" + (temp / "asound.conf").string());
    const pid_t player = StartIn({vireola::testing::AutomationSwitch(pluginFile), (temp / "song.mp3").string()});
    AutomationBridge bridge(socket);
    ASSERT_TRUE(bridge.Connect()) << "the plug-in does not serve";
    EXPECT_TRUE(MainElementOnce(bridge, kNoticeStripTextId, [](const BridgeElement& e) {
        return e.text == "No sound device could be opened: songs play without sound.";
    })) << vireola::testing::ReadBytes(errors);
    kill(player, SIGTERM);
    EXPECT_EQ(Wait(player), 0);
    const std::string said = vireola::testing::ReadBytes(errors);
    const size_t first = said.find("no sound device");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(said.find("no sound device", first + 1), std::string::npos) << said;
}
