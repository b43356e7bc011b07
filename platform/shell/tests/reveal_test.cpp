// The desktop folder's parsing, and showing files in the file manager: over a private session bus
// with a fake file manager on it, and by the folder opener when no file manager answers.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/utf.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/shlobj.h"
#include "testing/session_bus.h"

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
std::vector<std::vector<std::string>> g_launched;

bool RecordLaunch(const char* const* argv) {
    std::vector<std::string> args;
    for (; *argv; ++argv)
        args.push_back(*argv);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_launched.push_back(args);
    return true;
}

constexpr char kFileManagerXml[] =
    "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
    "<arg type='as' name='uris' direction='in'/><arg type='s' name='startupId' direction='in'/>"
    "</method></interface></node>";

// The URIs of each ShowItems call.
std::vector<std::vector<std::string>> UrisOf(const std::vector<std::string>& calls) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& call : calls) {
        EXPECT_EQ(call.rfind("ShowItems", 0), 0u);
        GVariant* v = g_variant_parse(nullptr, call.c_str() + 9, nullptr, nullptr, nullptr);
        std::vector<std::string> uris;
        GVariantIter* iter = nullptr;
        const gchar* startup = nullptr;
        g_variant_get(v, "(as&s)", &iter, &startup);
        const gchar* uri;
        while (g_variant_iter_loop(iter, "&s", &uri))
            uris.push_back(uri);
        g_variant_iter_free(iter);
        g_variant_unref(v);
        out.push_back(uris);
    }
    return out;
}

class RevealTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vireola_reveal_" + std::to_string(getpid()));
        fs::create_directories(root_ / "odd $(x); name");
        song_ = root_ / "odd $(x); name" / "a song\n'1'.mp3";
        std::ofstream(song_) << "x";
        if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            savedBus_ = bus;
        // No bus unless a test starts one.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
        g_launched.clear();
        vireola::shell::test::SetLauncher(RecordLaunch);
    }
    void TearDown() override {
        vireola::shell::test::WaitForRevealRequests();
        vireola::shell::test::SetLauncher(nullptr);
        bus_.reset();
        if (savedBus_)
            setenv("DBUS_SESSION_BUS_ADDRESS", savedBus_->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        fs::remove_all(root_);
    }
    // A private session bus; its address becomes the session's.
    const std::string& StartBus() {
        bus_ = std::make_unique<vireola::testing::PrivateSessionBus>(root_.string());
        EXPECT_FALSE(bus_->address().empty()) << "dbus-daemon did not start";
        return bus_->address();
    }
    HRESULT Reveal(const fs::path& path) {
        PIDLIST_ABSOLUTE item = ILCreateFromPathW(vireola::Utf8ToUtf16(path.string()).c_str());
        HRESULT hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
        ILFree(item);
        vireola::shell::test::WaitForRevealRequests();
        return hr;
    }
    std::vector<std::vector<std::string>> Launched() {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_launched;
    }

    fs::path root_, song_;
    std::optional<std::string> savedBus_;
    std::unique_ptr<vireola::testing::PrivateSessionBus> bus_;
};

TEST_F(RevealTest, DesktopFolderParsesExistingAbsolutePathsOnly) {
    IShellFolder* desktop = nullptr;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    std::u16string song = vireola::Utf8ToUtf16(song_.string());
    PIDLIST_RELATIVE item = nullptr;
    ULONG eaten = 0;
    ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, song.data(), &eaten, &item, nullptr), S_OK);
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListW(item, path));
    EXPECT_EQ(std::u16string(path), song);
    EXPECT_EQ(eaten, song.size());
    ILFree(item);

    struct Case {
        std::u16string name;
        HRESULT result;
    };
    const Case cases[] = {
        {song + u".missing", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {u"a song.mp3", E_INVALIDARG},
        {u"\\\\server\\share\\a.mp3", E_INVALIDARG},
        {u"file:///etc/passwd", E_INVALIDARG},
        {u"", E_INVALIDARG},
    };
    for (const Case& c : cases) {
        std::u16string name = c.name;
        item = reinterpret_cast<PIDLIST_RELATIVE>(1);
        EXPECT_EQ(desktop->ParseDisplayName(nullptr, nullptr, name.data(), nullptr, &item, nullptr), c.result)
            << vireola::Utf16ToUtf8(name);
        EXPECT_EQ(item, nullptr);
    }
    desktop->Release();
}

