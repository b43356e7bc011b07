// The desktop folder's parsing, and showing files in the file manager: over a private session bus
// with a fake file manager on it, and by the folder opener when no file manager answers.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/base/utf.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/shlobj.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

std::mutex g_mutex;
std::vector<std::vector<std::string>> g_launched;

bool Record(const char* const* argv) {
    std::vector<std::string> args;
    for (; *argv; ++argv)
        args.push_back(*argv);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_launched.push_back(args);
    return true;
}

// A message bus of the test's own, and a fake file manager that records what it was asked to show.
class FakeFileManager {
public:
    explicit FakeFileManager(const std::string& address) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::promise<bool> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, address, &ready] {
            g_main_context_push_thread_default(context_);
            ready.set_value(Connect(address));
            g_main_loop_run(loop_);
            if (bus_) {
                g_dbus_connection_close_sync(bus_, nullptr, nullptr);
                g_object_unref(bus_);
            }
            g_main_context_pop_thread_default(context_);
        });
        ok_ = started.get();
    }
    ~FakeFileManager() {
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    bool ok() const { return ok_; }
    std::vector<std::vector<std::string>> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    bool Connect(const std::string& address) {
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!bus_)
            return false;
        static const char kXml[] =
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' name='uris' direction='in'/><arg type='s' name='startupId' direction='in'/>"
            "</method></interface></node>";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeFileManager::Call, nullptr, nullptr, {}};
        guint id = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1",
                                                     info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        GVariant* owned = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        if (owned)
            g_variant_unref(owned);
        return id != 0 && owned;
    }
    static void Call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* me = static_cast<FakeFileManager*>(self);
        std::vector<std::string> uris;
        GVariantIter* iter = nullptr;
        const gchar* startup = nullptr;
        g_variant_get(parameters, "(as&s)", &iter, &startup);
        const gchar* uri;
        while (g_variant_iter_loop(iter, "&s", &uri))
            uris.push_back(uri);
        g_variant_iter_free(iter);
        {
            std::lock_guard<std::mutex> lock(me->mutex_);
            me->calls_.push_back(uris);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GMainContext* context_;
    GMainLoop* loop_;
    GDBusConnection* bus_ = nullptr;
    std::thread thread_;
    bool ok_ = false;
    std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
};

class RevealTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vireola_reveal_" + std::to_string(getpid()));
        fs::create_directories(root_ / "odd $(x); name");
        song_ = root_ / "odd $(x); name" / "a song\n'1'.mp3";
        std::ofstream(song_) << "x";
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (bus)
            savedBus_ = bus;
        // No bus unless a test starts one.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
        g_launched.clear();
        vireola::shell::test::SetLauncher(Record);
    }
    void TearDown() override {
        vireola::shell::test::WaitForRevealRequests();
        vireola::shell::test::SetLauncher(nullptr);
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            waitpid(daemon_, nullptr, 0);
        }
        if (savedBus_)
            setenv("DBUS_SESSION_BUS_ADDRESS", savedBus_->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        fs::remove_all(root_);
    }
    // A private session bus; its address becomes the session's.
    std::string StartBus() {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string listen = "--address=unix:path=" + (root_ / "bus").string();
        const char* argv[] = {"dbus-daemon",     "--session",    "--nofork",
                              "--print-address", listen.c_str(), nullptr};
        int rc = posix_spawnp(&daemon_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string address;
        char c;
        while (rc == 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            address += c;
        close(fds[0]);
        EXPECT_FALSE(address.empty()) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return address;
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
    pid_t daemon_ = -1;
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
    FakeFileManager manager(StartBus());
    ASSERT_TRUE(manager.ok());
    EXPECT_EQ(Reveal(song_), S_OK);
    auto calls = manager.Calls();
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
    calls = manager.Calls();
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
