// The player under a real window manager (openbox) on an X server of the test's own, used as a new
// user would on a plain desktop: the windows the user asks for come to the front and stay there while
// they are active, a click on the main window with the settings window open settles instead of
// bouncing the activation between the two, every window activates from a task bar in turn, and the
// settings window opens centred on the main window.
//
// Controls of the program's windows are found through the test-automation bridge; what the user sees
// is read from the window manager (_NET_CLIENT_LIST_STACKING, _NET_ACTIVE_WINDOW) and the screen.
// VIREOLA_TEST_SHOTS=<folder> keeps the screenshots the tests look at, as PNG files.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "testing/automation_bridge.h"
#include "testing/fake_service.h"
#include "testing/image_builder.h"
#include "testing/temp_folder.h"
// X's macros last: they would break the headers above.
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include "testing/window_manager.h"
#include "testing/x_server.h"

namespace {

using vireola::testing::AutomationBridge;
using vireola::testing::BridgeElement;
using vireola::testing::Eventually;
using vireola::testing::kMainWindowTitle;
using vireola::testing::kSettingsWindowTitle;
namespace fs = std::filesystem;

constexpr uint32_t kBackground = 0x123456;
constexpr char kSignInTitle[] = "Sign In";
constexpr char kMusicTitle[] = "Vireola Music";

struct Area {
    int x = 0, y = 0, w = 0, h = 0;
    int CentreX() const { return x + w / 2; }
    int CentreY() const { return y + h / 2; }
};

class PlayerUnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
        ASSERT_TRUE(dpy);
        XSetWindowBackground(dpy, DefaultRootWindow(dpy), kBackground);
        XClearWindow(dpy, DefaultRootWindow(dpy));
        XSync(dpy, False);
        manager = std::make_unique<vireola::testing::WindowManager>(dpy, server.display, temp / "openbox");
        ASSERT_TRUE(manager->Running()) << "openbox did not start";
        env = vireola::testing::HomeEnvironment(temp.path());
        env.insert(env.end(),
                   {"DISPLAY=" + server.display, "VIREOLA_UI_BACKEND=x11", "VIREOLA_AUDIO=null",
                    "VIREOLA_SERVICE_URL=" + service.Url(""), "VIREOLA_UPDATER_TEST=1",
                    "VIREOLA_TEST_AUTOMATION_SOCKET=" + socket,
                    "VIREOLA_SKIN=" + (fs::path(VIREOLA_PROGRAM).parent_path() / "skin.zip").string()});
    }
    void TearDown() override { Stop(); }

    // Starts the program with the test plug-in and waits until the bridge answers and the main window
    // is drawn.
    void Start(std::vector<std::string> args = {}) {
        args.insert(args.begin(), vireola::testing::AutomationSwitch(
                                      fs::path(VIREOLA_TEST_AUTOMATION).filename().string()));
        player = vireola::testing::StartProcess(VIREOLA_PROGRAM, args, env, (temp / "errors.txt").string());
        ASSERT_GT(player, 0);
        ASSERT_TRUE(bridge.Connect()) << "the plug-in does not serve";
        ASSERT_TRUE(Eventually([&] { return (mainWindow = Client(kMainWindowTitle, 360, 640)) != None; }))
            << "no main window";
        const Area main = AreaOf(mainWindow);
        ASSERT_TRUE(Eventually([&] { return x.Colours(x.Grab(main.x, main.y, main.w, main.h)) > 20; }));
    }
    void Stop() {
        if (player <= 0)
            return;
        bridge.Disconnect();
        kill(player, SIGTERM);
        vireola::testing::ExitCode(player);
        player = -1;
    }
    // ---- What the window manager shows ----

    // The program's managed window of that title (and size, when given); None when it has none.
    Window Client(const std::string& title, int width = 0, int height = 0) {
        for (Window w : vireola::testing::StackingOrder(dpy)) {
            XWindowAttributes a{};
            if (Ours(w) && vireola::testing::WindowTitle(dpy, w) == title &&
                XGetWindowAttributes(dpy, w, &a) && (width == 0 || (a.width == width && a.height == height)))
                return w;
        }
        return None;
    }
    bool Ours(Window w) {
        const auto pid = vireola::testing::WindowManager::WindowsOf(dpy, w, "_NET_WM_PID");
        return !pid.empty() && static_cast<pid_t>(pid.front()) == player;
    }
    Area AreaOf(Window w) {
        XWindowAttributes a{};
        Area out;
        Window child;
        if (XGetWindowAttributes(dpy, w, &a)) {
            XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &out.x, &out.y, &child);
            out.w = a.width;
            out.h = a.height;
        }
        return out;
    }
    // Whether w is above every other titled window of the program that it does not own, in the window
    // manager's stacking order.
    bool InFront(Window w) {
        const auto order = vireola::testing::StackingOrder(dpy);
        const auto at = std::find(order.begin(), order.end(), w);
        if (at == order.end())
            return false;
        for (auto above = at + 1; above != order.end(); ++above) {
            const auto owner = vireola::testing::WindowManager::WindowsOf(dpy, *above, "WM_TRANSIENT_FOR");
            const std::string title = vireola::testing::WindowTitle(dpy, *above);
            const bool titled = title == kMainWindowTitle || title == kMusicTitle ||
                                title == kSettingsWindowTitle || title == kSignInTitle;
            if (Ours(*above) && titled && (owner.empty() || owner.front() != w))
                return false;
        }
        return true;
    }
    bool ActiveInFront(Window w) { return vireola::testing::ActiveWindow(dpy) == w && InFront(w); }
    // What a failed check saw: the active window and the stacking order, bottom first, by title.
    std::string Front() {
        const auto name = [&](Window w) -> std::string {
            if (w == None)
                return "none";
            const std::string title = vireola::testing::WindowTitle(dpy, w);
            return (title.empty() ? "(untitled)" : title) + (w == mainWindow ? " (main)" : "") +
                   (Ours(w) ? "" : " (not ours)");
        };
        std::string said = "active: " + name(vireola::testing::ActiveWindow(dpy)) + "; stacking:";
        for (Window w : vireola::testing::StackingOrder(dpy))
            said += " [" + name(w) + "]";
        return said;
    }
    // Active and in front now and for the next two seconds; else what was seen when it was not. A window
    // manager that only raises carries out a restacking of several windows one raise at a time (a
    // window under the front one passes over it for a moment): the front is lost only if it stays lost
    // once the manager has handled what it was asked.
    ::testing::AssertionResult StaysInFront(Window w) {
        std::string seen;
        const auto lost = [&] {
            if (ActiveInFront(w) || (manager->Handled() && ActiveInFront(w)))
                return false;
            seen = Front();
            return true;
        };
        if (lost() || Eventually(lost, 2))
            return ::testing::AssertionFailure() << seen;
        return ::testing::AssertionSuccess();
    }
    // The program runs and its user-interface thread answers.
    bool Answers() {
        return player > 0 && waitpid(player, nullptr, WNOHANG) == 0 &&
               bridge.Find(kMainWindowTitle, 10001).has_value();
    }

    // ---- The user's hands ----

    // The program's window of that title: the main window by its size, as its back window has its title.
    Window Titled(const char* title) {
        return std::string(title) == kMainWindowTitle ? mainWindow : Client(title);
    }
    // The element once it shows where its window is on the screen: a window just moved by the window
    // manager has its elements where the program last placed it until the program has heard of it.
    std::optional<BridgeElement> Element(const char* window, int id) {
        std::optional<BridgeElement> element;
        Eventually([&] {
            element = bridge.Find(window, id);
            const Area at = AreaOf(Titled(window));
            return element && !element->Hidden() && element->right > element->left && element->left >= at.x &&
                   element->top >= at.y && element->right <= at.x + at.w && element->bottom <= at.y + at.h;
        });
        return element;
    }
    // Clicks the element once nothing covers it, as a user clicks what shows: a window just shown is
    // mapped by the window manager (under the window that has the focus, when it will not give it the
    // focus at once) before it brings it to the front.
    void Click(const char* window, int id) {
        const auto element = Element(window, id);
        ASSERT_TRUE(element) << "no element " << id << " in " << window;
        ASSERT_TRUE(Eventually([&] { return Uncovered(Titled(window), element->CentreX(), element->CentreY()); }))
            << "element " << id << " of " << window << " stays covered: " << Front();
        x.Click(element->CentreX(), element->CentreY());
    }
    // Whether the window is the one on the screen at that point.
    bool Uncovered(Window w, int px, int py) {
        Window child = None;
        int dx, dy;
        const Window root = DefaultRootWindow(dpy);
        return XTranslateCoordinates(dpy, root, root, px, py, &dx, &dy, &child) && child != None &&
               child == vireola::testing::TopLevelOf(dpy, w);
    }
    // Chooses the command of the menu that opens by the keyboard, as a user who opened it does: Down
    // until the bridge says the item is selected, then Return.
    void ChooseByKeys(int command) {
        ASSERT_TRUE(bridge.WaitForMenuItem(command)) << "no item " << command;
        ASSERT_TRUE(bridge.SelectMenuItemBy(command, [&] { x.Key(XK_Down); }))
            << "Down never reached " << command;
        x.Key(XK_Return);
    }
    // Chooses the command of the main menu, opened from its button.
    void MainMenuItem(int command) {
        Click(kMainWindowTitle, 10005);
        ASSERT_NO_FATAL_FAILURE(ChooseByKeys(command));
    }
    static constexpr int kSettingsCommand = 1110, kSignInCommand = 1111;

    // The desktop lyric's paint window (it shows the text), and the bar of its buttons while it shows.
    bool FindLyric(Area* out) {
        for (Window w : x.Viewable())
            for (Window inner : WithChildren(w))
                if (vireola::testing::WindowTitle(dpy, inner) == "PaintWnd__" && x.Shown(inner)) {
                    *out = AreaOf(inner);
                    return out->w > 0;
                }
        return false;
    }
    bool FindBar(Area* out) {
        for (Window w : x.Viewable()) {
            const Area a = AreaOf(w);
            if (a.w == 256 && a.h == 28) {
                *out = a;
                return true;
            }
        }
        return false;
    }
    std::vector<Window> WithChildren(Window w) {
        std::vector<Window> out{w};
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(dpy, w, &root, &parent, &children, &n))
            out.insert(out.end(), children, children + n);
        if (children)
            XFree(children);
        return out;
    }
    // The program's window of that title, among the top-level windows and the frames' children.
    Window Named(const char* title) {
        for (Window w : x.Viewable())
            for (Window inner : WithChildren(w))
                if (vireola::testing::WindowTitle(dpy, inner) == title)
                    return inner;
        return None;
    }
    // Shows the desktop lyric with the main window's button.
    void ShowLyric(Area* lyric) {
        Click(kMainWindowTitle, 11306);
        ASSERT_TRUE(Eventually([&] { return FindLyric(lyric); })) << "no desktop lyric";
    }
    void Shot(const std::string& name) {
        const char* folder = getenv("VIREOLA_TEST_SHOTS");
        if (!folder)
            return;
        const int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
        std::vector<uint32_t> px = x.Grab(0, 0, w, h);
        for (uint32_t& p : px)
            p |= 0xFF000000u;
        const auto png = vireola::testing::MakePng(w, h, px);
        std::ofstream(fs::path(folder) / (name + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }

    vireola::testing::Xvfb server;
    vireola::testing::XUser x{server.display};
    Display* const dpy = x.dpy;
    vireola::testing::TempFolder temp;
    std::unique_ptr<vireola::testing::WindowManager> manager;
    vireola::testing::FakeService service;
    // A notification area at the bottom right that docks the program's icon when it asks.
    vireola::testing::FakeTray tray{dpy, 990, 740};
    std::vector<std::string> env;
    const std::string socket = (temp / "rt" / "automation.sock").string();
    AutomationBridge bridge{socket};
    pid_t player = -1;
    Window mainWindow = None;
};

TEST_F(PlayerUnderWindowManager, AClickOnTheMainWindowBesideTheSettingsSettlesAndEachWindowActivatesInTurn) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Window music = None, settings = None;
    ASSERT_TRUE(Eventually([&] { return (music = Client(kMusicTitle)) != None; }))
        << "the online music window does not open at the first start";
    // The back window carries the task-bar entry and owns the others: it stays mapped throughout.
    Window back = None;
    ASSERT_TRUE(Eventually([&] { return (back = Client(kMainWindowTitle, 96, 96)) != None; }))
        << "no back window";
    const std::unique_ptr<Display, int (*)(Display*)> watch(XOpenDisplay(server.display.c_str()),
                                                            XCloseDisplay);
    ASSERT_TRUE(watch);
    XSelectInput(watch.get(), back, StructureNotifyMask);
    XSync(watch.get(), False);
    ASSERT_NO_FATAL_FAILURE(MainMenuItem(kSettingsCommand));
    ASSERT_TRUE(Eventually([&] { return (settings = Client(kSettingsWindowTitle)) != None; }))
        << "no settings window";
    ASSERT_TRUE(Eventually([&] { return ActiveInFront(settings); })) << "the settings window is not in front";

    // The main window clicked where nothing reacts to a click (its artist line): it is active and in
    // front, and stays so; the program keeps answering.
    Click(kMainWindowTitle, 11102);
    EXPECT_TRUE(Eventually([&] { return ActiveInFront(mainWindow); })) << "the main window is not in front";
    EXPECT_TRUE(StaysInFront(mainWindow)) << "the activation does not settle";
    ASSERT_TRUE(Answers()) << "the program stopped answering";

    // Each window activated as a task bar or Alt+Tab does: it comes to the front and stays there.
    for (Window w : {settings, music, mainWindow, back, settings}) {
        const std::string name = vireola::testing::WindowTitle(dpy, w);
        vireola::testing::AskToActivate(dpy, w);
        EXPECT_TRUE(Eventually([&] { return ActiveInFront(w); })) << name << " did not come to the front";
        EXPECT_TRUE(StaysInFront(w)) << name << " did not stay in front";
        ASSERT_TRUE(Answers()) << "the program stopped answering after activating " << name;
    }
    XSync(watch.get(), False);
    int unmapped = 0;
    for (XEvent e; XPending(watch.get());) {
        XNextEvent(watch.get(), &e);
        unmapped += e.type == UnmapNotify && e.xunmap.window == back;
    }
    EXPECT_EQ(unmapped, 0) << "the back window was hidden";
}

