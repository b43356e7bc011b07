// The desktop lyric of the player on an X server of the test's own, with and without a compositing
// manager, used as a listener would: shown from the main window's button while a song with an LRC
// beside it plays, its highlight moving; locked, clicks go through it to the window below; its colour
// menu's choice is kept across a start; its bar's buttons reach the player; the main menu drawn in
// the skin's look answers the keyboard.
//
// VIREOLA_TEST_SHOTS=<folder> keeps the screenshots the test looks at, as PNG files.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "testing/automation_bridge.h"
#include "testing/fake_service.h"
#include "testing/image_builder.h"
#include "testing/temp_folder.h"
#include "testing/wav_builder.h"
// X's macros last: they would break the headers above.
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include "testing/window_manager.h"
#include "testing/x_server.h"
#include "vireola/app/tests/skin_layout_x11.h"

namespace {

using namespace appx11;

using vireola::testing::Eventually;
using vireola::testing::kMainWindowTitle;
using vireola::testing::TempFolder;
using vireola::testing::XUser;
using vireola::testing::Xvfb;
namespace fs = std::filesystem;

// The main window's desktop-lyric button; the main menu's lock of the desktop lyric and the colour
// menu's third profile.
constexpr int kLyricButton = 11306;
constexpr int kLockCommand = 1114, kThirdProfileCommand = 2003;

struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};

int Red(uint32_t p) {
    return static_cast<int>(p >> 16 & 0xFF);
}
int Green(uint32_t p) {
    return static_cast<int>(p >> 8 & 0xFF);
}
int Blue(uint32_t p) {
    return static_cast<int>(p & 0xFF);
}
// The sung part in the first colour profile (blues) and in the third (oranges).
bool Bluish(uint32_t p) {
    return Blue(p) > 150 && Red(p) < 70 && Green(p) > 80;
}
bool Orange(uint32_t p) {
    return Red(p) > 180 && Blue(p) < 70 && Green(p) < 180;
}
size_t CountOf(const std::vector<uint32_t>& px, bool (*test)(uint32_t)) {
    return static_cast<size_t>(std::count_if(px.begin(), px.end(), test));
}

class DesktopLyricOnX : public ::testing::Test {
protected:
    // With a compositor (the command given, xcompmgr without shadows by default), under openbox when
    // asked.
    void Prepare(bool compositor, std::vector<std::string> command = {"/usr/bin/xcompmgr", "-n"},
                 bool windowManager = false) {
        ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
        ASSERT_TRUE(dpy);
        // The desktop's colour, also for a compositor, which paints the root from the pixmap named
        // _XSETROOT_ID.
        const Window root = DefaultRootWindow(dpy);
        const Pixmap tile = XCreatePixmap(dpy, root, 1, 1, static_cast<unsigned>(DefaultDepth(dpy, 0)));
        GC gc = XCreateGC(dpy, tile, 0, nullptr);
        XSetForeground(dpy, gc, kBackground);
        XFillRectangle(dpy, tile, gc, 0, 0, 1, 1);
        XFreeGC(dpy, gc);
        XChangeProperty(dpy, root, XInternAtom(dpy, "_XSETROOT_ID", False), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&tile), 1);
        XSetWindowBackground(dpy, root, kBackground);
        XClearWindow(dpy, root);
        XSync(dpy, False);
        if (windowManager) {
            windows =
                std::make_unique<vireola::testing::WindowManager>(dpy, server.display, temp / "openbox");
            ASSERT_TRUE(windows->Running()) << "openbox did not start";
        }
        if (compositor) {
            ASSERT_NO_FATAL_FAILURE(StartCompositor(command));
        }
        env = vireola::testing::HomeEnvironment(temp.path());
        env.insert(env.end(),
                   {"DISPLAY=" + server.display, "VIREOLA_UI_BACKEND=x11",
                    "VIREOLA_AUDIO=wav:" + (temp / "out.wav").string(),
                    "VIREOLA_SERVICE_URL=" + service.Url(""), "VIREOLA_UPDATER_TEST=1",
                    "VIREOLA_SKIN=" + (fs::path(VIREOLA_PROGRAM).parent_path() / "skin.zip").string(),
                    "VIREOLA_TEST_AUTOMATION_SOCKET=" + socket});
        // Two songs of a minute with the lyric beside the first: a long line every four seconds.
        vireola::testing::WavSpec spec;
        spec.channels = 1;
        spec.sampleRate = 8000;
        for (const char* name : {"song.wav", "second.wav"}) {
            const auto wav = vireola::testing::WavBuilder(spec).Tone(60000, 0.1).Build();
            std::ofstream(temp / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        }
        std::ofstream lrc(temp / "song.lrc", std::ios::binary);
        lrc << "[ti:Test]\n";
        for (int i = 0; i < 15; ++i)
            lrc << "[00:" << (i * 4 < 10 ? "0" : "") << i * 4 << ".00]Singing the line number " << i + 1
                << " of this song\n";
    }
    void StartCompositor(std::vector<std::string> command) {
        const std::string program = command.front();
        command.erase(command.begin());
        manager = vireola::testing::StartProcess(program, command, {"DISPLAY=" + server.display});
        ASSERT_TRUE(Eventually([&] { return CompositorRuns(); })) << program << " did not start";
    }
    void StopCompositor() {
        kill(manager, SIGTERM);
        vireola::testing::ExitCode(manager);
        manager = -1;
        ASSERT_TRUE(Eventually([&] { return !CompositorRuns(); })) << "the compositor stays";
    }
    bool CompositorRuns() {
        return XGetSelectionOwner(dpy, XInternAtom(dpy, "_NET_WM_CM_S0", False)) != None;
    }
    void TearDown() override {
        if (player > 0) {
            kill(player, SIGTERM);
            vireola::testing::ExitCode(player);
        }
        if (manager > 0) {
            kill(manager, SIGTERM);
            vireola::testing::ExitCode(manager);
        }
    }

