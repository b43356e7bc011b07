// The play-list pages of the running program on an X server of the test's own: a folder added through
// the desktop's folder chooser fills the default page, a row plays on a double click, a channel of the
// online service plays from the radio page, rows go through their context menu, and the list is
// found as it was left after the program is closed and started again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "testing/automation_bridge.h"
#include "testing/child_process.h"
#include "testing/fake_online_service.h"
#include "testing/fake_portal.h"
#include "testing/mp3_fixture.h"
#include "testing/temp_folder.h"
#include "testing/toolkit_drag_source.h"
#include "testing/wav_builder.h"
#include "testing/x_server.h"  // X's macros last
#include "vireola/app/tests/skin_layout_x11.h"

namespace {

using namespace appx11;

namespace fs = std::filesystem;
using vireola::testing::Eventually;
using vireola::testing::kMainWindowTitle;

// Where the rows are in the main window (360 x 640) of the program's skin.
constexpr int kRowsTop = 338, kRowHeight = 30;  // the default page's rows
constexpr int kRadioSongsTop = 430;             // the radio page's song rows
// The tab of the default page, the default page's add button; the commands of the add button's menu,
// of a row's menu and of the main menu.
constexpr int kDefaultTab = 12101, kAddButton = 12012;
constexpr int kAddFolder = 2, kDeleteRows = 3, kExit = 1113;

void WriteWav(const fs::path& path, uint32_t ms) {
    vireola::testing::WavSpec spec;
    spec.channels = 1;
    spec.sampleRate = 8000;
    const auto bytes = vireola::testing::WavBuilder(spec).Tone(ms).Build();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Which pixels of a grab are drawn over its background (its most frequent colour): the shapes of the
// texts and pictures in it, whatever colours they are drawn in.
std::vector<bool> Shapes(const std::vector<uint32_t>& pixels) {
    std::map<uint32_t, size_t> counts;
    for (uint32_t p : pixels)
        ++counts[p];
    uint32_t background = 0;
    size_t most = 0;
    for (auto [colour, count] : counts)
        if (count > most)
            most = count, background = colour;
    auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    std::vector<bool> out;
    for (uint32_t p : pixels) {
        int distance = 0;
        for (int shift : {0, 8, 16})
            distance += std::abs(channel(p, shift) - channel(background, shift));
        out.push_back(distance > 96);
    }
    return out;
}

bool Blank(const std::vector<bool>& shapes) {
    return std::find(shapes.begin(), shapes.end(), true) == shapes.end();
}

class PagesOnX : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
        ASSERT_TRUE(x.dpy);
        ASSERT_FALSE(bus.address().empty()) << "no session bus";
        ASSERT_TRUE(portal.ok());
        env = vireola::testing::HomeEnvironment(temp.path());
        env.insert(env.end(),
                   {"DISPLAY=" + server.display, "VIREOLA_UI_BACKEND=x11",
                    "VIREOLA_AUDIO=wav:" + (temp / "out.wav").string(),
                    "XDG_CACHE_HOME=" + (temp / "cache").string(),
                    "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "VIREOLA_SERVICE_URL=" + online.BaseUrl(),
                    "VIREOLA_SKIN=" + (fs::path(VIREOLA_PROGRAM).parent_path() / "skin.zip").string(),
                    "VIREOLA_TEST_AUTOMATION_SOCKET=" + socket});
        if (const char* path = std::getenv("PATH"))
            env.push_back(std::string("PATH=") + path);
    }

    // The program with the test plug-in, which shows the test where its controls are.
    pid_t Start(const std::string& errors = "") {
        return vireola::testing::StartProcess(VIREOLA_PROGRAM, {vireola::testing::AutomationSwitch(kPlugin)},
                                              env, errors);
    }
    int Wait(pid_t pid) { return vireola::testing::ExitCode(pid); }
    // Waits for the main window with its skin drawn, and for the plug-in.
    bool MainWindowShown() {
        return Eventually([&] { return x.FindWindow(360, 640, &left, &top); }) &&
               Eventually([&] { return x.Colours(x.Grab(left, top, 360, 640)) > 20; }) && bridge.Connect();
    }
    // Clicks the main window's element where the bridge says it is, once it shows.
    void ClickElement(int id) {
        ASSERT_TRUE(bridge.ClickElement(kMainWindowTitle, id, [&](int px, int py) { x.Click(px, py); }))
            << "no element " << id;
    }

