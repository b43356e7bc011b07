// The update tool as its clients reach it: started through out-of-process activation, checking
// against the loopback fake service, downloading, verifying and handing over to the installer.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/registry/winreg.h"
#include "updater/tests/update_fixture.h"

extern char** environ;

namespace vireola::updater_test {
namespace {

using Ids = std::vector<UINT>;

// The files a process has mapped, as /proc lists them.
std::string MappedFiles(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::ostringstream text;
    text << maps.rdbuf();
    return text.str();
}

class UpdateToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service_ = new testing::FakeService;
        root_ = SetUpEnvironment(*service_);
        RegisterUpdaterMarshalers();
        HKEY key;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Orvik Corporation\\Vireola", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegSetValueExW(key, u"ChannelID", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"ch-7"), 10);
        RegCloseKey(key);
    }
    static void TearDownTestSuite() {
        delete service_;
        fs::remove_all(root_);
    }
    void SetUp() override {
        ASSERT_EQ(VireolaLoadActivationManifest(nullptr), S_OK);
        fs::remove(PackagePath(root_));
        service_->ClearRequests();
    }
    void TearDown() override { EndTool(); }

    // Serves the update information for `p` and the package bytes `served` (its own bytes by default).
    void Serve(const Package& p, const std::string* served = nullptr) {
        service_->Route("GET", "/update/info.xml",
                        testing::FakeResponse{200, "text/xml", {}, UpdateXml(p, PackageUrl())});
        testing::FakeResponse file{200, "application/octet-stream", {}, served ? *served : p.bytes};
        file.ranges = true;
        service_->Route("GET", "/update/setup.bin", file);
    }
    std::string PackageUrl() const { return service_->Url("/update/setup.bin"); }

    CComPtr<IUpdater> Connect(HWND window, const char16_t* running = u"1.0.6.40") {
        CComPtr<IUpdater> updater;
        EXPECT_EQ(CoCreateInstance(CLSID_Updater, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(IUpdater),
                                   reinterpret_cast<void**>(&updater)),
                  S_OK);
        if (updater) {
            CComBSTR lang(u"en-US"), version(running);
            EXPECT_EQ(updater->Register(reinterpret_cast<INT_PTR>(window), lang, version), S_OK);
            tool_ = ToolPid(root_);
        }
        return updater;
    }

    // Checks and downloads for the first client: the update is there and ready.
    void CheckAndDownload() {
        updater_->CheckForUpdate();
        EXPECT_EQ(window_.Until({UM_UPDATE_AVAILABLE, UM_UPDATE_NONE}), Ids{UM_UPDATE_AVAILABLE});
        updater_->DownloadUpdatePack();
        EXPECT_EQ(window_.Until({UM_UPDATE_READY, UM_UPDATE_FAILED}),
                  (Ids{UM_UPDATE_DOWNLOADING, UM_UPDATE_READY}));
    }

    // Releases the clients' objects and waits until the tool has ended.
    void EndTool() {
        updater_.Release();
        if (tool_) {
            EXPECT_TRUE(Ended(tool_));
        }
        tool_ = 0;
    }

    size_t RequestsTo(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : service_->Requests())
            n += r.path == path;
        return n;
    }

    static inline testing::FakeService* service_ = nullptr;
    static inline std::string root_;
    MessageWindow window_;
    CComPtr<IUpdater> updater_;
    pid_t tool_ = 0;
};