TEST_F(PlayerUnderWindowManager, DialogsTheUserAsksForComeToTheFrontAndStayThere) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Eventually([&] { return Client(kMusicTitle) != None; })) << "no online music window";
    Area lyric;
    ASSERT_NO_FATAL_FAILURE(ShowLyric(&lyric));
    ASSERT_TRUE(tray.Dock()) << "the tray icon did not ask to dock";
    const auto clickMain = [&] {
        Click(kMainWindowTitle, 11102);
        ASSERT_TRUE(Eventually([&] { return ActiveInFront(mainWindow); }))
            << "the main window is not in front";
    };
    const auto expectInFront = [&](const char* title, const char* how) {
        Window dialog = None;
        ASSERT_TRUE(Eventually([&] { return (dialog = Client(title)) != None; })) << how << ": no window";
        EXPECT_TRUE(Eventually([&] { return ActiveInFront(dialog); })) << how << ": not in front";
        EXPECT_TRUE(StaysInFront(dialog)) << how << ": did not stay in front";
    };

    ASSERT_NO_FATAL_FAILURE(MainMenuItem(kSignInCommand));
    expectInFront(kSignInTitle, "Sign In from the main menu");
    clickMain();
    ASSERT_NO_FATAL_FAILURE(MainMenuItem(kSettingsCommand));
    expectInFront(kSettingsWindowTitle, "Settings from the main menu");

    // A drop-down list of the settings window opens above it (and so above the main window). The
    // bridge serves no combo boxes: the font box is the row that ends where the preview below it ends,
    // 150 pixels above the preview's top, with its drop-down button at its right end.
    Click(kSettingsWindowTitle, 35102);
    const auto preview = Element(kSettingsWindowTitle, 32401);
    ASSERT_TRUE(preview);
    const std::vector<Window> before = x.Viewable();
    x.Click(preview->right - 10, preview->top - 136);
    Window dropDown = None;
    ASSERT_TRUE(Eventually([&] { return (dropDown = x.NewMenu(before)) != None; })) << "no drop-down list";
    Shot("drop_down");
    const auto onScreen = vireola::testing::ScreenOrder(dpy);
    const auto place = [&](Window w) {
        return std::find(onScreen.begin(), onScreen.end(), vireola::testing::TopLevelOf(dpy, w)) -
               onScreen.begin();
    };
    EXPECT_GT(place(dropDown), place(Client(kSettingsWindowTitle))) << "the drop-down is under its window";
    EXPECT_GT(place(dropDown), place(mainWindow)) << "the drop-down is under the main window";
    // The next row taken, which closes the list.
    x.Key(XK_Down);
    EXPECT_TRUE(Eventually([&] { return !x.Shown(dropDown); })) << "the drop-down stayed";

    clickMain();
    // The tray icon's menu is the main menu.
    x.Click(1001, 751, Button3);
    ASSERT_NO_FATAL_FAILURE(ChooseByKeys(kSettingsCommand));
    expectInFront(kSettingsWindowTitle, "Settings from the tray menu");

    clickMain();
    // The lyric's settings button, the eighth of its bar (28 pixels each from 32 in).
    Area bar;
    x.MoveTo(lyric.CentreX(), lyric.CentreY());
    ASSERT_TRUE(Eventually([&] { return FindBar(&bar); })) << "no bar on hover";
    x.Click(bar.x + 200 + 14, bar.y + 14);
    expectInFront(kSettingsWindowTitle, "Settings from the lyric's button");

    // Activated from a task bar after the main window, the settings window comes back to the front and
    // the main window does not jump back over it.
    vireola::testing::AskToActivate(dpy, mainWindow);
    EXPECT_TRUE(Eventually([&] { return ActiveInFront(mainWindow); })) << "the main window is not in front";
    vireola::testing::AskToActivate(dpy, Client(kSettingsWindowTitle));
    expectInFront(kSettingsWindowTitle, "Settings from a task bar");
    Shot("settings_in_front");
    EXPECT_TRUE(Answers());
}

