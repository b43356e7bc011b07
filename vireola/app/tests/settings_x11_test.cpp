// The settings window of the running program on an X server of the test's own, used as a listener
// would: opened from the main menu, one option changed on every page, OK; after a restart every change
// is kept and in effect (the close button hides the program to the tray); changes left with Cancel are
// not kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "testing/automation_bridge.h"
#include "testing/temp_folder.h"
#include "testing/x_server.h"  // X's macros last
#include "vireola/app/tests/skin_layout_x11.h"

namespace {

using namespace appx11;

namespace fs = std::filesystem;
using vireola::testing::Eventually;
using vireola::testing::kMainWindowTitle;
using vireola::testing::kSettingsWindowTitle;

// Where the pages are in the settings window (520 x 440) of the program's skin: under the tabs, from
// y 84.
constexpr int kPageTop = 84;
// The settings window's tab labels, page by page, and its buttons; the main menu's commands.
constexpr int kTabs[] = {35101, 35102, 35106, 35103, 35104};
constexpr int kOk = 30004, kCancel = 30003;
constexpr int kSettingsCommand = 1110, kExitCommand = 1113;

// The stored values of the program's settings store, by name (texts as they are, numbers in decimal).
std::map<std::string, std::string> StoredValues(const fs::path& store) {
    std::map<std::string, std::string> values;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* row = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name, value FROM settings", -1, &row, nullptr) == SQLITE_OK) {
            while (sqlite3_step(row) == SQLITE_ROW) {
                const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
                const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
                values[name ? name : ""] = value ? value : "";
            }
        }
        sqlite3_finalize(row);
    }
    sqlite3_close(db);
    return values;
}