    // A row's title and time as shapes, the pointer kept away from the rows so that none is hovered.
    std::vector<bool> Row(int index, int rowsTop = kRowsTop) {
        x.MoveTo(1020, 760);
        auto shapes = Shapes(x.Grab(left + 40, top + rowsTop + 2 + kRowHeight * index, 228, 26));
        const auto time = Time(index, rowsTop);
        shapes.insert(shapes.end(), time.begin(), time.end());
        return shapes;
    }
    std::vector<bool> Time(int index, int rowsTop = kRowsTop) {
        return Shapes(x.Grab(left + 272, top + rowsTop + 2 + kRowHeight * index, 60, 26));
    }
    int RowY(int index, int rowsTop = kRowsTop) { return top + rowsTop + kRowHeight * index + 15; }
    // The rows of the default page, until the first blank one.
    std::vector<std::vector<bool>> Rows() {
        std::vector<std::vector<bool>> rows;
        for (int i = 0; i < 8; ++i) {
            auto row = Row(i);
            if (Blank(row))
                break;
            rows.push_back(std::move(row));
        }
        return rows;
    }
    std::vector<uint32_t> PlayingTitle() { return x.Grab(left + 128, top + 54, 216, 24); }
    std::vector<uint32_t> PlayingTime() { return x.Grab(left + 16, top + 178, 328, 16); }
    // The playing song's time goes on.
    bool TimeGoesOn() {
        const auto before = PlayingTime();
        return Eventually([&] { return PlayingTime() != before; });
    }
    // Opens a menu with `open` and clicks its item of the command where the bridge says it is.
    void Pick(const std::function<void()>& open, int command) {
        const auto before = x.Viewable();
        open();
        Window menu = None;
        ASSERT_TRUE(Eventually([&] { return (menu = x.NewMenu(before)) != None; })) << "no menu appeared";
        ASSERT_TRUE(bridge.ClickMenuItem(command, [&](int px, int py) { x.Click(px, py); }))
            << "no item " << command;
        ASSERT_TRUE(Eventually([&] { return !x.Shown(menu); })) << "the menu stayed";
    }
    // Selects a row with a click, and once it shows as selected, double-clicks it.
    void PlayRow(int y) {
        const auto look = [&] { return x.Grab(left + 8, y - 15, 344, 30); };
        const auto before = look();
        x.Click(left + 150, y);
        EXPECT_TRUE(Eventually([&] { return look() != before; })) << "the row did not take the click";
        x.DoubleClick(left + 150, y);
    }
    // Drags the files from a GTK window beside the main window onto the default page's list, as a
    // hand does, and lets go once the page said it takes them; then waits for the page to have taken
    // them (read them all), unless told not to.
    void DragOntoTheList(const std::vector<std::string>& files, bool waitTillTaken = true) {
        const int sourceX = left >= 130 ? 10 : left + 380, sourceY = top + 300;
        vireola::testing::ToolkitDragSource source(VIREOLA_TESTING_DIR, "gtk_drag_source.py", sourceX, sourceY,
                                                   files, server.display);
        std::string line;
        ASSERT_TRUE(Eventually([&] { return source.TakeLine(&line); }));
        ASSERT_EQ(line, "ready") << "the GTK drag source did not start (python3-gi, gir1.2-gtk-3.0)";
        x.MoveTo(sourceX + 50, sourceY + 50);
        XTestFakeButtonEvent(x.dpy, Button1, True, CurrentTime);
        XSync(x.dpy, False);
        // Past the toolkit's drag threshold, then over the page's list in steps, as a hand moves.
        const int toX = left + 150, toY = RowY(1);
        for (int step = 1; step <= 20; ++step)
            x.MoveTo(sourceX + 50 + (toX - sourceX - 50) * step / 20,
                     sourceY + 50 + (toY - sourceY - 50) * step / 20);
        // The toolkit follows the pointer from the motion after its drag began, which a busy source
        // may take in after the last step: the hand stays in motion over the list until the page
        // answers.
        int jiggle = 0;
        ASSERT_TRUE(Eventually([&] {
            x.MoveTo(toX + ++jiggle % 2, toY);
            return source.TakeLine(&line);
        }));
        ASSERT_EQ(line, "accepted copy");
        XTestFakeButtonEvent(x.dpy, Button1, False, CurrentTime);
        XSync(x.dpy, False);
        // The source holds the pointer until it has taken in the release; the next click would be its.
        ASSERT_TRUE(Eventually([&] { return !PointerHeld(); })) << "the drag source kept the pointer";
        if (!waitTillTaken)
            return;
        ASSERT_TRUE(Eventually([&] { return source.TakeLine(&line); }));
        EXPECT_EQ(line, "finished copy");
    }
    // Whether a program holds the pointer grabbed.
    bool PointerHeld() {
        const int grab = XGrabPointer(x.dpy, DefaultRootWindow(x.dpy), False, 0, GrabModeAsync, GrabModeAsync,
                                      None, None, CurrentTime);
        if (grab == GrabSuccess)
            XUngrabPointer(x.dpy, CurrentTime);
        XSync(x.dpy, False);
        return grab != GrabSuccess;
    }
    // The paths of the stored default list, in its order.
    std::vector<std::string> StoredPaths() {
        const fs::path printed = temp / "stored.txt";
        const pid_t reader = vireola::testing::StartProcess(STORED_LIST_READER, {}, env, {}, printed.string());
        EXPECT_EQ(Wait(reader), 0);
        std::ifstream stored(printed, std::ios::binary);
        std::vector<std::string> paths;
        for (std::string row; std::getline(stored, row);)
            paths.push_back(row.substr(0, row.find('\t')));
        return paths;
    }
    bool ServiceAsked(const std::string& path) {
        for (const auto& request : service.Requests())
            if (request.path == path)
                return true;
        return false;
    }