// The first drag on the lyric's upper line moves the lyric by the drag, text and all: its text, in a
// click-through window over the one that takes the mouse, does not take the press (nor does the
// frame openbox puts it in).
TEST_F(PlayerUnderWindowManager, TheFirstDragOnTheLyricsUpperLineMovesIt) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Area lyric;
    ASSERT_NO_FATAL_FAILURE(ShowLyric(&lyric));
    Window control = None;
    ASSERT_TRUE(Eventually([&] { return (control = Named("ScreenLrcCtrl")) != None; })) << "no lyric control";
    const Area before = AreaOf(control);
    Shot("lyric_before_drag");
    // A point of the upper line's text (its grey letters; the desktop and the main window are coloured).
    int fromX = -1, fromY = -1;
    ASSERT_TRUE(Eventually([&] {
        const auto px = x.Grab(lyric.x, lyric.y, lyric.w, lyric.h / 2);
        for (size_t i = 0; i < px.size() && fromX < 0; ++i) {
            const uint32_t r = px[i] >> 16 & 0xFF, g = px[i] >> 8 & 0xFF, b = px[i] & 0xFF;
            if (r == g && g == b && r >= 0x40) {
                fromX = lyric.x + static_cast<int>(i % static_cast<size_t>(lyric.w));
                fromY = lyric.y + static_cast<int>(i / static_cast<size_t>(lyric.w));
            }
        }
        return fromX >= 0;
    })) << "no text on the upper line";
    const int dx = 70, dy = -150;
    // The pointer comes to rest on the line first, as a hand's does: the bar shows, and the window
    // under the pointer is the lyric's control (without a compositor its panel, invisible, is cut
    // away and lets the pointer through until the hover shows it).
    x.MoveTo(fromX, fromY);
    Area bar;
    ASSERT_TRUE(Eventually([&] { return FindBar(&bar); })) << "no bar on hover";
    const Window frame = vireola::testing::TopLevelOf(dpy, control);
    ASSERT_TRUE(Eventually(
        [&] {
            Window root, child = None;
            int rootX, rootY, atX, atY;
            unsigned mask;
            XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rootX, &rootY, &atX, &atY, &mask);
            return child == frame;
        },
        15))
        << "the pointer on the upper line is not the lyric control's";
    x.Drag(fromX, fromY, fromX + dx, fromY + dy);
    Area now;
    EXPECT_TRUE(Eventually(
        [&] {
            now = AreaOf(control);
            return now.x == before.x + dx && now.y == before.y + dy;
        },
        10))
        << "the drag moved the lyric from " << before.x << "," << before.y << " to " << now.x << "," << now.y;
    EXPECT_TRUE(Eventually(
        [&] {
            Area text;
            return FindLyric(&text) && text.x == before.x + dx && text.y == before.y + dy;
        },
        10))
        << "the text stayed behind";
    Shot("lyric_after_drag");
    EXPECT_TRUE(Answers());
}