    void Shot(const std::string& name, const Area& a) {
        const char* folder = getenv("VIREOLA_TEST_SHOTS");
        if (!folder)
            return;
        std::vector<uint32_t> px = x.Grab(a.x, a.y, a.w, a.h);
        for (uint32_t& p : px)
            p |= 0xFF000000u;
        const auto png = vireola::testing::MakePng(a.w, a.h, px);
        std::ofstream(fs::path(folder) / (name + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    std::vector<uint32_t> Grab(const Area& a) { return x.Grab(a.x, a.y, a.w, a.h); }

    bool FindMainWindow() { return x.FindWindow(360, 640, &mainAt.x, &mainAt.y); }
    // The first viewable window that passes the test, and its area on the screen.
    bool FindArea(const std::function<bool(Window, const XWindowAttributes&)>& wanted, Area* out) {
        for (Window w : x.Viewable()) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(dpy, w, &a) || !wanted(w, a))
                continue;
            Window child;
            XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &out->x, &out->y, &child);
            out->w = a.width;
            out->h = a.height;
            return true;
        }
        return false;
    }
    // The desktop lyric's windows: 500 to 1000 pixels wide, 66 high a line (one or two lines).
    bool FindLyric(Area* out) {
        return FindArea(
            [](Window, const XWindowAttributes& a) {
                return (a.height == 66 || a.height == 132) && a.width >= 500 && a.width <= 1000;
            },
            out);
    }
    // The bar of buttons (256 x 28) while it shows.
    bool FindBar(Area* out) {
        return FindArea([](Window, const XWindowAttributes& a) { return a.width == 256 && a.height == 28; },
                        out);
    }
    // A new viewable window after open(): its area.
    bool Opened(const std::function<void()>& open, Area* out) {
        const std::vector<Window> before = x.Viewable();
        open();
        return Eventually([&] {
            return FindArea(
                [&](Window w, const XWindowAttributes& a) {
                    return a.width >= 40 && std::find(before.begin(), before.end(), w) == before.end();
                },
                out);
        });
    }
    // The program with the test plug-in, which shows the test where its controls are.
    void Start(const std::vector<std::string>& songs = {"song.wav", "second.wav"}) {
        std::vector<std::string> args{vireola::testing::AutomationSwitch(kPlugin)};
        for (const std::string& song : songs)
            args.push_back((temp / song).string());
        player = vireola::testing::StartProcess(VIREOLA_PROGRAM, args, env);
        ASSERT_TRUE(Eventually([&] { return FindMainWindow(); })) << "no main window";
        ASSERT_TRUE(Eventually([&] { return x.Colours(x.Grab(mainAt.x, mainAt.y, 360, 640)) > 20; }));
        ASSERT_TRUE(bridge.Connect()) << "the plug-in does not serve";
    }
    // Clicks the main window's element where the bridge says it is, once it shows.
    void ClickElement(int id) {
        ASSERT_TRUE(bridge.ClickElement(kMainWindowTitle, id, [&](int px, int py) { x.Click(px, py); }))
            << "no element " << id;
    }
    // Chooses the command of the open menu by the keyboard: Down until the bridge says it is selected,
    // then Return; the menu goes.
    void ChooseByKeys(int command) {
        ASSERT_TRUE(bridge.WaitForMenuItem(command)) << "no item " << command;
        const size_t shown = x.Viewable().size();
        ASSERT_TRUE(bridge.SelectMenuItemBy(command, [&] { x.Key(XK_Down); }))
            << "Down never reached " << command;
        x.Key(XK_Return);
        ASSERT_TRUE(Eventually([&] { return x.Viewable().size() < shown; })) << "the menu stayed";
    }
    // Shows the desktop lyric with the main window's button, once the song plays.
    void ShowLyric(Area* lyric) {
        ClickElement(kLyricButton);
        ASSERT_TRUE(Eventually([&] { return FindLyric(lyric); })) << "no desktop lyric";
    }
    // The lyric shown, the pointer away: the desktop shows between its letters, and a shadow's width
    // around the window is the desktop's colour (on the screen, away from the other windows and the
    // shadows they may have).
    void ExpectNoShadow() {
        ASSERT_NO_FATAL_FAILURE(Start());
        Area lyric;
        ASSERT_NO_FATAL_FAILURE(ShowLyric(&lyric));
        ExpectNoShadowAround(lyric);
    }
    void ExpectNoShadowAround(const Area& lyric) {
        x.MoveTo(5, 5);
        // Looked at once the compositor shows the lyric's text.
        ASSERT_TRUE(Eventually([&] { return CountOf(Grab(lyric), Bluish) > 50; })) << "no highlight";
        // The program's other windows (the main and the online music window), with their shadows;
        // looked for again with each look, as the lyric's windows may still be settling their size.
        const int margin = 20, shade = 40;
        std::vector<Area> others;
        const auto findOthers = [&] {
            others.clear();
            for (Window w : x.Viewable()) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(dpy, w, &a) && (a.width != lyric.w || a.height != lyric.h))
                    others.push_back(
                        Area{a.x - shade, a.y - shade, a.width + 2 * shade, a.height + 2 * shade});
            }
        };
        const auto covered = [&](int sx, int sy) {
            return std::any_of(others.begin(), others.end(), [&](const Area& o) {
                return sx >= o.x && sx < o.x + o.w && sy >= o.y && sy < o.y + o.h;
            });
        };
        const Area around{std::max(0, lyric.x - margin), std::max(0, lyric.y - margin), 0, 0};
        const int right = std::min(DisplayWidth(dpy, 0), lyric.x + lyric.w + margin);
        const int bottom = std::min(DisplayHeight(dpy, 0), lyric.y + lyric.h + margin);
        const Area shot{around.x, around.y, right - around.x, bottom - around.y};
        size_t inside = 0, insideDesktop = 0, outside = 0, outsideDesktop = 0;
        const bool clear = Eventually(
            [&] {
                findOthers();
                const auto px = Grab(shot);
                inside = insideDesktop = outside = outsideDesktop = 0;
                for (int row = 0; row < shot.h; ++row)
                    for (int column = 0; column < shot.w; ++column) {
                        const int sx = shot.x + column, sy = shot.y + row;
                        if (covered(sx, sy))
                            continue;
                        const bool desktop = px[static_cast<size_t>(row) * shot.w + column] == kBackground;
                        if (sx >= lyric.x && sx < lyric.x + lyric.w && sy >= lyric.y &&
                            sy < lyric.y + lyric.h) {
                            ++inside;
                            insideDesktop += desktop;
                        } else {
                            ++outside;
                            outsideDesktop += desktop;
                        }
                    }
                return insideDesktop > inside / 2 && outsideDesktop == outside;
            },
            15);
        Shot("lyric_shadow", shot);
        EXPECT_TRUE(clear) << insideDesktop << " of " << inside << " pixels in the window and "
                           << outsideDesktop << " of " << outside << " around it show the desktop";
        EXPECT_GT(outside, 1000u) << "no room around the lyric to look at";
    }

    // A window of another program under where the lyric will be, to catch presses that go through.
    Window WindowBelowTheLyric() {
        XSetWindowAttributes attributes{};
        attributes.event_mask = ButtonPressMask;
        attributes.override_redirect = True;
        attributes.background_pixel = kBackground;
        const Window below =
            XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 560, 1024, 208, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWEventMask | CWBackPixel, &attributes);
        XMapWindow(dpy, below);
        XSync(dpy, False);
        return below;
    }
    // Whether a press reached w since the last look (the events queued so far are taken).
    bool PressedOn(Window w) {
        bool pressed = false;
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            pressed |= e.type == ButtonPress && e.xbutton.window == w;
        }
        return pressed;
    }

    void ExpectAPressAsThePointerComesToDrag(bool windowManager) {
        ASSERT_NO_FATAL_FAILURE(Prepare(false, {}, windowManager));
        const Window below = windowManager ? None : WindowBelowTheLyric();
        ASSERT_NO_FATAL_FAILURE(Start());
        Area lyric;
        ASSERT_NO_FATAL_FAILURE(ShowLyric(&lyric));
        x.MoveTo(5, 5);
        ASSERT_TRUE(Eventually([&] {
            const auto px = Grab(lyric);
            return std::count(px.begin(), px.end(), kBackground) > static_cast<long>(px.size() / 2);
        })) << "the panel stays";
        const int fromX = lyric.x + lyric.w / 2, fromY = lyric.y + lyric.h / 2;
        XTestFakeMotionEvent(dpy, -1, fromX, fromY, CurrentTime);
        XTestFakeButtonEvent(dpy, Button1, True, CurrentTime);
        XSync(dpy, False);
        // Drawn up and to the right, the pointer nudged until the lyric has caught up with it.
        Area moved;
        int nudge = 0;
        const bool followed = Eventually([&] {
            x.MoveTo(fromX + 40 + (++nudge % 2), fromY - 60);
            return FindLyric(&moved) && moved.y == lyric.y - 60 && moved.x - lyric.x >= 40 &&
                   moved.x - lyric.x <= 41;
        });
        XTestFakeButtonEvent(dpy, Button1, False, CurrentTime);
        XSync(dpy, False);
        EXPECT_TRUE(followed) << "the lyric stayed at " << lyric.x << ", " << lyric.y;
        if (below) {
            EXPECT_FALSE(PressedOn(below)) << "the press went through the lyric";
            XDestroyWindow(dpy, below);
        }
    }

    Xvfb server;
    XUser x{server.display};
    Display* const dpy = x.dpy;
    vireola::testing::FakeService service;
    TempFolder temp;
    const std::string kPlugin = fs::path(VIREOLA_TEST_AUTOMATION).filename().string();
    const std::string socket = (temp / "rt" / "automation.sock").string();
    vireola::testing::AutomationBridge bridge{socket};
    std::vector<std::string> env;
    pid_t player = -1;
    pid_t manager = -1;
    std::unique_ptr<vireola::testing::WindowManager> windows;
    struct {
        int x = 0, y = 0;
    } mainAt;  // the main window's top-left
};

