#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/base/utf.h"
#include "platform/shell/shlobj.h"

namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for the length of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class KnownFolders : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/shell-test-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::pair<HRESULT, std::string> Folder(int csidl) {
        WCHAR path[MAX_PATH] = u"unchanged";
        HRESULT hr = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
        return {hr, vireola::Utf16ToUtf8(path)};
    }

    std::string root_;
};

TEST_F(KnownFolders, ApplicationDataFollowsXdgDataHome) {
    ScopedEnv home("HOME", root_.c_str());
    {
        ScopedEnv data("XDG_DATA_HOME", (root_ + "/data/").c_str());
        EXPECT_EQ(Folder(CSIDL_APPDATA), std::make_pair(S_FALSE, root_ + "/data"));
        EXPECT_EQ(Folder(CSIDL_APPDATA | CSIDL_FLAG_CREATE), std::make_pair(S_OK, root_ + "/data"));
        struct stat info;
        ASSERT_EQ(stat((root_ + "/data").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    ScopedEnv relative("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(Folder(CSIDL_APPDATA).second, root_ + "/.local/share");
}

TEST_F(KnownFolders, MusicFromUserDirsElseHomeMusic) {
    ScopedEnv home("HOME", root_.c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (root_ + "/config").c_str());
    fs::create_directories(root_ + "/config");
    struct Case {
        const char* line;
        std::string folder;
    } cases[] = {
        {"XDG_MUSIC_DIR=\"$HOME/Tunes\"", root_ + "/Tunes"},
        {"XDG_MUSIC_DIR=\"/srv/music\"", "/srv/music"},
        {"XDG_MUSIC_DIR=\"Tunes\"", root_ + "/Music"},
        {"# nothing", root_ + "/Music"},
    };
    for (const Case& c : cases) {
        std::ofstream(root_ + "/config/user-dirs.dirs") << c.line << "\n";
        EXPECT_EQ(Folder(CSIDL_MYMUSIC).second, c.folder) << c.line;
    }
}

TEST_F(KnownFolders, UnknownFoldersAndLongPathsFail) {
    EXPECT_EQ(Folder(0x0005).first, E_INVALIDARG);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, nullptr), E_INVALIDARG);
    ScopedEnv tooLong("XDG_DATA_HOME", ("/" + std::string(300, 'x')).c_str());
    EXPECT_EQ(Folder(CSIDL_APPDATA).first, HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(KnownFolders, CreateDirectoryResults) {
    std::ofstream(root_ + "/file") << "x";
    struct Case {
        std::string path;
        int result;
    } cases[] = {
        {root_ + "/a/b/c/", ERROR_SUCCESS},    {root_ + "/a/b", ERROR_ALREADY_EXISTS},
        {root_ + "/file", ERROR_FILE_EXISTS},  {root_ + "/file/below", ERROR_PATH_NOT_FOUND},
        {"relative/path", ERROR_BAD_PATHNAME}, {"", ERROR_BAD_PATHNAME},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SHCreateDirectoryExW(nullptr, vireola::Utf8ToUtf16(c.path).c_str(), nullptr), c.result)
            << c.path;
    EXPECT_TRUE(fs::is_directory(root_ + "/a/b/c"));
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, nullptr, nullptr), ERROR_BAD_PATHNAME);
}

}  // namespace
