// The player as the desktop's default, with the desktop's folders in a temporary folder and the real
// xdg-mime writing the defaults: the entry it needs, what clearing gives back, and a desktop that keeps
// no defaults.
#include "settings/default_player.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/tests/temp_folder.h"
#include "testing/child_process.h"

namespace vireola::settings {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class DefaultPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path root = temp_.path();
        places_.program = (root / "build dir/bin/vireola").string();
        Write(places_.program, "");
        places_.xdgMime = XdgMime();
        places_.configHome = (root / "config").string();
        places_.configDirs = {(root / "etc").string()};
        places_.dataHome = (root / "data").string();
        places_.dataDirs = {(root / "system").string()};
        // Another player, installed, is the default of MP3 and MP2; nothing is of WAV.
        Write(root / "system/applications/other.desktop", "[Desktop Entry]\nExec=other %F\n");
        Write(root / "config/mimeapps.list",
              "[Added Associations]\naudio/mpeg=other.desktop;\n\n"
              "[Default Applications]\naudio/mpeg=other.desktop;\naudio/mp2=gone.desktop;other.desktop;\n");
    }
    static std::string XdgMime() {
        for (const char* candidate : {"/usr/bin/xdg-mime", "/bin/xdg-mime", "/usr/local/bin/xdg-mime"})
            if (access(candidate, X_OK) == 0)
                return candidate;
        return {};
    }
    std::vector<std::string> Defaults(const DefaultPlayer& player) {
        std::vector<std::string> out;
        for (std::string_view type : kPlayerMimeTypes)
            out.push_back(player.DefaultOf(type));
        return out;
    }
    fs::path Own() const { return fs::path(places_.dataHome) / "applications/vireola.desktop"; }

    testing::TempFolder temp_;
    DefaultPlayer::Places places_;
};

TEST_F(DefaultPlayerTest, ReadsTheDefaultsInTheDesktopsOrder) {
    DefaultPlayer player(places_);
    // A missing entry is passed over; types with no line have no default.
    EXPECT_EQ(Defaults(player), (std::vector<std::string>{"other.desktop", "other.desktop", "", ""}));
    // A desktop's own list comes before the common one, the user's before the system's.
    Write(fs::path(temp_.path()) / "data/applications/third.desktop", "[Desktop Entry]\n");
    Write(fs::path(temp_.path()) / "etc/mimeapps.list",
          "[Default Applications]\naudio/x-wav=third.desktop\n");
    Write(fs::path(temp_.path()) / "config/xfce-mimeapps.list",
          "[Default Applications]\naudio/mpeg=third.desktop\n");
    EXPECT_EQ(player.DefaultOf("audio/x-wav"), "third.desktop");
    EXPECT_EQ(player.DefaultOf("audio/mpeg"), "other.desktop");
    places_.desktops = {"XFCE"};
    EXPECT_EQ(DefaultPlayer(places_).DefaultOf("audio/mpeg"), "third.desktop");
}