TEST_F(UpdateToolTest, NoNewVersion) {
    Package p = SignedPackage("package");
    p.version = "1.0.6.40";
    Serve(p);
    updater_ = Connect(window_.hwnd);
    ASSERT_TRUE(updater_);
    // The tool starts at every start of the player: the signature library, large, is opened only
    // when a package is checked.
    ASSERT_NE(tool_, 0);
    EXPECT_EQ(MappedFiles(tool_).find("libcrypto"), std::string::npos);
    EXPECT_EQ(updater_->CheckForUpdate(), S_OK);
    EXPECT_EQ(window_.Until({UM_UPDATE_AVAILABLE, UM_UPDATE_NONE}), Ids{UM_UPDATE_NONE});
    // Nor does it draw: a check, with the settings and HTTP objects it loads, maps no drawing or
    // display library, and no libcurl (it needs no proxy).
    const std::string mapped = MappedFiles(tool_);
    for (const char* library : {"libcairo", "libpango", "libX11", "libgdk_pixbuf", "libfontconfig",
                                "libvireola_platform.so", "libcurl"})
        EXPECT_EQ(mapped.find(library), std::string::npos) << library;
    EXPECT_NE(mapped.find("libvireola_platform_core.so"), std::string::npos);
    EXPECT_EQ(window_.received.back().wParam, 0u);  // the check was made
    LONG available = -1;
    EXPECT_EQ(updater_->IsNewUpdateAvailable(&available), S_OK);
    EXPECT_EQ(available, 0);
    CComBSTR lang, version;
    EXPECT_EQ(updater_->GetUpdateInfo(&lang, &version), S_OK);
    EXPECT_EQ(std::u16string(version), u"1.0.6.40");
    // The information is there, but nothing newer: nothing is fetched, nothing can be run.
    EXPECT_EQ(updater_->DownloadUpdatePack(), E_FAIL);
    EXPECT_EQ(updater_->StartUpdate(getpid()), E_FAIL);
    EXPECT_EQ(RequestsTo("/update/setup.bin"), 0u);
    auto requests = service_->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].query, "channel=ch-7");
}

TEST_F(UpdateToolTest, NewVersionIsDownloadedAndVerified) {
    std::string bytes(300000, 'p');
    Package p = SignedPackage(bytes);
    Serve(p);
    updater_ = Connect(window_.hwnd);
    ASSERT_TRUE(updater_);
    updater_->CheckForUpdate();
    EXPECT_EQ(window_.Until({UM_UPDATE_AVAILABLE, UM_UPDATE_NONE}), Ids{UM_UPDATE_AVAILABLE});
    LONG available = 0;
    updater_->IsNewUpdateAvailable(&available);
    EXPECT_EQ(available, 1);

    EXPECT_EQ(updater_->DownloadUpdatePack(), S_OK);
    EXPECT_EQ(window_.Until({UM_UPDATE_READY, UM_UPDATE_FAILED}),
              (Ids{UM_UPDATE_DOWNLOADING, UM_UPDATE_READY}));
    ASSERT_GE(window_.received.size(), 4u);
    const auto& last = window_.received[window_.received.size() - 2];
    EXPECT_EQ(last.id, static_cast<UINT>(UM_UPDATE_PROGRESS));
    EXPECT_EQ(last.wParam, bytes.size());
    EXPECT_EQ(last.lParam, static_cast<LPARAM>(bytes.size()));
    EXPECT_EQ(ReadFile(PackagePath(root_)), bytes);

    // Asked again, the outcome is told again without a new download.
    EXPECT_EQ(updater_->DownloadUpdatePack(), S_OK);
    EXPECT_EQ(window_.Until({UM_UPDATE_READY, UM_UPDATE_FAILED}),
              (Ids{UM_UPDATE_DOWNLOADING, UM_UPDATE_READY}));
    EXPECT_EQ(RequestsTo("/update/setup.bin"), 1u);
}

TEST_F(UpdateToolTest, CancelledDownloadStartsAgainFromTheFirstByte) {
    std::string bytes(300000, 'c');
    Package p = SignedPackage(bytes);
    // The first fetch sends one piece and then stalls; later fetches are served whole. The package
    // comes from a service of this test's own, so the stalled answer ends with the test.
    testing::FakeService files;
    service_->Route("GET", "/update/info.xml",
                    testing::FakeResponse{200, "text/xml", {}, UpdateXml(p, files.Url("/update/setup.bin"))});
    auto fetches = std::make_shared<std::atomic<int>>(0);
    files.Route("GET", "/update/setup.bin", [bytes, fetches](const testing::FakeRequest&) {
        testing::FakeResponse file{200, "application/octet-stream", {}, bytes};
        file.ranges = true;
        if ((*fetches)++ == 0) {
            file.chunkSize = 50000;
            file.chunkInterval = std::chrono::minutes(10);
        }
        return file;
    });
    updater_ = Connect(window_.hwnd);
    ASSERT_TRUE(updater_);
    EXPECT_EQ(updater_->CancelDownload(), E_FAIL);  // nothing runs yet
    updater_->CheckForUpdate();
    EXPECT_EQ(window_.Until({UM_UPDATE_AVAILABLE, UM_UPDATE_NONE}), Ids{UM_UPDATE_AVAILABLE});
    updater_->DownloadUpdatePack();
    EXPECT_EQ(window_.Until({UM_UPDATE_PROGRESS, UM_UPDATE_READY, UM_UPDATE_FAILED}),
              Ids{UM_UPDATE_DOWNLOADING});
    EXPECT_EQ(updater_->CancelDownload(), S_OK);
    EXPECT_EQ(updater_->CancelDownload(), E_FAIL);

    EXPECT_EQ(updater_->DownloadUpdatePack(), S_OK);
    window_.received.clear();
    EXPECT_EQ(window_.Until({UM_UPDATE_READY, UM_UPDATE_FAILED}),
              (Ids{UM_UPDATE_DOWNLOADING, UM_UPDATE_READY}));
    ASSERT_GE(window_.received.size(), 3u);
    EXPECT_EQ(window_.received[window_.received.size() - 2].wParam, bytes.size());
    EXPECT_EQ(ReadFile(PackagePath(root_)), bytes);
    std::vector<std::string> ranges;
    for (const auto& r : files.Requests())
        ranges.push_back(r.Header("Range"));
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_TRUE(ranges[1].empty() || ranges[1] == "bytes=0-") << ranges[1];
}