    vireola::testing::TempFolder temp;
    vireola::testing::Xvfb server;
    vireola::testing::XUser x{server.display};
    vireola::testing::PrivateSessionBus bus{temp.path().string()};
    vireola::testing::FakePortal portal{bus.address(), 3};
    vireola::testing::FakeService service;
    vireola::testing::FakeOnlineService online{service};
    const std::string kPlugin = fs::path(VIREOLA_TEST_AUTOMATION).filename().string();
    const std::string socket = (temp / "rt" / "automation.sock").string();
    vireola::testing::AutomationBridge bridge{socket};
    std::vector<std::string> env;
    int left = 0, top = 0;
};

TEST_F(PagesOnX, AddsAFolderPlaysDeletesAndKeepsTheList) {
    // Five songs of different lengths, two files that are not songs, and a link back up the tree.
    const fs::path music = temp / "music";
    fs::create_directories(music / "more");
    const std::vector<std::pair<std::string, uint32_t>> songs{
        {"a first.wav", 61000}, {"b second.wav", 75000}, {"c third.wav", 90000}, {"d fourth.wav", 125000}};
    for (const auto& [name, ms] : songs)
        WriteWav(music / name, ms);
    WriteWav(music / "more" / "e fifth.wav", 30000);
    std::ofstream(music / "notes.txt") << "not a song";
    std::ofstream(music / "cover.jpg") << "not a song either";
    fs::create_directory_symlink("..", music / "more" / "up");
    portal.SetAnswer({"file://" + music.string()});

    // The channel's song is served by the online service.
    const std::string mp3 =
        vireola::testing::RepeatedMp3(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", 200);
    ASSERT_FALSE(mp3.empty());
    online.SetChannelSong({"11", "f11", mp3}, "Eleven", "Ann", "First");

    const pid_t player = Start();
    ASSERT_TRUE(MainWindowShown()) << "no main window";

    // The page's add button offers files and folders; the folder is asked of the desktop's chooser.
    Pick([&] { ClickElement(kAddButton); }, kAddFolder);
    ASSERT_TRUE(Eventually([&] { return Rows().size() == 5; })) << Rows().size() << " rows";
    ASSERT_EQ(portal.Requests().size(), 1u);
    EXPECT_NE(portal.Requests()[0].find("'directory': <true>"), std::string::npos) << portal.Requests()[0];

    // Each row has a title and a time, and the times of songs of different lengths differ.
    const auto added = Rows();
    std::set<std::vector<bool>> times;
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(Blank(Shapes(x.Grab(left + 40, RowY(i) - 13, 228, 26))))
            << "row " << i << " has no title";
        EXPECT_FALSE(Blank(Time(i))) << "row " << i << " has no time";
        times.insert(Time(i));
    }
    EXPECT_EQ(times.size(), 5u);

    // A double click on the third row plays its song.
    const auto idleTitle = PlayingTitle();
    PlayRow(RowY(2));
    EXPECT_TRUE(Eventually([&] { return PlayingTitle() != idleTitle && x.Colours(PlayingTitle()) > 2; }))
        << "no song title shown";
    EXPECT_TRUE(TimeGoesOn()) << "the third song does not play";

    // The radio page gets the service's channels; the first channel's song plays on a double click.
    const auto thirdTitle = PlayingTitle();
    ClickElement(kRadioTab);
    // Once the songs are asked for, the row's time shows when they are listed (the texts of the page's
    // waiting panels stand elsewhere).
    ASSERT_TRUE(Eventually([&] {
        return ServiceAsked("/radio/songs") &&
               !Blank(Shapes(x.Grab(left + 272, top + kRadioSongsTop + 8, 60, 14)));
    })) << "no channel song listed";
    PlayRow(RowY(0, kRadioSongsTop));
    EXPECT_TRUE(Eventually([&] { return ServiceAsked("/file/f11"); }))
        << "the channel's song was not fetched";
    EXPECT_TRUE(Eventually([&] { return PlayingTitle() != thirdTitle; }))
        << "the channel's song has no title";
    EXPECT_TRUE(TimeGoesOn()) << "the channel's song does not play";

    // Back on the default page, the first row goes twice through its context menu's delete.
    ClickElement(kDefaultTab);
    ASSERT_TRUE(Eventually([&] { return Rows().size() == 5; }));
    for (size_t left_ = 4; left_ >= 3; --left_) {
        x.Click(left + 150, RowY(0));
        Pick([&] { x.Click(left + 150, RowY(0), Button3); }, kDeleteRows);
        ASSERT_TRUE(Eventually([&] { return Rows().size() == left_; })) << Rows().size() << " rows";
    }
    // The songs that were below the deleted ones are left, in their order.
    const std::vector<std::vector<bool>> kept(added.begin() + 2, added.end());
    EXPECT_TRUE(Eventually([&] { return Rows() == kept; })) << "the rows left are not the last three";

    // Closed and started again, the program shows the list as it was left.
    ClickElement(kCloseButton);
    EXPECT_EQ(Wait(player), 0);
    const pid_t again = Start();
    ASSERT_TRUE(MainWindowShown()) << "no main window after the restart";
    EXPECT_TRUE(Eventually([&] { return Rows() == kept; })) << Rows().size() << " rows after the restart";
    kill(again, SIGTERM);
    EXPECT_EQ(Wait(again), 0);
}

