// The player on an X server of the test's own, used as a listener would: it starts with a song, shows
// its skinned window with the song in its play list and plays, takes a second start's song over into
// the list, opens its menus from the window and from the notification area, and closes, keeping its
// place for the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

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
        dpy = XOpenDisplay(server.display.c_str());
        ASSERT_TRUE(dpy);
        // The program's windows come and go while the test looks at them.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XSetWindowBackground(dpy, DefaultRootWindow(dpy), kBackground);
        XClearWindow(dpy, DefaultRootWindow(dpy));
        XSync(dpy, False);
        fs::create_directory(temp / "rt");
        chmod((temp / "rt").c_str(), 0700);
        env = {"DISPLAY=" + server.display,
               "VIREOLA_UI_BACKEND=x11",
               "VIREOLA_AUDIO=wav:" + (temp / "out.wav").string(),
               "XDG_RUNTIME_DIR=" + (temp / "rt").string(),
               "XDG_DATA_HOME=" + (temp / "data").string(),
               "XDG_CONFIG_HOME=" + (temp / "config").string(),
               "HOME=" + temp.path().string(),
               "VIREOLA_SERVICE_URL=" + service.Url(""),
               "VIREOLA_UPDATER_TEST=1",
               "VIREOLA_SKIN=" + (fs::path(VIREOLA_PROGRAM).parent_path() / "skin.zip").string()};
    }
    void TearDown() override {
        if (dpy)
            XCloseDisplay(dpy);
    }
    Atom A(const char* name) { return XInternAtom(dpy, name, False); }

    pid_t Start(const std::vector<std::string>& args) {
        std::vector<std::string> all{VIREOLA_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        posix_spawn(&pid, VIREOLA_PROGRAM, nullptr, nullptr, argv.data(), envp.data());
        return pid;
    }
    int Wait(pid_t pid, int seconds = 90) {
        int code = -1000;
        Eventually(
            [&] {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) != pid)
                    return false;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status);
                return true;
            },
            seconds);
        if (code == -1000) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return code;
    }

    // The viewable top-level windows.
    std::vector<Window> Viewable() {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
            return out;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
                out.push_back(children[i]);
        }
        if (children)
            XFree(children);
        return out;
    }
    // The main window: 360 x 640 and viewable; its top-left on the screen.
    bool FindMainWindow(Point* at) {
        for (Window w : Viewable()) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(dpy, w, &a) && a.width == 360 && a.height == 640) {
                Window child;
                int x = 0, y = 0;
                XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
                *at = Point{x, y};
                return true;
            }
        }
        return false;
    }
    // The pixels of a screen rectangle.
    std::vector<uint32_t> Grab(int x, int y, int w, int h) {
        std::vector<uint32_t> out;
        XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, w, h, AllPlanes, ZPixmap);
        if (!img)
            return out;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                out.push_back(static_cast<uint32_t>(XGetPixel(img, i, j) & 0xFFFFFF));
        XDestroyImage(img);
        return out;
    }
    size_t Colours(const std::vector<uint32_t>& pixels) {
        return std::set<uint32_t>(pixels.begin(), pixels.end()).size();
    }
    void Click(int x, int y, unsigned button = Button1) {
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(dpy, button, True, CurrentTime);
        XTestFakeButtonEvent(dpy, button, False, CurrentTime);
        XSync(dpy, False);
    }
    void Key(KeySym sym) {
        KeyCode code = XKeysymToKeycode(dpy, sym);
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XSync(dpy, False);
    }
    // A menu opens (one more viewable window) and goes with Escape.
    void ExpectMenuOpensAndCloses(const std::function<void()>& open) {
        const size_t before = Viewable().size();
        open();
        EXPECT_TRUE(Eventually([&] { return Viewable().size() > before; })) << "no menu appeared";
        Key(XK_Escape);
        EXPECT_TRUE(Eventually([&] { return Viewable().size() == before; })) << "the menu stayed";
    }
    void Send(Window w, Atom type, long a, long b, long c, long d, long e) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = type;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = a;
        ev.xclient.data.l[1] = b;
        ev.xclient.data.l[2] = c;
        ev.xclient.data.l[3] = d;
        ev.xclient.data.l[4] = e;
        XSendEvent(dpy, w, False, NoEventMask, &ev);
        XSync(dpy, False);
    }

    Xvfb server;
    Display* dpy = nullptr;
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
    ASSERT_TRUE(Eventually([&] { return Colours(Grab(at.x, at.y, 360, 640)) > 20; }));
    EXPECT_EQ(Grab(at.x + 180, at.y + 320, 1, 1).front() == kBackground, false);

    // The song's title is shown and its time goes on.
    EXPECT_TRUE(Eventually([&] { return Colours(Grab(at.x + 128, at.y + 54, 216, 24)) > 2; }));
    const auto firstTitle = Grab(at.x + 128, at.y + 54, 216, 24);
    const auto time0 = Grab(at.x + 16, at.y + 178, 328, 16);
    EXPECT_TRUE(Eventually([&] { return Grab(at.x + 16, at.y + 178, 328, 16) != time0; }))
        << "time stands still";

    // The default play list page shows the song as its first row (title text), and nothing below it.
    const auto row = [&](int index) { return Grab(at.x + 40, at.y + 340 + 30 * index, 220, 26); };
    EXPECT_TRUE(Eventually([&] { return Colours(row(0)) > 2; })) << "no row in the default page";
    const auto emptyRow = row(1);
    EXPECT_LE(Colours(emptyRow), 2u);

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
    Send(icon, A("_XEMBED"), CurrentTime, 0, 0, static_cast<long>(tray), 0);

    // A second start hands its song over and ends; the first plays it.
    EXPECT_EQ(Wait(Start({(temp / "other song.wav").string()})), 0);
    EXPECT_TRUE(Eventually([&] { return Grab(at.x + 128, at.y + 54, 216, 24) != firstTitle; }))
        << "the new song's title did not show";
    EXPECT_TRUE(Eventually([&] { return row(1) != emptyRow && Colours(row(1)) > 2; }))
        << "the second song has no row";

    ExpectMenuOpensAndCloses([&] { Click(at.x + 266, at.y + 22); });
    ExpectMenuOpensAndCloses([&] { Click(1001, 751, Button3); });

    // Closing ends the program; the window's place is stored and used by the next start.
    Click(at.x + 330, at.y + 22);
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
