#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/base/utf.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/dialog_hooks.h"
#include "platform/ui/icon_pixels.h"
#include "platform/ui/wingdi.h"
#include "testing/image_builder.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::vector<std::string>>& Launched() {
    static std::vector<std::vector<std::string>> v;
    return v;
}

bool Record(const char* const* argv) {
    std::vector<std::string> args;
    for (; *argv; ++argv)
        args.push_back(*argv);
    Launched().push_back(args);
    return true;
}

bool Fail(const char* const*) {
    return false;
}

// A private home with its XDG folders; the environment is put back afterwards.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vireola_shell_" + std::to_string(getpid()));
        fs::create_directories(root_ / "home");
        for (const char* name :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "VIREOLA_ICON_THEME", "PATH"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        setenv("HOME", (root_ / "home").c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("VIREOLA_ICON_THEME");
        Launched().clear();
        vireola::shell::test::SetLauncher(Record);
    }
    void TearDown() override {
        vireola::shell::test::SetLauncher(nullptr);
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        fs::remove_all(root_);
    }
    static INT_PTR Open(const char16_t* file, const char16_t* verb = u"open",
                        const char16_t* params = nullptr) {
        return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, verb, file, params, nullptr, 1));
    }
    fs::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ShellTest, OpensOnlyWebAddressesAndLocalFoldersByArgumentVector) {
    std::string folder = (root_ / "my music").string();
    fs::create_directories(folder);
    std::u16string wideFolder = vireola::Utf8ToUtf16(folder);
    std::u16string quoted = u"\"" + wideFolder + u"\"";
    struct Case {
        std::u16string file;
        const char16_t* verb;
        const char16_t* params;
        INT_PTR result;  // 33 = opened
        std::string opened;
    };
    const Case cases[] = {
        {u"https://example.com/a?b=c&d=e", u"open", nullptr, 33, "https://example.com/a?b=c&d=e"},
        {u"HTTP://EXAMPLE.COM", nullptr, nullptr, 33, "HTTP://EXAMPLE.COM"},
        {u"https://example.com/$(reboot);`id`", u"open", nullptr, 33, "https://example.com/$(reboot);`id`"},
        {wideFolder, u"open", nullptr, 33, folder},
        {wideFolder, u"explore", nullptr, 33, folder},
        {u"explorer", u"open", wideFolder.c_str(), 33, folder},
        {u"explorer.exe", u"open", quoted.c_str(), 33, folder},
        {u"https://exa mple.com", u"open", nullptr, SE_ERR_ACCESSDENIED, ""},
        {u"https://example.com/\nrm -rf /", u"open", nullptr, SE_ERR_ACCESSDENIED, ""},
        {u"https://", u"open", nullptr, SE_ERR_ACCESSDENIED, ""},
        {u"ftp://example.com/x", u"open", nullptr, SE_ERR_ACCESSDENIED, ""},
        {u"file:///etc/passwd", u"open", nullptr, SE_ERR_ACCESSDENIED, ""},
        {u"javascript:alert(1)", u"open", nullptr, SE_ERR_ACCESSDENIED, ""},
        {u"\\\\server\\share", u"open", nullptr, SE_ERR_ACCESSDENIED, ""},
        {u"/bin/sh", u"open", nullptr, SE_ERR_ACCESSDENIED, ""},
        {u"calc.exe", u"open", nullptr, SE_ERR_ACCESSDENIED, ""},
        {u"my music", u"open", nullptr, SE_ERR_ACCESSDENIED, ""},
        {u"https://example.com", u"print", nullptr, SE_ERR_ACCESSDENIED, ""},
        {u"https://example.com", u"explore", nullptr, SE_ERR_ACCESSDENIED, ""},
        {u"explorer", u"open", nullptr, SE_ERR_ACCESSDENIED, ""},
        {wideFolder + u"/missing", u"open", nullptr, SE_ERR_PNF, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vireola::Utf16ToUtf8(c.file));
        Launched().clear();
        EXPECT_EQ(Open(c.file.c_str(), c.verb, c.params), c.result);
        if (c.opened.empty()) {
            EXPECT_TRUE(Launched().empty());
        } else {
            ASSERT_EQ(Launched().size(), 1u);
            EXPECT_EQ(Launched()[0], (std::vector<std::string>{"xdg-open", c.opened}));
        }
    }
    // The extended form reports the same, and an opener that cannot start is "no association".
    SHELLEXECUTEINFOW info{sizeof info};
    info.lpFile = u"https://example.com";
    EXPECT_TRUE(ShellExecuteExW(&info));
    EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), 33);
    vireola::shell::test::SetLauncher(Fail);
    EXPECT_FALSE(ShellExecuteExW(&info));
    EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), SE_ERR_NOASSOC);
}

TEST_F(ShellTest, TheRealOpenerGetsTheAddressAsOneArgument) {
    fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    fs::path out = root_ / "out.txt";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " << (root_ / "partial").string() << "\nmv "
               << (root_ / "partial").string() << " " << out.string() << "\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    vireola::shell::test::SetLauncher(nullptr);
    ASSERT_EQ(Open(u"https://example.com/?q=a b\"c"), SE_ERR_ACCESSDENIED);  // a blank: refused
    ASSERT_EQ(Open(u"https://example.com/?q=$HOME&x=`id`"), 33);
    for (int i = 0; i < 1000 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::string count, arg;
    std::getline(in, count);
    std::getline(in, arg);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, "https://example.com/?q=$HOME&x=`id`");
}