TEST_F(PlayerUnderWindowManager, TheSettingsWindowOpensCentredOnTheMainWindowWhereverItIs) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const auto expectCentred = [&](const char* when) {
        Window settings = None;
        ASSERT_TRUE(Eventually([&] { return (settings = Client(kSettingsWindowTitle)) != None; })) << when;
        const Area main = AreaOf(mainWindow);
        const int screenW = DisplayWidth(dpy, DefaultScreen(dpy)),
                  screenH = DisplayHeight(dpy, DefaultScreen(dpy));
        // Centred on the main window, kept on the screen.
        const int wantX = std::clamp(main.CentreX() - 260, 0, screenW - 520);
        const int wantY = std::clamp(main.CentreY() - 220, 0, screenH - 440);
        Area at;
        EXPECT_TRUE(Eventually([&] {
            at = AreaOf(settings);
            return at.x == wantX && at.y == wantY;
        })) << when
            << ": at " << at.x << "," << at.y << ", not " << wantX << "," << wantY;
    };
    ASSERT_NO_FATAL_FAILURE(MainMenuItem(kSettingsCommand));
    expectCentred("first opened");
    Click(kSettingsWindowTitle, 30003);  // Cancel
    ASSERT_TRUE(Eventually([&] { return Client(kSettingsWindowTitle) == None; }));

    // The main window moved to the screen's right half (as the window manager moves it), then Settings
    // again.
    XEvent move{};
    move.xclient.type = ClientMessage;
    move.xclient.window = mainWindow;
    move.xclient.message_type = XInternAtom(dpy, "_NET_MOVERESIZE_WINDOW", False);
    move.xclient.format = 32;
    move.xclient.data.l[0] = (2 << 12) | (1 << 8) | (1 << 9) | StaticGravity;  // source 2, x and y
    move.xclient.data.l[1] = 600;
    move.xclient.data.l[2] = 100;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &move);
    XSync(dpy, False);
    ASSERT_TRUE(Eventually([&] { return AreaOf(mainWindow).x == 600; })) << "the main window did not move";
    // As after a drag by its title: active and in front, over the music window it now overlaps.
    vireola::testing::AskToActivate(dpy, mainWindow);
    ASSERT_TRUE(Eventually([&] { return ActiveInFront(mainWindow); })) << Front();
    ASSERT_NO_FATAL_FAILURE(MainMenuItem(kSettingsCommand));
    expectCentred("opened after the main window moved");
}

}  // namespace