TEST_F(UpdateToolTest, DownloadFailureIsFinal) {
    Package p = SignedPackage("package");
    Serve(p);
    service_->Route("GET", "/update/setup.bin", testing::FakeResponse{404, "text/plain", {}, "gone"});
    updater_ = Connect(window_.hwnd);
    ASSERT_TRUE(updater_);
    updater_->CheckForUpdate();
    EXPECT_EQ(window_.Until({UM_UPDATE_AVAILABLE, UM_UPDATE_NONE}), Ids{UM_UPDATE_AVAILABLE});
    updater_->DownloadUpdatePack();
    EXPECT_EQ(window_.Until({UM_UPDATE_READY, UM_UPDATE_FAILED}),
              (Ids{UM_UPDATE_DOWNLOADING, UM_UPDATE_FAILED}));
    updater_->DownloadUpdatePack();
    EXPECT_EQ(window_.Until({UM_UPDATE_READY, UM_UPDATE_FAILED}),
              (Ids{UM_UPDATE_DOWNLOADING, UM_UPDATE_FAILED}));
    EXPECT_EQ(RequestsTo("/update/setup.bin"), 1u);
    updater_->CheckForUpdate();
    EXPECT_EQ(window_.Until({UM_UPDATE_AVAILABLE, UM_UPDATE_NONE}), Ids{UM_UPDATE_NONE});
    EXPECT_EQ(updater_->StartUpdate(getpid()), E_FAIL);
}