class SettingsOnX : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
        ASSERT_TRUE(dpy);
        env = vireola::testing::HomeEnvironment(temp.path());
        env.insert(env.end(),
                   {"DISPLAY=" + server.display, "VIREOLA_UI_BACKEND=x11", "VIREOLA_AUDIO=null",
                    "VIREOLA_SERVICE_URL=http://127.0.0.1:9/",
                    "XDG_DATA_DIRS=" + (temp / "system").string() + ":/usr/local/share:/usr/share",
                    "XDG_CONFIG_DIRS=" + (temp / "etc").string(),
                    "VIREOLA_SKIN=" + (fs::path(VIREOLA_PROGRAM).parent_path() / "skin.zip").string(),
                    "VIREOLA_TEST_AUTOMATION_SOCKET=" + socket});
        if (const char* path = std::getenv("PATH"))
            env.push_back(std::string("PATH=") + path);
    }

    // Starts the program with the test plug-in, which shows the test where its controls are, and waits
    // for its main window (360 x 640), the plug-in and its docked tray icon.
    pid_t Start() {
        pid_t pid =
            vireola::testing::StartProcess(VIREOLA_PROGRAM, {vireola::testing::AutomationSwitch(kPlugin)},
                                           env, (temp / "errors.txt").string());
        EXPECT_TRUE(Eventually([&] { return x.FindWindow(360, 640, &main.x, &main.y); })) << "no main window";
        EXPECT_TRUE(Eventually([&] { return x.Colours(x.Grab(main.x, main.y, 360, 640)) > 20; }));
        EXPECT_TRUE(bridge.Connect()) << "the plug-in does not serve";
        EXPECT_TRUE(tray.Dock()) << "the tray icon did not ask to dock";
        return pid;
    }
    // Clicks the element of the window where the bridge says it is, once it shows.
    void ClickElement(const std::string& window, int id) {
        ASSERT_TRUE(bridge.ClickElement(window, id, [&](int px, int py) { x.Click(px, py); }))
            << "no element " << id << " in " << window;
    }
    // Opens a menu with `open` and clicks its item of the command where the bridge says it is.
    void Pick(const std::function<void()>& open, int command) {
        const auto before = x.Viewable();
        open();
        ASSERT_TRUE(Eventually([&] { return x.NewMenu(before) != None; })) << "no menu";
        ASSERT_TRUE(bridge.ClickMenuItem(command, [&](int px, int py) { x.Click(px, py); }))
            << "no item " << command;
    }
    // Exit from the tray icon's menu.
    void ExitFromTray() {
        Pick([&] { x.Click(1001, 751, Button3); }, kExitCommand);
    }
    // Settings from the main menu.
    void OpenSettingsFromMenu() {
        ASSERT_NO_FATAL_FAILURE(Pick([&] { ClickElement(kMainWindowTitle, kMenuButton); }, kSettingsCommand));
        ASSERT_TRUE(Eventually([&] { return x.FindWindow(520, 440, &settings.x, &settings.y); }))
            << "no settings window";
        // Drawn with its pages loaded.
        ASSERT_TRUE(Eventually([&] { return x.Colours(x.Grab(settings.x, settings.y, 520, 440)) > 20; }));
    }
    bool SettingsShown() {
        Point at;
        return x.FindWindow(520, 440, &at.x, &at.y);
    }
    void ClickIn(int x0, int y0) { x.Click(settings.x + x0, settings.y + y0); }
    // Shows the page by its tab and waits until it is drawn, so the next click lands on it.
    void Tab(int page) {
        const auto area = [&] { return x.Grab(settings.x, settings.y + kPageTop, 520, 300); };
        const auto before = area();
        ClickElement(kSettingsWindowTitle, kTabs[page]);
        ASSERT_TRUE(Eventually([&] { return area() != before; })) << "page " << page << " did not show";
        // The page's controls paint one after another: it is shown once it stays as it is a moment.
        auto last = area();
        ASSERT_TRUE(Eventually([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            auto now = area();
            const bool same = now == last;
            last = std::move(now);
            return same;
        })) << "page "
            << page << " kept changing";
    }
    // Opens a combo box by its drop-down button (at the box's right end) and takes the row after the
    // one it shows (the drop-down's Down key).
    void NextRow(int x0, int y0) {
        const std::vector<Window> before = x.Viewable();
        ClickIn(x0, y0);
        // The drop-down list is a new nameless window; a tool tip, also new, carries its text.
        Window dropDown = None;
        ASSERT_TRUE(Eventually([&] { return (dropDown = x.NewMenu(before)) != None; }))
            << "no drop-down at " << x0 << "," << y0;
        x.Key(XK_Down);
        ASSERT_TRUE(Eventually([&] { return !x.Shown(dropDown); }))
            << "the drop-down stayed at " << x0 << "," << y0;
    }
    // Types the text; a character on a key's shifted level is typed with Shift held.
    void Type(const std::string& text) {
        const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
        for (char c : text) {
            const char name[2] = {c, 0};
            KeySym sym = c == '/'   ? XK_slash
                         : c == '-' ? XK_minus
                         : c == '_' ? XK_underscore
                         : c == '.' ? XK_period
                                    : XStringToKeysym(name);
            int perKey = 0;
            KeySym* levels = XGetKeyboardMapping(dpy, XKeysymToKeycode(dpy, sym), 1, &perKey);
            const bool shifted = levels && perKey > 0 && levels[0] != sym;
            if (levels)
                XFree(levels);
            if (shifted)
                XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
            x.Key(sym);
            if (shifted) {
                XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
                XSync(dpy, False);
            }
        }
    }
    bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }
    std::map<std::string, std::string> Stored() {
        return StoredValues(temp / "data/Vireola/Configurations.db");
    }

    vireola::testing::Xvfb server;
    vireola::testing::XUser x{server.display};
    Display* const dpy = x.dpy;
    vireola::testing::TempFolder temp;
    const std::string kPlugin = fs::path(VIREOLA_TEST_AUTOMATION).filename().string();
    const std::string socket = (temp / "rt" / "automation.sock").string();
    vireola::testing::AutomationBridge bridge{socket};
    std::vector<std::string> env;
    // A notification area at the bottom right that docks the program's icon when it asks.
    vireola::testing::FakeTray tray{dpy, 990, 740};
    Point main, settings;
};