TEST_F(ShellTest, FileIconsComeFromTheIconTheme) {
    // A theme of its own, looked up before the installed ones; the MIME data stays reachable.
    fs::path icons = root_ / "share" / "icons" / "VireolaTest" / "32x32";
    fs::create_directories(icons / "places");
    fs::create_directories(icons / "mimetypes");
    auto png = [](const fs::path& p, uint32_t colour) {
        auto bytes = vireola::testing::MakePng(32, 32, std::vector<uint32_t>(32 * 32, colour));
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    png(icons / "places" / "folder.png", 0xFFFF0000u);
    png(icons / "mimetypes" / "text-x-generic.png", 0xFF0000FFu);
    setenv("XDG_DATA_DIRS", ((root_ / "share").string() + ":/usr/local/share:/usr/share").c_str(), 1);
    setenv("VIREOLA_ICON_THEME", "VireolaTest", 1);
    fs::path file = root_ / "notes.zzzq";
    std::ofstream(file) << "x";

    auto iconColour = [](HICON icon) {
        int w = 0, h = 0;
        std::vector<uint32_t> px;
        return vireola::ui::ReadIconPixels(icon, &w, &h, &px) && w == 32 ? px[16 * 32 + 16] : 0u;
    };
    SHFILEINFOW info{};
    std::u16string dir = vireola::Utf8ToUtf16(root_.string());
    ASSERT_NE(SHGetFileInfoW(dir.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_DISPLAYNAME), 0u);
    EXPECT_EQ(iconColour(info.hIcon), 0xFFFF0000u);
    EXPECT_EQ(std::u16string(info.szDisplayName), vireola::Utf8ToUtf16(root_.filename().string()));
    DestroyIcon(info.hIcon);
    std::u16string wideFile = vireola::Utf8ToUtf16(file.string());
    ASSERT_NE(SHGetFileInfoW(wideFile.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_DISPLAYNAME), 0u);
    EXPECT_EQ(iconColour(info.hIcon), 0xFF0000FFu);
    EXPECT_EQ(std::u16string(info.szDisplayName), u"notes.zzzq");
    DestroyIcon(info.hIcon);

    // Missing files, network paths and addresses get nothing; a missing file may be named by attributes.
    for (const char16_t* bad : {u"/no/such/file.txt", u"\\\\server\\share\\a.mp3", u"//server/share/a.mp3",
                                u"http://example.com/a.mp3", u""}) {
        SCOPED_TRACE(vireola::Utf16ToUtf8(bad));
        EXPECT_EQ(SHGetFileInfoW(bad, 0, &info, sizeof info, SHGFI_ICON), 0u);
    }
    EXPECT_NE(SHGetFileInfoW(u"/no/such/file.txt", 0, &info, sizeof info,
                             SHGFI_DISPLAYNAME | SHGFI_USEFILEATTRIBUTES),
              0u);
    EXPECT_EQ(std::u16string(info.szDisplayName), u"file.txt");
}

}  // namespace

namespace {

int SelectStart(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
    if (msg == BFFM_INITIALIZED)
        SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

TEST_F(ShellTest, FolderChooserGivesAnItemListWithThePath) {
    std::u16string start = vireola::Utf8ToUtf16((root_ / "home").string());
    std::u16string chosen = vireola::Utf8ToUtf16((root_ / "home" / "Music").string());
    std::u16string asked;
    bool answer = true;
    vireola::ui::test::SetDialogHook([&](const vireola::ui::DialogRequest& r, vireola::ui::DialogAnswer* a) {
        asked = r.folder;
        EXPECT_EQ(r.kind, vireola::ui::DialogRequest::Kind::Folder);
        if (answer)
            a->paths = {chosen};
        return true;
    });
    WCHAR name[MAX_PATH];
    BROWSEINFOW bi{nullptr,
                   nullptr,
                   name,
                   nullptr,
                   BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE,
                   SelectStart,
                   reinterpret_cast<LPARAM>(start.c_str()),
                   0};
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
    ASSERT_NE(pidl, nullptr);
    EXPECT_EQ(asked, start);  // the callback chose where it starts
    EXPECT_EQ(std::u16string(name), u"Music");
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListW(pidl, path));
    EXPECT_EQ(std::u16string(path), chosen);
    ILFree(pidl);
    answer = false;
    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
    vireola::ui::test::SetDialogHook(nullptr);

    // Lists of other origins, and paths that do not fit, give no path.
    const BYTE foreign[] = {6, 0, 'a', 'b', 'c', 'd', 0, 0};
    EXPECT_FALSE(SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(foreign), path));
    std::u16string longPath = u"/" + std::u16string(300, u'x');
    PIDLIST_ABSOLUTE big = ILCreateFromPathW(longPath.c_str());
    EXPECT_FALSE(SHGetPathFromIDListW(big, path));
    ILFree(big);
    EXPECT_EQ(ILCreateFromPathW(u"relative"), nullptr);
}

}  // namespace