TEST_F(DesktopLyricOnX, WithACompositorItFollowsTheSongLocksKeepsItsColoursAndDrivesThePlayer) {
    Prepare(true);
    const Window below = WindowBelowTheLyric();

    ASSERT_NO_FATAL_FAILURE(Start());
    Area lyric;
    ASSERT_NO_FATAL_FAILURE(ShowLyric(&lyric));
    // The lyric over the desktop: its text in the sung blues and the unsung greys, the desktop between.
    ASSERT_TRUE(Eventually([&] { return CountOf(Grab(lyric), Bluish) > 50; })) << "no highlight";
    x.MoveTo(5, 5);
    // Once the pointer has left it (its backdrop goes), the desktop shows between the text.
    auto first = Grab(lyric);
    EXPECT_TRUE(Eventually([&] {
        first = Grab(lyric);
        return std::count(first.begin(), first.end(), kBackground) > static_cast<long>(first.size() / 3);
    })) << "the desktop does not show through";
    Shot("lyric_composited_1", lyric);
    ASSERT_TRUE(Eventually([&] { return CountOf(Grab(lyric), Bluish) != CountOf(first, Bluish); }))
        << "the highlight does not move";
    Shot("lyric_composited_2", lyric);

    // Locked through the main menu: a click at the lyric reaches the window below.
    const int middleX = lyric.x + lyric.w / 2, middleY = lyric.y + lyric.h / 2;
    const auto openMainMenu = [&] { ClickElement(kMenuButton); };
    Area menu;
    PressedOn(below);
    x.Click(middleX, middleY);
    XSync(dpy, False);
    EXPECT_FALSE(Eventually([&] { return PressedOn(below); }, 1)) << "the unlocked lyric let a click through";
    ASSERT_TRUE(Opened(openMainMenu, &menu)) << "no main menu";
    ASSERT_NO_FATAL_FAILURE(ChooseByKeys(kLockCommand));
    x.MoveTo(5, 5);
    EXPECT_TRUE(Eventually([&] {
        x.Click(middleX, middleY);
        return PressedOn(below);
    })) << "the locked lyric took the click";

    // The main menu again: drawn in the skin's look, with the lock's check mark and the submenus' arrows.
    ASSERT_TRUE(Opened(openMainMenu, &menu)) << "no main menu";
    ASSERT_TRUE(
        Eventually([&] { return CountOf(Grab(menu), [](uint32_t p) { return p == 0x1787CB; }) > 10; }));
    const auto menuPixels = Grab(menu);
    Shot("main_menu", menu);
    EXPECT_GT(std::count(menuPixels.begin(), menuPixels.end(), 0xFFFFFFu),
              static_cast<long>(menuPixels.size() / 2));
    size_t arrows = 0;
    for (int y = 0; y < menu.h; ++y)
        for (int i = menu.w - 17; i < menu.w; ++i)
            arrows += menuPixels[static_cast<size_t>(y) * menu.w + i] == 0x4B4B4B;
    EXPECT_GT(arrows, 20u) << "no submenu arrows";
    // The lock's check mark in the left column: the check's blue, clearly bluer than a selected row.
    size_t checks = 0;
    for (int y = 0; y < menu.h; ++y)
        for (int i = 0; i < 17; ++i) {
            const uint32_t p = menuPixels[static_cast<size_t>(y) * menu.w + i];
            checks += Blue(p) - Red(p) > 60;
        }
    EXPECT_GT(checks, 5u) << "no check mark";
    // Down to the lock and Enter unlocks: the lyric takes the mouse again.
    x.Key(XK_Escape);
    ASSERT_TRUE(
        Eventually([&] { return CountOf(Grab(menu), [](uint32_t p) { return p == 0x1787CB; }) == 0; }));
    ASSERT_TRUE(Opened(openMainMenu, &menu)) << "no main menu";
    ASSERT_NO_FATAL_FAILURE(ChooseByKeys(kLockCommand));
    // The unlock reaches the X server a little after the menu has gone: then the pointer is the lyric's.
    x.MoveTo(middleX, middleY);
    EXPECT_TRUE(Eventually([&] {
        Window root = None, child = None;
        int rx, ry, wx, wy;
        unsigned mask;
        XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return child != None && child != below;
    })) << "the unlocked lyric does not take the pointer";
    x.MoveTo(5, 5);
    PressedOn(below);
    x.Click(middleX, middleY);
    EXPECT_FALSE(Eventually([&] { return PressedOn(below); }, 1)) << "the unlocked lyric let a click through";

    // The bar shows over the lyric; its colour button opens the colour menu, the third profile chosen.
    Area bar;
    x.MoveTo(middleX, middleY);
    ASSERT_TRUE(Eventually([&] { return FindBar(&bar); })) << "no bar on hover";
    Shot("lyric_bar", Area{bar.x, bar.y, bar.w, bar.h + lyric.h});
    Area colours;
    ASSERT_TRUE(Opened([&] { x.Click(bar.x + 172 + 14, bar.y + 14); }, &colours)) << "no colour menu";
    Shot("colour_menu", colours);
    ASSERT_NO_FATAL_FAILURE(ChooseByKeys(kThirdProfileCommand));
    x.MoveTo(5, 5);
    ASSERT_TRUE(Eventually([&] { return CountOf(Grab(lyric), Orange) > 50; }))
        << "the profile did not change";

    // The bar's pause and next reach the player: the main window's title changes to the second song.
    const auto title = x.Grab(mainAt.x + 128, mainAt.y + 54, 216, 24);
    x.MoveTo(middleX, middleY);
    ASSERT_TRUE(Eventually([&] { return FindBar(&bar); }));
    const auto playButton = x.Grab(mainAt.x + 156, mainAt.y + 200, 38, 38);
    x.Click(bar.x + 60 + 14, bar.y + 14);  // pause (in the place of play while playing)
    EXPECT_TRUE(Eventually([&] { return x.Grab(mainAt.x + 156, mainAt.y + 200, 38, 38) != playButton; }))
        << "pause did not reach the player";
    x.Click(bar.x + 88 + 14, bar.y + 14);  // next
    EXPECT_TRUE(Eventually([&] { return x.Grab(mainAt.x + 128, mainAt.y + 54, 216, 24) != title; }))
        << "next did not reach the player";

    // The profile is kept: after closing and a new start the lyric comes back in it.
    ClickElement(kCloseButton);
    EXPECT_EQ(vireola::testing::ExitCode(player), 0);
    player = -1;
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Eventually([&] { return FindLyric(&lyric); })) << "the lyric did not come back";
    EXPECT_TRUE(Eventually([&] { return CountOf(Grab(lyric), Orange) > 50; })) << "the profile was not kept";
    Shot("lyric_after_restart", lyric);
    XDestroyWindow(dpy, below);
}