TEST_F(DefaultPlayerTest, MakesThePlayerTheDefaultAndGivesTheOldDefaultsBack) {
    if (places_.xdgMime.empty())
        GTEST_SKIP() << "xdg-mime is not installed";
    DefaultPlayer player(places_);
    LONG isDefault = -1;
    ASSERT_EQ(player.IsDefault(&isDefault), S_OK);
    EXPECT_EQ(isDefault, 0);

    std::u16string record;
    ASSERT_EQ(player.RecordDefaults(&record), S_OK);
    EXPECT_EQ(record, u"audio/mpeg=other.desktop\naudio/mp2=other.desktop\naudio/x-wav=\naudio/wav=\n");
    ASSERT_EQ(player.MakeDefault(), S_OK);
    ASSERT_EQ(player.IsDefault(&isDefault), S_OK);
    EXPECT_EQ(isDefault, 1);
    // A build run from its tree: the entry is written into the user's folder, starting this program.
    EXPECT_EQ(player.EntryPath(), Own().string());
    const std::string entry = Read(Own());
    EXPECT_NE(entry.find("Exec=\"" + places_.program + "\" %F\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=audio/mpeg;audio/mp2;audio/x-wav;audio/wav;\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(Own().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Recording again keeps what the player replaced, not the player itself.
    std::u16string again = record;
    ASSERT_EQ(player.RecordDefaults(&again), S_OK);
    EXPECT_EQ(again, record);

    // Meanwhile the user made a third player the WAV default: that one stays.
    Write(fs::path(temp_.path()) / "system/applications/third.desktop", "[Desktop Entry]\n");
    ASSERT_EQ(std::system(("XDG_CONFIG_HOME='" + places_.configHome + "' '" + places_.xdgMime +
                           "' default third.desktop audio/x-wav")
                              .c_str()),
              0);
    ASSERT_EQ(player.Restore(record), S_OK);
    EXPECT_EQ(Defaults(player),
              (std::vector<std::string>{"other.desktop", "other.desktop", "third.desktop", ""}));
    ASSERT_EQ(player.IsDefault(&isDefault), S_OK);
    EXPECT_EQ(isDefault, 0);
    // The player's lines are gone, other groups are untouched, and so is the written entry.
    const std::string list = Read(fs::path(places_.configHome) / "mimeapps.list");
    EXPECT_EQ(list.find("vireola.desktop"), std::string::npos) << list;
    EXPECT_NE(list.find("[Added Associations]\naudio/mpeg=other.desktop;"), std::string::npos) << list;
    EXPECT_FALSE(fs::exists(Own()));
}

TEST_F(DefaultPlayerTest, AnInstalledEntryOfThisProgramIsUsedAndKept) {
    if (places_.xdgMime.empty())
        GTEST_SKIP() << "xdg-mime is not installed";
    const fs::path installed = fs::path(temp_.path()) / "system/applications/vireola.desktop";
    // An entry of another program of that name is shadowed by the user's own.
    Write(installed, "[Desktop Entry]\nExec=/opt/elsewhere/vireola %F\n");
    EXPECT_EQ(DefaultPlayer(places_).EntryPath(), Own().string());
    Write(installed, "[Desktop Entry]\nName=Vireola\nExec=\"" + places_.program + "\" %F\n");
    DefaultPlayer player(places_);
    EXPECT_EQ(player.EntryPath(), installed.string());
    std::u16string record;
    ASSERT_EQ(player.RecordDefaults(&record), S_OK);
    ASSERT_EQ(player.MakeDefault(), S_OK);
    EXPECT_FALSE(fs::exists(Own()));
    ASSERT_EQ(player.Restore(record), S_OK);
    EXPECT_TRUE(fs::exists(installed));
    EXPECT_EQ(Defaults(player), (std::vector<std::string>{"other.desktop", "other.desktop", "", ""}));
}

TEST_F(DefaultPlayerTest, WithoutXdgMimeNothingIsTouched) {
    places_.xdgMime.clear();
    DefaultPlayer player(places_);
    const HRESULT unsupported = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    LONG isDefault = -1;
    std::u16string record;
    EXPECT_FALSE(player.IsAvailable());
    EXPECT_EQ(player.IsDefault(&isDefault), unsupported);
    EXPECT_EQ(player.RecordDefaults(&record), unsupported);
    EXPECT_EQ(player.MakeDefault(), unsupported);
    EXPECT_EQ(player.Restore(u"audio/mpeg=other.desktop\n"), unsupported);
    EXPECT_EQ(isDefault, -1);
    EXPECT_FALSE(fs::exists(Own()));
}

// A player upgraded while it runs still names its program: the file now at its path.
TEST_F(DefaultPlayerTest, AProgramReplacedWhileItRunsIsTheFileNowAtItsPath) {
    const fs::path program = fs::path(temp_.path()) / "bin/player";
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/sleep", program);
    const pid_t pid = vireola::testing::StartProcess(program.string(), {"60"}, {});
    ASSERT_GT(pid, 0);
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ASSERT_TRUE(vireola::testing::Eventually([&] { return DefaultPlayer::ProgramOf(link) == program; }));

    fs::remove(program);
    fs::copy_file("/bin/sleep", program);
    EXPECT_EQ(DefaultPlayer::ProgramOf(link), program);
    fs::remove(program);
    EXPECT_EQ(DefaultPlayer::ProgramOf(link), "");
    vireola::testing::EndServer(pid);
}

TEST_F(DefaultPlayerTest, TheInstalledEntryListsTheSameTypes) {
    const std::string installed = Read(fs::path(VIREOLA_SOURCE_DIR) / "vireola/app/vireola.desktop.in");
    ASSERT_FALSE(installed.empty());
    std::string types;
    for (std::string_view type : kPlayerMimeTypes)
        types += std::string(type) + ";";
    EXPECT_NE(installed.find("\nMimeType=" + types + "\n"), std::string::npos) << installed;
    EXPECT_NE(installed.find("\nExec=\"@VIREOLA_PROGRAM_PATH@\" %F\n"), std::string::npos) << installed;
}

TEST(DesktopDefaultsSettings, NothingIsStartedForAnUnknownDesktop) {
    EXPECT_EQ(OpenDesktopDefaultsSettings({}), S_FALSE);
    EXPECT_EQ(OpenDesktopDefaultsSettings({"no-such-desktop"}), S_FALSE);
}

}  // namespace
}  // namespace vireola::settings
