// The GTK 3 chooser of vireola-filechooser on an X server of the test's own, answered by keys as a
// user would, alone and as the platform's file dialogs start it: several files at once, a folder, a
// cancel, and names of other scripts. (The desktop portal path is tested with a fake portal in
// platform/ui/tests/dialog_test.cpp.)
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/base/utf.h"
#include "platform/ui/dialog_hooks.h"
#include "testing/child_process.h"
#include "testing/temp_folder.h"
#include "testing/x_server.h"  // X's macros last

namespace {

namespace fs = std::filesystem;
using vireola::testing::Eventually;

class FileChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
        setenv("DISPLAY", server.display.c_str(), 1);
        fs::create_directories(music);
        for (const std::string& name : names)
            std::ofstream(music / name) << "x";
    }
    void TearDown() override { vireola::ui::test::SetChooserPrograms({}); }

    // Once the chooser is on the screen (with `listed`, once its list shows a row selected, as GTK
    // does when the list has filled), presses `keys` (each a key symbol, with Control held when
    // `control`); again while the chooser is still up, as a user would.
    void AnswerWith(std::vector<std::pair<KeySym, bool>> keys, bool listed = false) {
        answering = std::thread([this, keys, listed] {
            vireola::testing::XUser hand(server.display);
            Eventually([&] { return !hand.Viewable().empty(); });
            if (listed)
                Eventually([&] { return SelectedRowShown(hand); });
            Eventually([&] {
                if (hand.Viewable().empty())
                    return true;
                for (auto [sym, control] : keys) {
                    const KeyCode ctrl = XKeysymToKeycode(hand.dpy, XK_Control_L);
                    if (control)
                        XTestFakeKeyEvent(hand.dpy, ctrl, True, CurrentTime);
                    hand.Key(sym);
                    if (control)
                        XTestFakeKeyEvent(hand.dpy, ctrl, False, CurrentTime);
                }
                XSync(hand.dpy, False);
                return Eventually([&] { return hand.Viewable().empty(); }, 1);
            });
        });
    }
    // A row of the file list (right of the places) drawn in the theme's selection colour (a
    // saturated blue).
    static bool SelectedRowShown(vireola::testing::XUser& hand) {
        size_t blue = 0;
        for (uint32_t p : hand.Grab(200, 0, 824, 768)) {
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            blue += b > 180 && r < 100 && g > 100 && g < 170;
        }
        return blue > 2000;
    }
    void Answered() {
        if (answering.joinable())
            answering.join();
    }
    // The helper's exit code and the names it printed.
    int Run(const std::vector<std::string>& args, std::vector<std::string>* chosen) {
        const fs::path out = temp / "out.bin";
        std::vector<std::string> env = {"DISPLAY=" + server.display, "HOME=" + temp.path().string(),
                                        "XDG_RUNTIME_DIR=" + temp.path().string()};
        const int code = vireola::testing::ExitCode(
            vireola::testing::StartProcess(VIREOLA_FILECHOOSER, args, env, {}, out.string()), 120);
        Answered();
        std::ifstream in(out, std::ios::binary);
        chosen->clear();
        for (std::string name; std::getline(in, name, '\0');)
            chosen->push_back(name);
        return code;
    }

    vireola::testing::Xvfb server;
    vireola::testing::TempFolder temp;
    const fs::path music = temp / "music";
    // GTK's chooser does not list a name that is not UTF-8: none here.
    const std::vector<std::string> names = {"a one.mp3", "b tw\xC3\xB3.wav", "c \xE4\xB8\xAD.mp3"};
    std::thread answering;
};

TEST_F(FileChooserTest, ChoosesSeveralFilesAFolderOrNothing) {
    std::vector<std::string> chosen;
    // Everything in the folder, chosen at once.
    AnswerWith({{XK_a, true}, {XK_Return, false}}, true);
    ASSERT_EQ(Run({"--multiple", "--start", music.string(), "--filter", "Songs", "*.MP3;*.wav"}, &chosen), 0);
    std::vector<std::string> expected;
    for (const std::string& name : names)
        expected.push_back((music / name).string());
    EXPECT_EQ(chosen, expected);

    // The folder it opens in.
    AnswerWith({{XK_Return, false}});
    ASSERT_EQ(Run({"--folder", "--start", music.string()}, &chosen), 0);
    EXPECT_EQ(chosen, std::vector<std::string>{music.string()});

    AnswerWith({{XK_Escape, false}});
    EXPECT_EQ(Run({"--start", music.string()}, &chosen), 1);
    EXPECT_TRUE(chosen.empty());

    EXPECT_EQ(Run({"--no-such-option"}, &chosen), 2);
    // Without a display it says so, and the file dialogs go on to the next chooser.
    EXPECT_EQ(vireola::testing::ExitCode(vireola::testing::StartProcess(VIREOLA_FILECHOOSER, {}, {}), 120),
              3);
}

