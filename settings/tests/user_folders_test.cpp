#include "settings/user_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "settings/tests/temp_folder.h"

namespace vireola::settings {
namespace {

// Sets or clears an environment variable for the length of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserFolders, MusicFolderFromTheUserDirsFile) {
    testing::TempFolder temp;
    const std::string home = temp.path() + "/home";
    ScopedEnv homeEnv("HOME", home);
    ScopedEnv config("XDG_CONFIG_HOME", temp.path());
    struct Case {
        const char* file;
        std::string music;
    } cases[] = {
        {"# written by xdg-user-dirs\nXDG_MUSIC_DIR=\"$HOME/Songs\"\n", home + "/Songs"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"/mnt/music\"\n", "/mnt/music"},
        {"XDG_MUSIC_DIR=\"relative/music\"\n", home + "/Music"},  // neither $HOME nor absolute
        {"XDG_MUSIC_DIR=\"$HOME/unterminated\n", home + "/Music"},
        {"XDG_MUSIC_DIR=\"/\"\n", home + "/Music"},
        {"", home + "/Music"},
    };
    for (const auto& c : cases) {
        std::ofstream(temp.path() + "/user-dirs.dirs") << c.file;
        EXPECT_EQ(MusicFolder(), c.music) << c.file;
    }
    std::ofstream(temp.path() + "/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Songs/\"\n";
    EXPECT_EQ(DefaultDownloadFolder(),
              u"" + std::u16string(home.begin(), home.end()) + u"/Songs/VireolaDownload/");
}

TEST(UserFolders, WithoutAUsableHomeTheAccountsFolderServes) {
    struct passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    const std::string accountHome = account->pw_dir;
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    for (std::optional<std::string> home :
         {std::optional<std::string>(), std::optional<std::string>("relative")}) {
        ScopedEnv homeEnv("HOME", home);
        EXPECT_EQ(DefaultDataFolder(), accountHome + "/.local/share/Vireola");
    }
    // An absolute XDG_DATA_HOME wins; a relative one is ignored.
    {
        ScopedEnv absolute("XDG_DATA_HOME", std::string("/data"));
        EXPECT_EQ(DefaultDataFolder(), "/data/Vireola");
    }
    ScopedEnv relative("XDG_DATA_HOME", std::string("data"));
    ScopedEnv homeEnv("HOME", std::string("/home/someone"));
    EXPECT_EQ(DefaultDataFolder(), "/home/someone/.local/share/Vireola");
}

}  // namespace
}  // namespace vireola::settings