TEST_F(RevealTest, FileManagerOnTheBusShowsTheItemsSelected) {
    vireola::testing::FakeBusService manager(StartBus(), "org.freedesktop.FileManager1",
                                             "/org/freedesktop/FileManager1", kFileManagerXml, nullptr);
    ASSERT_TRUE(manager.ok());
    EXPECT_EQ(Reveal(song_), S_OK);
    auto calls = UrisOf(manager.Calls());
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 1u);
    // One escaped file URI: blanks and the line break cannot leave it.
    const std::string& uri = calls[0][0];
    EXPECT_EQ(uri.rfind("file:///", 0), 0u);
    EXPECT_NE(uri.find("/odd%20$(x)%3B%20name/a%20song%0A'1'.mp3"), std::string::npos) << uri;
    EXPECT_EQ(uri.find_first_of(" \n"), std::string::npos) << uri;
    EXPECT_TRUE(Launched().empty());

    // Several children at once.
    fs::path other = root_ / "other.mp3";
    std::ofstream(other) << "y";
    PIDLIST_ABSOLUTE items[] = {ILCreateFromPathW(vireola::Utf8ToUtf16(song_.string()).c_str()),
                                ILCreateFromPathW(vireola::Utf8ToUtf16(other.string()).c_str())};
    PCUITEMID_CHILD children[] = {items[0], items[1]};
    EXPECT_EQ(SHOpenFolderAndSelectItems(nullptr, 2, children, 0), S_OK);
    vireola::shell::test::WaitForRevealRequests();
    ILFree(items[0]);
    ILFree(items[1]);
    calls = UrisOf(manager.Calls());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].size(), 2u);
}

TEST_F(RevealTest, WithoutAFileManagerTheFolderOpensByArgumentVector) {
    std::vector<std::string> expected{"xdg-open", song_.parent_path().string()};
    // No bus at all, then a bus on which no file manager answers.
    EXPECT_EQ(Reveal(song_), S_OK);
    StartBus();
    EXPECT_EQ(Reveal(song_), S_OK);
    EXPECT_EQ(Launched(), (std::vector<std::vector<std::string>>{expected, expected}));
}

// A file manager that does not answer (starting, or hung) holds a request: the program's end cancels
// it within its bound and joins its thread, and the folder opener does not start in its place.
TEST_F(RevealTest, TheProgramsEndCancelsARequestTheFileManagerHolds) {
    std::mutex mutex;
    std::condition_variable changed;
    bool called = false, released = false;
    vireola::testing::FakeBusService manager(
        StartBus(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kFileManagerXml,
        [&](vireola::testing::FakeBusService&, const vireola::testing::FakeBusService::Call&) -> GVariant* {
            std::unique_lock<std::mutex> lock(mutex);
            called = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            return nullptr;
        });
    ASSERT_TRUE(manager.ok());
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(vireola::Utf8ToUtf16(song_.string()).c_str());
    EXPECT_EQ(SHOpenFolderAndSelectItems(item, 0, nullptr, 0), S_OK);
    ILFree(item);
    bool heard;
    {
        std::unique_lock<std::mutex> lock(mutex);
        heard = changed.wait_for(lock, std::chrono::seconds(10), [&] { return called; });
    }
    // Well within the bus call's own time limit.
    EXPECT_TRUE(heard && vireola::shell::EndRevealRequests(std::chrono::seconds(4)));
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    EXPECT_TRUE(Launched().empty());
}

TEST_F(RevealTest, ItemsThatAreNotLocalFilesAreRefused) {
    EXPECT_EQ(Reveal(root_ / "missing.mp3"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(SHOpenFolderAndSelectItems(nullptr, 0, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(SHOpenFolderAndSelectItems(nullptr, 2, nullptr, 0), E_INVALIDARG);
    // A list that is not one of the layer's (from elsewhere) names nothing.
    const BYTE foreign[] = {6, 0, 'A', 'B', 'C', 'D', 0, 0};
    EXPECT_EQ(SHOpenFolderAndSelectItems(reinterpret_cast<PCIDLIST_ABSOLUTE>(foreign), 0, nullptr, 0),
              E_INVALIDARG);
    vireola::shell::test::WaitForRevealRequests();
    EXPECT_TRUE(Launched().empty());
}

}  // namespace