// A typed name can name nothing (a folder typed with its "/" is completed to the common start of its
// names, "sub/a" for a1 and a2): the chooser stays open and says so over itself, and a cancel then
// gives nothing.
TEST_F(FileChooserTest, ANameThatNamesNothingKeepsTheChooserOpenAndSaysSo) {
    std::atomic<bool> told{false};
    answering = std::thread([&] {
        vireola::testing::XUser hand(server.display);
        ASSERT_TRUE(Eventually([&] { return !hand.Viewable().empty(); }));
        const std::vector<Window> chooser = hand.Viewable();
        // Keys typed before the chooser has listed its folder can go nowhere: type once it has, and
        // the name once the location entry shows.
        ASSERT_TRUE(Eventually([&] { return SelectedRowShown(hand); }));
        const std::vector<uint32_t> listed = hand.Grab(0, 0, 1024, 768);
        const KeyCode ctrl = XKeysymToKeycode(hand.dpy, XK_Control_L);
        ASSERT_TRUE(Eventually([&] {
            XTestFakeKeyEvent(hand.dpy, ctrl, True, CurrentTime);
            hand.Key(XK_l);
            XTestFakeKeyEvent(hand.dpy, ctrl, False, CurrentTime);
            XSync(hand.dpy, False);
            return Eventually([&] { return hand.Grab(0, 0, 1024, 768) != listed; }, 2);
        }));
        for (KeySym key : {XK_z, XK_z, XK_q, XK_Return}) {
            XSync(hand.dpy, False);
            hand.Key(key);
        }
        XSync(hand.dpy, False);
        // The message: a window of its own, the chooser still shown under it.
        Eventually([&] { return hand.Viewable().size() > chooser.size(); }, 30);
        told = hand.Viewable().size() > chooser.size() && hand.Shown(chooser.front());
        Eventually([&] {
            if (hand.Viewable().empty())
                return true;
            hand.Key(hand.Viewable().size() > chooser.size() ? XK_Return : XK_Escape);
            XSync(hand.dpy, False);
            return Eventually([&] { return hand.Viewable().empty(); }, 1);
        });
    });
    std::vector<std::string> chosen;
    EXPECT_EQ(Run({"--multiple", "--start", music.string()}, &chosen), 1);
    EXPECT_TRUE(chosen.empty()) << chosen.front();
    EXPECT_TRUE(told);
}

// Where no portal answers, the platform's file dialog shows the helper's chooser.
TEST_F(FileChooserTest, TheFileDialogsShowItWhereNoPortalAnswers) {
    vireola::ui::test::SetChooserPrograms({"portal", "vireola-filechooser"});
    // A bus address that leads nowhere: without one, D-Bus would start a bus for the display (and
    // with it a portal, where one is installed).
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (temp / "no-bus").string()).c_str(), 1);
    setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);  // no bus there either
    vireola::ui::DialogRequest request;
    request.kind = vireola::ui::DialogRequest::Kind::OpenFiles;
    request.multiSelect = true;
    request.folder = vireola::PathFromBytes(music.string());
    request.filters = {{u"Songs", u"*.mp3;*.wav"}};
    AnswerWith({{XK_a, true}, {XK_Return, false}}, true);
    std::vector<std::u16string> paths;
    ASSERT_TRUE(vireola::ui::RunChooser(request, &paths));
    Answered();
    std::vector<std::u16string> expected;
    for (const std::string& name : names)
        expected.push_back(vireola::PathFromBytes((music / name).string()));
    EXPECT_EQ(paths, expected);

    request.kind = vireola::ui::DialogRequest::Kind::Folder;
    AnswerWith({{XK_Return, false}});
    ASSERT_TRUE(vireola::ui::RunChooser(request, &paths));
    Answered();
    EXPECT_EQ(paths, std::vector<std::u16string>{vireola::PathFromBytes(music.string())});
}

}  // namespace
