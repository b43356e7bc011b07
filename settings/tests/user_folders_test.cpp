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

TEST(UserFolders, DownloadFolderIsInsideTheMusicFolder) {
    testing::TempFolder temp;
    ScopedEnv homeEnv("HOME", temp.path());
    ScopedEnv config("XDG_CONFIG_HOME", temp.path());
    std::ofstream(temp.path() + "/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Songs/\"\n";
    const std::string expected = temp.path() + "/Songs/VireolaDownload/";
    EXPECT_EQ(DefaultDownloadFolder(), std::u16string(expected.begin(), expected.end()));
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