// A compositor drawing shadows (xcompmgr -c) draws none for the lyric's transparent windows, which
// were moved into place before they showed, on their own and in a window manager's frames.
TEST_F(DesktopLyricOnX, ACompositorDrawingShadowsDrawsNoneUnderTheLyric) {
    Prepare(true, {"/usr/bin/xcompmgr", "-c"});
    ExpectNoShadow();
}

TEST_F(DesktopLyricOnX, UnderAWindowManagerACompositorDrawingShadowsDrawsNoneUnderTheLyric) {
    Prepare(true, {"/usr/bin/xcompmgr", "-c"}, true);
    ExpectNoShadow();
}

// A compositor that comes or goes while the player runs: started while the lyric shows, it draws no
// shadow under it; ended while it shows, the desktop still shows between the letters (no black
// panel); started while the lyric is hidden, it draws no shadow under it once shown.
TEST_F(DesktopLyricOnX, ACompositorComingAndGoingWhileThePlayerRunsLeavesTheDesktopShowing) {
    ASSERT_NO_FATAL_FAILURE(Prepare(false, {}, true));
    ASSERT_NO_FATAL_FAILURE(Start());
    Area lyric;
    ASSERT_NO_FATAL_FAILURE(ShowLyric(&lyric));
    const std::vector<std::string> shadows{"/usr/bin/xcompmgr", "-c"};
    ASSERT_NO_FATAL_FAILURE(StartCompositor(shadows));
    ExpectNoShadowAround(lyric);
    Shot("lyric_compositor_came", lyric);

    ASSERT_NO_FATAL_FAILURE(StopCompositor());
    x.MoveTo(5, 5);
    EXPECT_TRUE(Eventually([&] {
        const auto px = Grab(lyric);
        return std::count(px.begin(), px.end(), kBackground) > static_cast<long>(px.size() / 2);
    })) << "a panel covers the desktop once the compositor went";
    Shot("lyric_compositor_went", lyric);

    ClickElement(kLyricButton);
    ASSERT_TRUE(Eventually([&] { return !FindLyric(&lyric); })) << "the lyric did not hide";
    ASSERT_NO_FATAL_FAILURE(StartCompositor(shadows));
    ASSERT_NO_FATAL_FAILURE(ShowLyric(&lyric));
    ExpectNoShadowAround(lyric);
}

