// The player on an X server of the test's own, used as a listener would: it starts with a song, shows
// its skinned window with the song in its play list and plays, takes a second start's song over into
// the list, opens its menus from the window and from the notification area, and closes, keeping its
// place for the next start.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "testing/fake_service.h"
#include "testing/mp3_fixture.h"
#include "testing/temp_folder.h"
#include "testing/wav_builder.h"
// X's macros last: they would break the headers above.
#include <X11/Xatom.h>
#include "testing/x_server.h"

namespace {

using vireola::testing::Eventually;
using vireola::testing::TempFolder;
using vireola::testing::XUser;
using vireola::testing::Xvfb;
namespace fs = std::filesystem;

constexpr uint32_t kBackground = 0x123456;

struct Point {
    int x = 0, y = 0;
};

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
                    "VIREOLA_SKIN=" + (fs::path(VIREOLA_PROGRAM).parent_path() / "skin.zip").string()});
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
        const size_t before = x.Viewable().size();
        open();
        EXPECT_TRUE(Eventually([&] { return x.Viewable().size() > before; })) << "no menu appeared";
        x.Key(XK_Escape);
        EXPECT_TRUE(Eventually([&] { return x.Viewable().size() == before; })) << "the menu stayed";
    }

    Xvfb server;
    XUser x{server.display};
    Display* const dpy = x.dpy;
    // Update checks and usage reports stay on this machine.
    vireola::testing::FakeService service;
    TempFolder temp;
    std::vector<std::string> env;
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
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    Window tray = XCreateWindow(dpy, DefaultRootWindow(dpy), 990, 740, 22, 22, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(dpy, tray);
    XSelectInput(dpy, tray, SubstructureNotifyMask);
    XSetSelectionOwner(dpy, A("_NET_SYSTEM_TRAY_S0"), tray, CurrentTime);
    XSync(dpy, False);

    pid_t player = Start({(temp / "song.mp3").string()});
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
    XEvent dock{};
    ASSERT_TRUE(Eventually([&] {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == ClientMessage && e.xclient.message_type == A("_NET_SYSTEM_TRAY_OPCODE") &&
                e.xclient.data.l[1] == 0) {
                dock = e;
                return true;
            }
        }
        return false;
    })) << "the tray icon did not ask to dock";
    const auto icon = static_cast<Window>(dock.xclient.data.l[2]);
    XReparentWindow(dpy, icon, tray, 0, 0);
    XMapWindow(dpy, icon);
    XEvent embed{};
    embed.xclient = {ClientMessage, 0, False, dpy, icon, A("_XEMBED"), 32, {}};
    embed.xclient.data.l[3] = static_cast<long>(tray);  // the embedder; [0], the time, is CurrentTime
    XSendEvent(dpy, icon, False, NoEventMask, &embed);
    XSync(dpy, False);

    // A second start hands its song over and ends; the first plays it.
    EXPECT_EQ(Wait(Start({(temp / "other song.wav").string()})), 0);
    EXPECT_TRUE(Eventually([&] { return x.Grab(at.x + 128, at.y + 54, 216, 24) != firstTitle; }))
        << "the new song's title did not show";
    EXPECT_TRUE(Eventually([&] { return row(1) != emptyRow && x.Colours(row(1)) > 2; }))
        << "the second song has no row";

    ExpectMenuOpensAndCloses([&] { x.Click(at.x + 266, at.y + 22); });
    ExpectMenuOpensAndCloses([&] { x.Click(1001, 751, Button3); });

    // Closing ends the program; the window's place is stored and used by the next start.
    x.Click(at.x + 330, at.y + 22);
    EXPECT_EQ(Wait(player), 0);
    pid_t again = Start({});
    Point next{};
    ASSERT_TRUE(Eventually([&] { return FindMainWindow(&next); }));
    EXPECT_EQ(next.x, at.x);
    EXPECT_EQ(next.y, at.y);
    kill(again, SIGTERM);
    EXPECT_EQ(Wait(again), 0);
    XDestroyWindow(dpy, tray);
}

}  // namespace
