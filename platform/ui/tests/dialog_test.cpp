#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/base/utf.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dialog_hooks.h"
#include "platform/ui/tests/controls_support.h"
#include "testing/fake_portal.h"

using namespace uitest;
namespace fs = std::filesystem;
namespace ui = vireola::ui;

namespace {

class DialogTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        dir_ = fs::temp_directory_path() / ("vireola_dialog_" + std::to_string(getpid()));
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "music");
        for (const char* f : {"a.mp3", "b.mp3"})
            std::ofstream(dir_ / "music" / f) << "x";
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
    }
    void TearDown() override {
        ui::test::SetDialogHook(nullptr);
        ui::test::SetDialogShownHook(nullptr);
        ui::test::SetChooserPrograms({});
        setenv("PATH", savedPath_.c_str(), 1);
        fs::remove_all(dir_);
        ControlTest::TearDown();
    }
    // Presses keys in the dialog as soon as it is up.
    static void KeysWhenShown(std::vector<BYTE> keys) {
        ui::test::SetDialogShownHook([keys](HWND) {
            for (BYTE k : keys) {
                vireola::ui::test::Key(k, true);
                vireola::ui::test::Key(k, false);
            }
        });
    }
    // A chooser program that records its arguments, prints `out` and ends with `status`.
    void FakeChooser(const std::string& name, const std::string& out, int status) {
        fs::path script = dir_ / "bin" / name;
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                              << (dir_ / "args").string() << "\nprintf '%s' '" << out << "'\nexit " << status
                              << "\n";
        fs::permissions(script, fs::perms::owner_all);
        setenv("PATH", ((dir_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
        ui::test::SetChooserPrograms({name});
    }
    std::vector<std::string> Args() {
        std::ifstream in(dir_ / "args");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    fs::path dir_;
    std::string savedPath_;
};

struct BoxCase {
    const char* name;
    UINT type;
    std::vector<BYTE> keys;
    int result;
};

TEST_F(DialogTest, MessageBoxAnswersByKeys) {
    const BoxCase cases[] = {
        {"ok", MB_OK | MB_ICONINFORMATION, {VK_RETURN}, IDOK},
        {"escape on ok", MB_OK, {VK_ESCAPE}, IDOK},
        {"second button", MB_YESNO | MB_ICONQUESTION, {VK_RIGHT, VK_RETURN}, IDNO},
        {"yes-no has no escape", MB_YESNO, {VK_ESCAPE, 'Y'}, IDYES},
        {"escape cancels", MB_OKCANCEL, {VK_ESCAPE}, IDCANCEL},
        {"default third button", MB_YESNOCANCEL | MB_DEFBUTTON3, {VK_RETURN}, IDCANCEL},
        {"tab wraps", MB_RETRYCANCEL | MB_ICONERROR, {VK_TAB, VK_TAB, VK_RETURN}, IDRETRY},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool ownerDisabled = false;
        HWND box = nullptr;
        ui::test::SetDialogShownHook([&](HWND shown) {
            box = shown;
            ownerDisabled = !IsWindowEnabled(parent);
            for (BYTE k : c.keys) {
                vireola::ui::test::Key(k, true);
                vireola::ui::test::Key(k, false);
            }
        });
        EXPECT_EQ(MessageBoxW(parent, u"Something happened.", u"Title", c.type), c.result);
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(IsWindowEnabled(parent));
        EXPECT_FALSE(IsWindow(box));
        EXPECT_EQ(GetActiveWindow(), parent);
    }
}

TEST_F(DialogTest, HookAnswersWithoutAWindow) {
    ui::DialogRequest seen;
    ui::test::SetDialogHook([&](const ui::DialogRequest& r, ui::DialogAnswer* a) {
        seen = r;
        a->button = IDYES;
        return true;
    });
    ui::test::SetDialogShownHook([](HWND) { ADD_FAILURE() << "no window expected"; });
    EXPECT_EQ(MessageBoxW(parent, u"Continue?", u"Many files", MB_YESNO | MB_ICONINFORMATION), IDYES);
    EXPECT_EQ(seen.kind, ui::DialogRequest::Kind::MessageBox);
    EXPECT_EQ(seen.text, u"Continue?");
    EXPECT_EQ(seen.title, u"Many files");
    EXPECT_EQ(seen.style, static_cast<UINT>(MB_YESNO | MB_ICONINFORMATION));
}

OPENFILENAMEW OpenRecord(WCHAR* buffer, DWORD size, const char16_t* folder) {
    OPENFILENAMEW ofn{sizeof ofn};
    ofn.lpstrFilter = u"Audio files\0*.mp3;*.wav\0All\0*.*\0";
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = size;
    ofn.lpstrInitialDir = folder;
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_HIDEREADONLY;
    return ofn;
}

TEST_F(DialogTest, OpenFileDialogThroughTheDesktopChooser) {
    std::string music = (dir_ / "music").string();
    FakeChooser("zenity", music + "/a.mp3\n" + music + "/missing.mp3\n" + music + "/b.mp3\n", 0);
    std::u16string folder = vireola::Utf8ToUtf16(music);
    WCHAR buffer[512];
    OPENFILENAMEW ofn = OpenRecord(buffer, 512, folder.c_str());
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    // The folder, then each name that exists.
    std::u16string first(buffer);
    EXPECT_EQ(first, folder);
    EXPECT_EQ(ofn.nFileOffset, first.size() + 1);
    EXPECT_EQ(std::u16string(buffer + ofn.nFileOffset), u"a.mp3");
    EXPECT_EQ(std::u16string(buffer + ofn.nFileOffset + 6), u"b.mp3");
    EXPECT_EQ(buffer[ofn.nFileOffset + 12], 0);
    EXPECT_EQ(Args(), (std::vector<std::string>{
                          "--file-selection", "--multiple", "--separator=", "", "--filename=" + music + "/",
                          "--file-filter=Audio files | *.mp3 *.wav", "--file-filter=All | *.*"}));

    // One file: its full path. A buffer too small says how much is needed. A cancel is no error.
    FakeChooser("zenity", music + "/b.mp3\n", 0);
    ofn = OpenRecord(buffer, 512, folder.c_str());
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(std::u16string(buffer), folder + u"/b.mp3");
    EXPECT_EQ(ofn.nFileOffset, folder.size() + 1);
    ofn = OpenRecord(buffer, 8, folder.c_str());
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    EXPECT_GT(buffer[0], 8);
    FakeChooser("zenity", "", 1);
    ofn = OpenRecord(buffer, 512, folder.c_str());
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(DialogTest, FolderChooserOfKdialog) {
    std::string music = (dir_ / "music").string();
    FakeChooser("kdialog", music + "\n", 0);
    ui::DialogRequest r;
    r.kind = ui::DialogRequest::Kind::Folder;
    r.folder = vireola::Utf8ToUtf16(music);
    r.title = u"Pick";
    std::vector<std::u16string> paths;
    ASSERT_TRUE(ui::RunChooser(r, &paths));
    EXPECT_EQ(paths, (std::vector<std::u16string>{r.folder}));
    EXPECT_EQ(Args(), (std::vector<std::string>{"--getexistingdirectory", music + "/", "--title", "Pick"}));
    // A file where a folder was asked for is no answer.
    FakeChooser("kdialog", music + "/a.mp3\n", 0);
    EXPECT_FALSE(ui::RunChooser(r, &paths));
}

TEST_F(DialogTest, PlainChooserTakesATypedPath) {
    ui::test::SetChooserPrograms({"no-such-chooser-program"});
    std::string music = (dir_ / "music").string();
    int shown = 0;
    ui::test::SetDialogShownHook([&](HWND) {
        ++shown;
        if (shown == 1) {
            vireola::ui::test::Text(u"missing.mp3");  // appended to the folder already in the field
        } else {
            SetWindowTextW(GetFocus(), vireola::Utf8ToUtf16(music + "/b.mp3").c_str());
        }
        vireola::ui::test::Key(VK_RETURN, true);
        vireola::ui::test::Key(VK_RETURN, false);
    });
    ui::DialogRequest r;
    r.kind = ui::DialogRequest::Kind::OpenFiles;
    r.folder = vireola::Utf8ToUtf16(music);
    r.owner = parent;
    std::vector<std::u16string> paths;
    ASSERT_TRUE(ui::RunChooser(r, &paths));
    EXPECT_EQ(shown, 2);  // the missing file was refused once
    EXPECT_EQ(paths, (std::vector<std::u16string>{vireola::Utf8ToUtf16(music + "/b.mp3")}));
    KeysWhenShown({VK_ESCAPE});
    EXPECT_FALSE(ui::RunChooser(r, &paths));
    EXPECT_TRUE(IsWindowEnabled(parent));
}

TEST_F(DialogTest, DesktopPortalChoosesFirst) {
    vireola::testing::PrivateSessionBus bus(dir_.string());
    ASSERT_FALSE(bus.address().empty());
    vireola::testing::FakePortal portal(bus.address(), 3);
    ASSERT_TRUE(portal.ok());
    std::string music = (dir_ / "music").string();
    // zenity stands behind the portal; it must not be asked while the portal answers.
    FakeChooser("zenity", music + "/a.mp3\n", 0);
    ui::test::SetChooserPrograms({"portal", "zenity"});

    // Only existing local files count: not a missing one, not another scheme's.
    portal.SetAnswer({"file://" + music + "/a.mp3", "file://" + music + "/missing.mp3",
                      "https://example.com/b.mp3", "file://" + music + "/b.mp3"});
    std::u16string folder = vireola::Utf8ToUtf16(music);
    WCHAR buffer[512];
    OPENFILENAMEW ofn = OpenRecord(buffer, 512, folder.c_str());
    ofn.hwndOwner = parent;
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(std::u16string(buffer), folder);
    EXPECT_EQ(std::u16string(buffer + ofn.nFileOffset), u"a.mp3");
    EXPECT_EQ(std::u16string(buffer + ofn.nFileOffset + 6), u"b.mp3");
    EXPECT_TRUE(IsWindowEnabled(parent));
    ASSERT_EQ(portal.Requests().size(), 1u);
    std::string request = portal.Requests()[0];
    for (const std::string& part :
         {std::string("'multiple': <true>"), "'current_folder': <b'" + music + "'>",
          std::string(
              "'filters': <[('Audio files', [(uint32 0, '*.mp3'), (0, '*.wav')]), ('All', [(0, '*')])]>")})
        EXPECT_NE(request.find(part), std::string::npos) << part << " in " << request;

    // A cancel in the portal is the listener's answer: no other chooser comes up.
    portal.SetAnswer({}, 1);
    ofn = OpenRecord(buffer, 512, folder.c_str());
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_FALSE(fs::exists(dir_ / "args"));
    // A portal that ends without an answer (its back end failed) leaves the choice to the next one.
    portal.SetAnswer({}, 2);
    ofn = OpenRecord(buffer, 512, folder.c_str());
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(std::u16string(buffer), folder + u"/a.mp3");
    ASSERT_TRUE(fs::exists(dir_ / "args"));
    fs::remove(dir_ / "args");

    // Folders, with their flag.
    portal.SetAnswer({"file://" + music});
    ui::DialogRequest r;
    r.kind = ui::DialogRequest::Kind::Folder;
    std::vector<std::u16string> paths;
    ASSERT_TRUE(ui::RunChooser(r, &paths));
    EXPECT_EQ(paths, (std::vector<std::u16string>{folder}));
    EXPECT_NE(portal.Requests().back().find("'directory': <true>"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "args"));
}

TEST_F(DialogTest, WithoutAPortalTheNextChooserAsks) {
    std::string music = (dir_ / "music").string();
    ui::DialogRequest r;
    r.kind = ui::DialogRequest::Kind::Folder;
    std::vector<std::u16string> paths;
    {
        // A portal too old for folders.
        vireola::testing::PrivateSessionBus bus(dir_.string());
        vireola::testing::FakePortal portal(bus.address(), 2);
        ASSERT_TRUE(portal.ok());
        FakeChooser("zenity", music + "\n", 0);
        ui::test::SetChooserPrograms({"portal", "zenity"});
        ASSERT_TRUE(ui::RunChooser(r, &paths));
        EXPECT_TRUE(portal.Requests().empty());
        EXPECT_TRUE(fs::exists(dir_ / "args"));
    }
    {
        // A bus without a portal, then no bus at all.
        vireola::testing::PrivateSessionBus bus(dir_.string());
        for (int i = 0; i < 2; ++i) {
            fs::remove(dir_ / "args");
            if (i == 1)
                setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "none").string()).c_str(), 1);
            ASSERT_TRUE(ui::RunChooser(r, &paths));
            EXPECT_TRUE(fs::exists(dir_ / "args"));
        }
    }
}

}  // namespace