// picom, with shadows and none of the user's settings, reads its mark of a window without shadow.
TEST_F(DesktopLyricOnX, PicomDrawingShadowsDrawsNoneUnderTheLyric) {
    if (!fs::exists("/usr/bin/picom"))
        GTEST_SKIP() << "picom is not installed";
    Prepare(true, {"/usr/bin/picom", "--config", "/dev/null", "--backend", "xrender", "--shadow"});
    ExpectNoShadow();
}

TEST_F(DesktopLyricOnX, UnderAWindowManagerPicomDrawingShadowsDrawsNoneUnderTheLyric) {
    if (!fs::exists("/usr/bin/picom"))
        GTEST_SKIP() << "picom is not installed";
    Prepare(true, {"/usr/bin/picom", "--config", "/dev/null", "--backend", "xrender", "--shadow"}, true);
    ExpectNoShadow();
}

// A song without a lyric: the lyric shows its placeholder line, also when hidden and shown again,
// without covering the desktop.
TEST_F(DesktopLyricOnX, WithoutACompositorThePlaceholderShownAgainLetsTheDesktopShow) {
    Prepare(false);
    ASSERT_NO_FATAL_FAILURE(Start({"second.wav"}));
    Area lyric;
    ASSERT_NO_FATAL_FAILURE(ShowLyric(&lyric));
    x.MoveTo(5, 5);
    const auto desktopAndText = [&] {
        const auto px = Grab(lyric);
        const auto desktop = std::count(px.begin(), px.end(), kBackground);
        return px.size() - static_cast<size_t>(desktop) > 300 && desktop > static_cast<long>(px.size() / 2);
    };
    ASSERT_TRUE(Eventually(desktopAndText)) << "no placeholder, or a panel over the desktop";
    for (int round = 0; round < 2; ++round) {
        ClickElement(kLyricButton);
        ASSERT_TRUE(Eventually([&] { return !FindLyric(&lyric); })) << "the lyric did not hide";
        ASSERT_NO_FATAL_FAILURE(ShowLyric(&lyric));
        x.MoveTo(5, 5);
        EXPECT_TRUE(Eventually(desktopAndText, 15)) << "shown again, the lyric covers the desktop";
    }
    Shot("placeholder_shown_again", lyric);
}