TEST_F(UpdateToolTest, PackageThatDoesNotVerifyIsDeletedAndNeverRun) {
    std::string bytes = "#!/bin/sh\ntouch '" + root_ + "/ran'\n";
    Package signedOther = SignedPackage("other bytes");
    // A package signed as one update and announced as another: an old one replayed as new, one
    // for another language, one with other setup parameters.
    Package replayed = SignedPackage(bytes), otherLanguage = SignedPackage(bytes), otherSetup = replayed;
    replayed.version = "99.0.0.0";
    otherLanguage.lang = "de-de";
    otherLanguage = Resigned(otherLanguage, "/S");
    otherLanguage.lang = "en-us";
    otherSetup.command = "%(setup_pack) /S /upgrade";
    struct Case {
        const char* what;
        Package announced;
        std::string served;
    } cases[] = {
        {"tampered package", SignedPackage(bytes), bytes + "# appended\n"},
        {"signature of other bytes", {bytes, Md5Hex(bytes), signedOther.signature}, bytes},
        {"digest of other bytes", {bytes, signedOther.md5, Sign(bytes)}, bytes},
        {"signed for an older version", replayed, bytes},
        {"signed for another language", otherLanguage, bytes},
        {"signed with other parameters", otherSetup, bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Serve(c.announced, &c.served);
        updater_ = Connect(window_.hwnd);
        ASSERT_TRUE(updater_);
        updater_->CheckForUpdate();
        EXPECT_EQ(window_.Until({UM_UPDATE_AVAILABLE, UM_UPDATE_NONE}), Ids{UM_UPDATE_AVAILABLE});
        updater_->DownloadUpdatePack();
        EXPECT_EQ(window_.Until({UM_UPDATE_READY, UM_UPDATE_FAILED}),
                  (Ids{UM_UPDATE_DOWNLOADING, UM_UPDATE_FAILED}));
        EXPECT_FALSE(fs::exists(PackagePath(root_)));
        EXPECT_EQ(updater_->StartUpdate(getpid()), E_FAIL);
        EndTool();
    }
    EXPECT_FALSE(fs::exists(root_ + "/ran"));
}

TEST_F(UpdateToolTest, RefusedAnswersReadAsNoNewVersion) {
    updater_ = Connect(window_.hwnd);
    ASSERT_TRUE(updater_);
    Package base = SignedPackage("package");
    auto with = [&](auto change) {
        Package p = base;
        change(p);
        return UpdateXml(p, PackageUrl());
    };
    testing::FakeResponse stall{200, "text/xml", {}, with([](Package&) {})};
    stall.delay = std::chrono::minutes(5);
    struct Case {
        const char* what;
        testing::FakeResponse answer;
    } cases[] = {
        {"name with ..", {200, "text/xml", {}, with([](Package& p) { p.name = ".."; })}},
        {"name with a folder", {200, "text/xml", {}, with([](Package& p) { p.name = "../Update/x"; })}},
        {"command naming another program",
         {200, "text/xml", {}, with([](Package& p) { p.command = "/bin/sh -c id"; })}},
        {"three-part version", {200, "text/xml", {}, with([](Package& p) { p.version = "1.0.6"; })}},
        {"10 MB of XML",
         {200, "text/xml", {}, "<update_info>" + std::string(10 << 20, ' ') + "</update_info>"}},
        {"an error page", {500, "text/html", {}, "<html>no</html>"}},
        {"a service that stalls", stall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service_->Route("GET", "/update/info.xml", c.answer);
        updater_->CheckForUpdate();
        EXPECT_EQ(window_.Until({UM_UPDATE_AVAILABLE, UM_UPDATE_NONE}), Ids{UM_UPDATE_NONE});
        EXPECT_EQ(window_.received.back().wParam, WPARAM(UPDATE_CHECK_FAILED));
        EXPECT_EQ(updater_->DownloadUpdatePack(), E_FAIL);
        CComBSTR lang, version;
        EXPECT_EQ(updater_->GetUpdateInfo(&lang, &version), E_FAIL);
    }
    EXPECT_EQ(RequestsTo("/update/setup.bin"), 0u);
}

TEST_F(UpdateToolTest, InformationComesOnlyOverHttpsWithATrustedCertificate) {
    Serve(SignedPackage("package"));
    auto checkRefused = [&](const char* what) {
        SCOPED_TRACE(what);
        updater_ = Connect(window_.hwnd);  // a tool of its own, started with the environment as it is now
        ASSERT_TRUE(updater_);
        updater_->CheckForUpdate();
        EXPECT_EQ(window_.Until({UM_UPDATE_AVAILABLE, UM_UPDATE_NONE}), Ids{UM_UPDATE_NONE});
        EndTool();
    };
    // Plain http to this machine is the test switch's exception only.
    unsetenv("VIREOLA_UPDATER_TEST");
    checkRefused("loopback http without the test switch");
    setenv("VIREOLA_UPDATER_TEST", "1", 1);
    EXPECT_EQ(RequestsTo("/update/info.xml"), 0u);

    testing::FakeService selfSigned(testing::FakeScheme::kHttps);
    selfSigned.Route(
        "GET", "/update/info.xml",
        testing::FakeResponse{200, "text/xml", {}, UpdateXml(SignedPackage("package"), PackageUrl())});
    setenv("VIREOLA_SERVICE_URL", selfSigned.Url("").c_str(), 1);
    checkRefused("https with a certificate nobody trusts");
    setenv("VIREOLA_SERVICE_URL", service_->Url("").c_str(), 1);
    EXPECT_TRUE(selfSigned.Requests().empty());
}

TEST_F(UpdateToolTest, TwoClientsShareOneToolAndOneCheck) {
    Package p = SignedPackage("package");
    testing::FakeResponse slow{200, "text/xml", {}, UpdateXml(p, PackageUrl())};
    slow.delay = std::chrono::milliseconds(300);
    service_->Route("GET", "/update/info.xml", slow);
    MessageWindow second;
    updater_ = Connect(window_.hwnd);
    pid_t first = tool_;
    CComPtr<IUpdater> other = Connect(second.hwnd);
    ASSERT_TRUE(updater_ && other);
    EXPECT_EQ(tool_, first);
    updater_->CheckForUpdate();
    other->CheckForUpdate();
    EXPECT_EQ(window_.Until({UM_UPDATE_AVAILABLE, UM_UPDATE_NONE}), Ids{UM_UPDATE_AVAILABLE});
    EXPECT_EQ(second.Until({UM_UPDATE_AVAILABLE, UM_UPDATE_NONE}), Ids{UM_UPDATE_AVAILABLE});
    EXPECT_EQ(RequestsTo("/update/info.xml"), 1u);
    other.Release();
    LONG sum = 0;
    EXPECT_EQ(updater_->IsNewUpdateAvailable(&sum), S_OK);  // the tool serves on for the other client
    EXPECT_EQ(sum, 1);
}

TEST_F(UpdateToolTest, InstallerStartsAfterTheCallerEndedWithListedParametersOnly) {
    std::string record = root_ + "/installer-record";
    Package p = SignedPackage(FakeInstaller(record));
    p.command = "\"%(setup_pack)\" /S /upgrade";
    p = Resigned(p, "/S /upgrade");
    Serve(p);
    updater_ = Connect(window_.hwnd);
    ASSERT_TRUE(updater_);
    CheckAndDownload();

    // The caller: a process that lives until its input ends.
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    const char* argv[] = {"/bin/sh", "-c", "read line", nullptr};
    pid_t caller;
    ASSERT_EQ(posix_spawn(&caller, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);

    EXPECT_EQ(updater_->StartUpdate(static_cast<ULONG>(caller)), S_OK);
    EXPECT_EQ(updater_->StartUpdate(static_cast<ULONG>(caller)), E_FAIL);
    updater_.Release();  // the tool stays until it has handed over
    EXPECT_FALSE(fs::exists(record));
    close(input[1]);
    waitpid(caller, nullptr, 0);
    EXPECT_TRUE(Ended(tool_));
    tool_ = 0;
    for (int i = 0; i < 600 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadFile(record), "/S\n/upgrade\n");
    // What ran is a copy of the checked bytes in a folder of the tool's own, not the file at the
    // package path, which others could have changed after the check.
    std::string self = ReadFile(record + ".self");
    ASSERT_FALSE(self.empty());
    self.pop_back();
    const fs::path copy(self), folder = copy.parent_path();
    EXPECT_EQ(folder.parent_path(), fs::path(PackagePath(root_)).parent_path());
    EXPECT_TRUE(folder.filename().string().starts_with("run-")) << self;
    EXPECT_EQ(ReadFile(self), p.bytes);
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The caller ends itself when StartUpdate succeeds: a package changed after it was ready is refused
// before that answer, deleted, and nothing waits to run for the caller.
TEST_F(UpdateToolTest, APackageChangedAfterItWasReadyIsRefusedBeforeTheCallerEnds) {
    const std::string record = root_ + "/changed-record";
    Serve(SignedPackage(FakeInstaller(record)));
    updater_ = Connect(window_.hwnd);
    ASSERT_TRUE(updater_);
    CheckAndDownload();
    std::ofstream(PackagePath(root_), std::ios::binary | std::ios::trunc) << FakeInstaller(record) << "id\n";
    EXPECT_EQ(updater_->StartUpdate(getpid()), E_FAIL);
    EXPECT_FALSE(fs::exists(PackagePath(root_)));
    EXPECT_EQ(updater_->StartUpdate(getpid()), E_FAIL);
    updater_->DownloadUpdatePack();
    EXPECT_EQ(window_.Until({UM_UPDATE_READY, UM_UPDATE_FAILED}),
              (Ids{UM_UPDATE_DOWNLOADING, UM_UPDATE_FAILED}));
    // The tool ends once let go: no installer waits for this process to end.
    EndTool();
    EXPECT_FALSE(fs::exists(record));
}

// One client may have the update ready; another that runs that version already cannot have it run.
TEST_F(UpdateToolTest, AnUpdateIsRunOnlyForACallerItIsNewerFor) {
    Serve(SignedPackage("package"));
    MessageWindow second;
    updater_ = Connect(window_.hwnd);
    CComPtr<IUpdater> current = Connect(second.hwnd, u"1.0.6.41");
    ASSERT_TRUE(updater_ && current);
    CheckAndDownload();
    EXPECT_EQ(current->DownloadUpdatePack(), E_FAIL);
    EXPECT_EQ(current->StartUpdate(getpid()), E_FAIL);
    current.Release();
}

}  // namespace
}  // namespace vireola::updater_test