TEST_F(SettingsOnX, OneChangeOnEveryPageIsKeptAndInEffectAfterARestartAndCancelKeepsNothing) {
    pid_t player = Start();
    OpenSettingsFromMenu();
    const std::map<std::string, std::string> before = Stored();

    // General: closing keeps playing in the notification area.
    ClickIn(60, kPageTop + 161);
    // Desktop lyric: the face after the one shown.
    Tab(1);
    NextRow(486, kPageTop + 26);
    // Window lyric: the next size (15).
    Tab(2);
    NextRow(486, kPageTop + 66);
    // Downloads: two at a time, and a folder typed by hand.
    Tab(3);
    NextRow(318, kPageTop + 26);
    const fs::path folder = temp / "typed_downloads";
    ClickIn(212, kPageTop + 128);
    // Emptied from both sides of the caret, wherever the click put it.
    for (int i = 0; i < 200; ++i) {
        x.Key(XK_BackSpace);
        x.Key(XK_Delete);
    }
    Type(folder.string());
    // Update and about: no automatic checks; the version is written beside the logo.
    Tab(4);
    EXPECT_GT(x.Colours(x.Grab(settings.x + 80, settings.y + kPageTop + 16, 300, 24)), 2u) << "no version";
    // The box is clicked until it shows the change: on a loaded machine a click on a page just drawn
    // was seen to go missing.
    const auto box = [&] { return x.Grab(settings.x + 24, settings.y + kPageTop + 120, 18, 22); };
    const auto unticked = box();
    for (int tries = 0; tries < 3 && box() == unticked; ++tries) {
        ClickIn(60, kPageTop + 131);
        Eventually([&] { return box() != unticked; }, 10);
    }
    EXPECT_NE(box(), unticked) << "the automatic checks box did not change";
    ClickElement(kSettingsWindowTitle, kOk);
    ASSERT_TRUE(Eventually([&] { return !SettingsShown(); }))
        << "OK did not close the window; windows: " << x.Viewable().size();

    // The close button now hides the program to the notification area; it goes on running.
    ClickElement(kMainWindowTitle, kCloseButton);
    ASSERT_TRUE(Eventually([&] { return !x.FindWindow(360, 640, &main.x, &main.y); }));
    EXPECT_TRUE(Running(player));
    ExitFromTray();
    EXPECT_EQ(vireola::testing::ExitCode(player), 0);

    std::map<std::string, std::string> stored = Stored();
    EXPECT_EQ(stored["close_to_tray"], "1");
    EXPECT_NE(stored["screen_lyric_font"], "");
    EXPECT_NE(stored["screen_lyric_font"],
              before.count("screen_lyric_font") ? before.at("screen_lyric_font") : "DejaVu Sans");
    EXPECT_EQ(stored["window_lyric_font_size"], "15");
    EXPECT_EQ(stored["max_downloading_task_count"], "2");
    EXPECT_EQ(stored["download_folder"], folder.string());
    EXPECT_EQ(stored["auto_check_update"], "0");
    EXPECT_TRUE(fs::is_directory(folder));

    // Started again, the program keeps them: closing hides it again. Changes left with Cancel stay out.
    player = Start();
    OpenSettingsFromMenu();
    ClickIn(60, kPageTop + 187);  // closing quits
    Tab(3);
    NextRow(318, kPageTop + 26);
    ClickElement(kSettingsWindowTitle, kCancel);
    ASSERT_TRUE(Eventually([&] { return !SettingsShown(); }));
    ClickElement(kMainWindowTitle, kCloseButton);
    ASSERT_TRUE(Eventually([&] { return !x.FindWindow(360, 640, &main.x, &main.y); }));
    EXPECT_TRUE(Running(player));
    ExitFromTray();
    EXPECT_EQ(vireola::testing::ExitCode(player), 0);
    const std::map<std::string, std::string> kept = Stored();
    EXPECT_EQ(kept.at("close_to_tray"), "1");
    EXPECT_EQ(kept.at("max_downloading_task_count"), "2");
    std::ifstream errors(temp / "errors.txt");
    std::string line, all;
    while (std::getline(errors, line))
        all += line + "\n";
    EXPECT_EQ(all.find("ERROR"), std::string::npos) << all;
}

}  // namespace