// Files dragged from a GTK 3 window, as from the desktop's file managers, onto the default page are
// added in the order they were dragged, names with spaces, other scripts and bytes that are not UTF-8
// alike; the list keeps them for the next start.
TEST_F(PagesOnX, FilesDraggedFromAGtkWindowAreAddedInOrder) {
    const fs::path music = temp / "music";
    fs::create_directories(music);
    const std::vector<std::string> files = {(music / "b second song.wav").string(),
                                            (music / "a d\xC3\xA9j\xC3\xA0 vu \xE4\xB8\xAD.wav").string(),
                                            (music / "c caf\xE9.wav").string()};
    uint32_t ms = 61000;
    for (const std::string& file : files)
        WriteWav(file, ms += 7000);
    const pid_t player = Start();
    ASSERT_TRUE(MainWindowShown()) << "no main window";
    ASSERT_TRUE(Rows().empty());

    ASSERT_NO_FATAL_FAILURE(DragOntoTheList(files));
    EXPECT_TRUE(Eventually([&] { return Rows().size() == 3; })) << Rows().size() << " rows";

    // Closed, the stored list names the files in the order they were dragged.
    ClickElement(kCloseButton);
    EXPECT_EQ(Wait(player), 0);
    EXPECT_EQ(StoredPaths(), files);
}

// Exit chosen from the tray while thousands of dropped files are still being read: the reading stops
// and the program ends cleanly.
TEST_F(PagesOnX, ExitFromTheTrayWhileDroppedFilesAreReadEndsCleanly) {
    const fs::path music = temp / "music";
    fs::create_directories(music);
    std::vector<std::string> files;
    for (int i = 0; i < 5000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "song %04d.wav", i);
        files.push_back((music / name).string());
        WriteWav(files.back(), 100);
    }
    vireola::testing::FakeTray tray(x.dpy, 990, 740);
    const fs::path errors = temp / "errors.txt";
    const pid_t player = Start(errors.string());
    ASSERT_TRUE(MainWindowShown()) << "no main window";
    ASSERT_TRUE(tray.Dock()) << "the tray icon did not ask to dock";
    ASSERT_NO_FATAL_FAILURE(DragOntoTheList(files, false));

    // Exit from the tray icon's menu, at once.
    ASSERT_NO_FATAL_FAILURE(Pick([&] { x.Click(1001, 751, Button3); }, kExit));
    EXPECT_EQ(Wait(player), 0);
    std::ifstream log(errors);
    const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
    // Ended while reading: the list stays as it was, without part of the drop.
    const std::vector<std::string> stored = StoredPaths();
    EXPECT_TRUE(stored.empty()) << stored.size()
                                << " stored: the reading was over before Exit was chosen, or part of it was kept";
}

}  // namespace