// Without a compositor the lyric's panel is cut away while the pointer is elsewhere. A press that
// comes with the pointer, before the hover check can have seen it, still takes hold of the lyric: it
// follows the pointer. Without a window manager another program's window lies under the lyric (under
// openbox its frames would stay below such a window): it hears of no press.
TEST_F(DesktopLyricOnX, WithoutACompositorAPressAsThePointerComesDragsTheLyric) {
    ExpectAPressAsThePointerComesToDrag(false);
}

TEST_F(DesktopLyricOnX, WithoutACompositorUnderAWindowManagerAPressAsThePointerComesDragsTheLyric) {
    ExpectAPressAsThePointerComesToDrag(true);
}

TEST_F(DesktopLyricOnX, WithoutACompositorTheTextShowsAndNoPanelCoversTheDesktop) {
    Prepare(false);
    ASSERT_NO_FATAL_FAILURE(Start());
    Area lyric;
    ASSERT_NO_FATAL_FAILURE(ShowLyric(&lyric));
    x.MoveTo(5, 5);
    ASSERT_TRUE(Eventually([&] {
        const auto px = Grab(lyric);
        // Text: many pixels that are not the desktop; no panel: most of them still are.
        const auto desktop = std::count(px.begin(), px.end(), kBackground);
        return px.size() - static_cast<size_t>(desktop) > 300 && desktop > static_cast<long>(px.size() / 2);
    })) << "no text, or a panel over the desktop";
    Shot("lyric_shaped", lyric);
    // The text's own colours: looked for over a few frames, as the lyric repaints while it scrolls.
    EXPECT_TRUE(Eventually([&] {
        const auto px = Grab(lyric);
        return CountOf(px, Bluish) +
                   CountOf(px, [](uint32_t p) { return Red(p) == Green(p) && Red(p) < 0x70; }) >
               20u;
    })) << "the text's colours do not show";
    // The bar shows while the pointer is over the lyric, and goes once it has left.
    Area bar;
    x.MoveTo(lyric.x + lyric.w / 2, lyric.y + lyric.h / 2);
    EXPECT_TRUE(Eventually([&] { return FindBar(&bar); })) << "no bar on hover";
    x.MoveTo(5, 5);
    EXPECT_TRUE(Eventually([&] { return !FindBar(&bar); })) << "the bar stays";
}

}  // namespace
