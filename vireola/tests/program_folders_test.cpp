#include "vireola/program_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "platform/base/utf.h"
#include "vireola/tests/list_db_fixtures.h"

using namespace vireolatest;

namespace {

std::string Narrow(const std::u16string& text) {
    return vireola::Utf16ToUtf8(text);
}

TEST(ProgramFolders, DataAndDownloadFoldersOfTheUser) {
    TempFolder home;
    const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    const std::string oldData = getenv("XDG_DATA_HOME");
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    fs::create_directories(home / "config");
    std::ofstream(home / "config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n";

    EXPECT_EQ(Narrow(GetAppDataPath()), (home / "data/").string());
    EXPECT_EQ(Narrow(GetDataFolder()), (home / "data/Vireola/").string());
    EXPECT_TRUE(fs::is_directory(home / "data/Vireola"));
    EXPECT_EQ(fs::status(home / "data/Vireola").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(Narrow(GetMyMusicPath()), (home / "Tunes/").string());
    EXPECT_EQ(Narrow(GetDefaultDownloadFolder()), (home / "Tunes/VireolaDownload/").string());
    EXPECT_FALSE(fs::exists(home / "Tunes/VireolaDownload"));
    EXPECT_FALSE(fs::exists(home / "Tunes/Vireola"));

    setenv("HOME", oldHome.c_str(), 1);
    setenv("XDG_DATA_HOME", oldData.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
}

TEST(ProgramFolders, ProgramFolderVersionAndSettings) {
    char exe[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(Narrow(GetModuleFolder()), fs::path(exe).parent_path().string() + "/");
    EXPECT_TRUE(IsVistaOrLater());
    EXPECT_TRUE(IsWindows8OrLater());

    CComPtr<IAppSettings> settings;
    CreateAppSettings(&settings);
    EXPECT_TRUE(settings);
    CComPtr<IResourceSettings> resources;
    QueryResourceSettings(&resources);
    ASSERT_TRUE(resources);
    LPWSTR language = nullptr;
    EXPECT_EQ(resources->GetLanguage(&language), S_OK);
    EXPECT_FALSE(Take(language).empty());
}

}  // namespace
