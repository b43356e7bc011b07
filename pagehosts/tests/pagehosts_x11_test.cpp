// The page hosts with the real web engine, end to end, on an X server of the test's own: pages of the
// fake online service (https, with a certificate only test builds of the helper trust) shown inside
// our windows, their script calling the hosts synchronously, the program's own play services playing
// what a page chose, and the hosts' answers to what goes wrong: pages off the service's hosts, bad
// arguments, an unreachable service, a killed helper and a missing engine.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/browser.h"
#include "interfaces/cache.h"
#include "interfaces/login.h"
#include "interfaces/player.h"
#include "interfaces/vireola.h"
#include "platform/atl/atlbase.h"
#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/com/object.h"
#include "platform/dsound/dsound_test.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/backend.h"
#include "platform/ui/winuser.h"
#include "platform/webview/engine.h"
#include "testing/com_environment.h"
#include "testing/fake_online_service.h"
#include "testing/fixed_class_object.h"
#include "testing/message_pump.h"
#include "testing/mp3_fixture.h"
#include "testing/recording_sink.h"
#include "testing/sound_task_recorder.h"
#include "testing/x_server.h"

namespace {

using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;
using vireola::player::testing::ScopedFixedClass;
using vireola::testing::FakeOnlineService;
using vireola::testing::FakeRequest;
using vireola::testing::FakeResponse;
using vireola::testing::FakeScheme;
using vireola::testing::FakeService;
using vireola::testing::PumpUntil;

const auto* const g_environment = testing::AddGlobalTestEnvironment(new vireola::testing::ComEnvironment);

constexpr char16_t kDefaultList[] = u"3C37D126-2F68-4C6D-9135-CF65A837CAFC";

class BrowserEvents : public vireola::testing::RecordingSink<IQuilBrowserEvents> {
public:
    HRESULT OnDoFavorite() override { return Record("OnDoFavorite"); }
    HRESULT OnDoLogin() override { return Record("OnDoLogin"); }
    HRESULT OnDocumentComplete() override { return Record("OnDocumentComplete"); }
    HRESULT OnNavigateError() override { return Record("OnNavigateError"); }
};

class LoginEvents : public vireola::testing::RecordingSink<IQuilLoginEvents> {
public:
    HRESULT OnLoginStatusChange(LONG isLogin) override { return Record("OnLoginStatusChange", isLogin); }
    HRESULT OnError() override { return Record("OnError"); }
};

class FakeStripeTip final : public vireola::com::ScopedObject<IStripeTipCtrl> {
public:
    HRESULT TipMessage(LPWSTR) override { return S_OK; }
};

// Pixels of a screen rectangle, 0xRRGGBB, read through a connection of the test's own. The x11
// backend's handler of X errors is kept: the reading connection's own is for the read only.
std::vector<uint32_t> Grab(const std::string& display, const RECT& rc, int w, int h) {
    XErrorHandler backend = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::vector<uint32_t> pixels;
    {
        vireola::testing::XUser user(display);
        pixels = user.Grab(rc.left, rc.top, w, h);
    }
    XSetErrorHandler(backend);
    return pixels;
}

// A page of the service: HTML whose script runs at load.
FakeResponse Page(const std::string& script, const std::string& body = {}) {
    FakeResponse page;
    page.contentType = "text/html; charset=utf-8";
    page.body = "<!DOCTYPE html><html><body>" + body + "<script>" + script + "</script></body></html>";
    return page;
}

// A song object as the service's pages write them, its file on the file service.
std::string SongObject(const std::string& id, const std::string& fileUrl) {
    return "{title:'Song " + id + "',artist:'Blue River',album:'First',song_id:'" + id + "',song_file_id:'f" +
           id + "',song_url:'" + fileUrl +
           "',format:'mp3',duration_msec:600000,file_size:1000000,expire_in:3600}";
}

class PageHostsX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        x_ = new vireola::testing::Xvfb;
        ASSERT_FALSE(x_->display.empty());
        setenv("DISPLAY", x_->display.c_str(), 1);
        auto backend = vireola::ui::MakeX11Backend(x_->display.c_str());
        ASSERT_TRUE(backend);
        ASSERT_TRUE(vireola::ui::InstallBackend(std::move(backend)));
        pages_ = new FakeService(FakeScheme::kHttps);
        files_ = new FakeService(FakeScheme::kHttp);
        online_ = new FakeOnlineService(*files_);
        char certPath[] = "/tmp/pagehosts-cert-XXXXXX";
        int fd = mkstemp(certPath);
        ASSERT_GE(fd, 0);
        close(fd);
        certPath_ = certPath;
        std::ofstream(certPath_) << pages_->CertificatePem();
        setenv("VIREOLA_WEBHOST", VIREOLA_WEBHOST_TEST_HELPER, 1);
        setenv("VIREOLA_WEBHOST_TEST_CERT", certPath_.c_str(), 1);
        // The page waits for the player as long as the player needs here, whatever the machine's load.
        setenv("VIREOLA_WEBHOST_TEST_ANSWER_MS", "120000", 1);
        setenv("VIREOLA_SERVICE_URL", pages_->Url("").c_str(), 1);
        pages_->Route("GET", "/blank", Page(""));
        // Nothing of a song is consumed unless a test says so: a playing song plays on.
        vireola::dsound::SetBackend("null", vireola::dsound::Pace::Manual);
    }
    static void TearDownTestSuite() {
        delete online_;
        delete files_;
        delete pages_;
        unlink(certPath_.c_str());
        // The helper and the server end before the process does: a server left running keeps the
        // test's output open, and nothing is left to end while the process's leaks are counted.
        if (int helper = vireola::web::HelperProcessId(); helper > 0) {
            kill(helper, SIGKILL);
            PumpUntil([] { return vireola::web::HelperProcessId() == 0; });
        }
        delete x_;
        x_ = nullptr;
    }

    void SetUp() override {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"PageHostsX11Top";
        RegisterClassExW(&wc);
        top = CreateWindowExW(0, u"PageHostsX11Top", u"pages", WS_POPUP | WS_VISIBLE, 20, 20, 500, 400,
                              nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(top);
        strip = std::make_unique<ScopedFixedClass>(CLSID_StripeTipCtrl, &tips);
        pages_->ClearRequests();
    }
    void TearDown() override {
        if (browser && cookie)
            AtlUnadvise(browser, IID_IQuilBrowserEvents, cookie);
        browser.Release();
        DestroyWindow(top);
        PumpUntil([] { return true; });
        StopPlaying();
        strip.reset();
    }

    // The service page host in the top window, advised, showing path of the page service.
    void ShowServicePage(const std::string& path) {
        ASSERT_EQ(browser.CoCreateInstance(CLSID_QuilBrowser, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        ASSERT_EQ(
            AtlAdvise(browser, static_cast<IQuilBrowserEvents*>(&events), IID_IQuilBrowserEvents, &cookie),
            S_OK);
        CComBSTR url(pages_->UrlW(path).c_str());
        ASSERT_EQ(browser->CreateBrowserWnd(url, top, &window), S_OK);
        ASSERT_TRUE(IsWindow(window));
        MoveWindow(window, 0, 0, 500, 400, TRUE);
    }

    // The program's list and play managers, the default list, the recorder on the play manager.
    void StartPlayServices() {
        cache = vireola::testing::CreateByClass<ICacheMgr>(CLSID_CacheMgr);
        ASSERT_TRUE(cache);
        static int round = 0;
        std::u16string folder =
            Utf8ToUtf16(std::string(getenv("XDG_DATA_HOME")) + "/Cache" + std::to_string(++round) + "/");
        ASSERT_EQ(cache->Init(folder.data(), 2048), S_OK);
        lists = vireola::testing::CreateByClass<IListManager>(CLSID_ListManager);
        ASSERT_TRUE(lists);
        lists->Init();
        CComPtr<ISongList> list;
        if (FAILED(lists->GetSongList(kDefaultList, &list))) {
            ASSERT_EQ(lists->CreateSongList(kDefaultList, &list), S_OK);
        }
        list->RemoveAll();
        player = vireola::testing::CreateByClass<IPlayManager>(CLSID_PlayManager);
        ASSERT_TRUE(player);
        ASSERT_EQ(AtlAdvise(player, &recorder, __uuidof(ISoundTaskEvents), &playerCookie), S_OK);
        ASSERT_EQ(player->Init(nullptr), S_OK);
    }
    void StopPlaying() {
        if (player) {
            player->Uninit();
            AtlUnadvise(player, __uuidof(ISoundTaskEvents), playerCookie);
        }
        if (lists)
            lists->Uninit();
        player.Release();
        lists.Release();
        cache.Release();
    }
    LONG DefaultListCount() {
        CComPtr<ISongList> list;
        LONG count = -1;
        if (SUCCEEDED(lists->GetSongList(kDefaultList, &list)))
            list->GetCount(&count);
        return count;
    }
    SoundTaskState PlayingState() {
        SoundTaskState state = SOUNDTASK_INITED;
        player->GetCurPlayingState(&state);
        return state;
    }
    // The query of the first request of the page service to path, once it came.
    std::string WaitForReport(const std::string& path) {
        std::string query;
        PumpUntil([&] {
            for (const FakeRequest& r : pages_->Requests())
                if (r.path == path) {
                    query = r.query;
                    return true;
                }
            return false;
        });
        return query;
    }
    // A song file served by the file service (about ten minutes of sound).
    static std::string SongFile(const std::string& id) {
        static std::string bytes =
            vireola::testing::RepeatedMp3(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", 20);
        online_->AddSong({.songId = id, .fileId = "f" + id, .body = bytes});
        return online_->SongUrl("f" + id);
    }

    static vireola::testing::Xvfb* x_;
    static FakeService* pages_;
    static FakeService* files_;
    static FakeOnlineService* online_;
    static std::string certPath_;

    HWND top = nullptr, window = nullptr;
    CComPtr<IQuilBrower> browser;
    BrowserEvents events;
    DWORD cookie = 0;
    FakeStripeTip tips;
    std::unique_ptr<ScopedFixedClass> strip;
    CComPtr<ICacheMgr> cache;
    CComPtr<IListManager> lists;
    CComPtr<IPlayManager> player;
    vireola::testing::SoundTaskRecorder recorder;
    DWORD playerCookie = 0;
};

vireola::testing::Xvfb* PageHostsX11Test::x_ = nullptr;
FakeService* PageHostsX11Test::pages_ = nullptr;
FakeService* PageHostsX11Test::files_ = nullptr;
FakeOnlineService* PageHostsX11Test::online_ = nullptr;
std::string PageHostsX11Test::certPath_;

TEST_F(PageHostsX11Test, TheServicePageReadsTheClientSynchronouslyAndItsTwoSongsPlay) {
    StartPlayServices();
    const std::string songs =
        "[" + SongObject("1", SongFile("1")) + "," + SongObject("2", SongFile("2")) + "]";
    pages_->Route("GET", "/music/",
                  Page("var seen = 'version=' + encodeURIComponent(external.QuilVersion) + '&language=' +"
                       "  encodeURIComponent(external.QuilLanguage) + '&os=' + "
                       "encodeURIComponent(external.QuilOSVersion);"
                       "external.PlaySongs(" +
                           songs +
                           ");"
                           "fetch('/seen?' + seen);",
                       "<p>Music</p><iframe src='about:blank'></iframe>"));
    ShowServicePage("/music/");

    const std::string seen = WaitForReport("/seen");
    EXPECT_EQ(vireola::testing::QueryValue(seen, "version"), "1.0.6.40");
    EXPECT_EQ(vireola::testing::QueryValue(seen, "language"), "en-US");
    const std::string os = vireola::testing::QueryValue(seen, "os");
    EXPECT_TRUE(os.find("_x64_") != std::string::npos || os.find("_x86_") != std::string::npos) << os;
    ASSERT_TRUE(PumpUntil([&] { return !recorder.Calls("playing").empty(); })) << "the songs did not play";
    EXPECT_EQ(DefaultListCount(), 2);
    EXPECT_EQ(PlayingState(), SOUNDTASK_PLAYING);
    // The page's own blank frame is no error page.
    ASSERT_TRUE(PumpUntil([&] { return !events.Calls().empty(); }));
    EXPECT_EQ(events.Calls(), std::vector<std::string>{"OnDocumentComplete()"});
    LONG blank = -1;
    browser->IsBlankPage(&blank);
    EXPECT_EQ(blank, 0);
    // The page shows inside our window.
    RECT rc{};
    GetWindowRect(window, &rc);
    EXPECT_TRUE(
        PumpUntil([&] { return vireola::testing::XUser::Colours(Grab(x_->display, rc, 200, 100)) > 1; }));
}

TEST_F(PageHostsX11Test, PagesOffTheServicesHostsGetAccessDenied) {
    // The same service under another name: a host the Settings addresses do not name.
    const std::string other = "https://localhost:" + std::to_string(pages_->Port());
    pages_->Route("GET", "/other",
                  Page("var r; try { r = 'read:' + external.QuilVersion; } catch (e) { r = 'error:' + e; }"
                       "fetch('/other-report?r=' + encodeURIComponent(r));"));
    ShowServicePage("/blank");
    ASSERT_EQ(browser->Navigate(CComBSTR(Utf8ToUtf16(other + "/other").c_str())), S_OK);
    const std::string result = vireola::testing::QueryValue(WaitForReport("/other-report"), "r");
    EXPECT_EQ(result.rfind("error:", 0), 0u) << result;
    EXPECT_NE(result.find("E_ACCESSDENIED"), std::string::npos) << result;
}

std::mutex g_openedMutex;
std::vector<std::string> g_opened;

TEST_F(PageHostsX11Test, AForeignFrameStaysInThePageWithoutScriptAndAForeignPageOpensOutside) {
    {
        std::lock_guard hold(g_openedMutex);
        g_opened.clear();  // what an earlier run in the process opened
    }
    vireola::shell::test::SetLauncher([](const char* const* argv) {
        std::lock_guard hold(g_openedMutex);
        g_opened.emplace_back(argv[1] ? argv[1] : "");
        return true;
    });
    auto opened = [] {
        std::lock_guard hold(g_openedMutex);
        return g_opened;
    };
    // The same service under another name: a host the Settings addresses do not name.
    const std::string other = "https://localhost:" + std::to_string(pages_->Port());
    pages_->Route("GET", "/foreign-frame",
                  Page("var r; try { r = 'read:' + external.QuilVersion; } catch (e) { r = 'error:' + e; }"
                       "fetch('/frame-report?r=' + encodeURIComponent(r));"));
    pages_->Route("GET", "/framed", Page("", "<iframe src='" + other + "/foreign-frame'></iframe>"));
    pages_->Route("GET", "/leave", Page("location.href = '" + other + "/elsewhere';"));
    pages_->Route("GET", "/elsewhere", Page(""));
    ShowServicePage("/framed");
    // A frame of another host loads in the service's page, but its script gets no answer.
    const std::string frame = vireola::testing::QueryValue(WaitForReport("/frame-report"), "r");
    EXPECT_EQ(frame.rfind("error:", 0), 0u) << frame;
    EXPECT_NE(frame.find("E_ACCESSDENIED"), std::string::npos) << frame;
    // The page itself going to another host goes to the desktop's browser; the page stays.
    events.Clear();
    ASSERT_EQ(browser->Navigate(CComBSTR(pages_->UrlW("/leave").c_str())), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return !opened().empty(); }));
    pages_->Route("GET", "/after", Page("fetch('/after-report?v=' + external.QuilVersion);"));
    ASSERT_EQ(browser->Navigate(CComBSTR(pages_->UrlW("/after").c_str())), S_OK);
    EXPECT_EQ(vireola::testing::QueryValue(WaitForReport("/after-report"), "v"), "1.0.6.40");
    EXPECT_EQ(opened(), std::vector<std::string>{other + "/elsewhere"});
    EXPECT_TRUE(events.Calls("OnNavigateError").empty());
    vireola::shell::test::SetLauncher(nullptr);
}

TEST_F(PageHostsX11Test, BadArgumentsThrowInThePageAndTenThousandSongsArrive) {
    StartPlayServices();
    pages_->Route(
        "GET", "/bad",
        Page("var out = [];"
             "function t(name, f) { try { f(); out.push(name + '=ok'); } catch (e) { out.push(name + "
             "'=threw'); } }"
             "t('text', function() { external.PlaySongs('songs'); });"
             "t('none', function() { external.PlaySongs(); });"
             "t('huge', function() { var a = []; a.length = 2147483648; external.PlaySongs(a); });"
             "t('fake', function() { external.PlaySongs({length: 2147483648}); });"
             "t('scheme', function() { external.PlaySongs([" +
             SongObject("9", "file:///etc/passwd") +
             "]); });"
             "t('missing', function() { if (external.NoSuchMember !== undefined) throw 1; });"
             "var many = []; for (var i = 0; i < 10000; i++) many.push(" +
             SongObject("' + i + '", "https://files.example.test/' + i + '.mp3") +
             ");"
             "t('many', function() { external.AddSongsToDefPlayList(many); });"
             "var n = 0; for (var j = 0; j < 1000; j++) { if (external.QuilVersion == '1.0.6.40') n++; }"
             "out.push('loop=' + n);"
             "fetch('/bad-report?r=' + encodeURIComponent(out.join(',')));"));
    ShowServicePage("/bad");
    const std::string result = vireola::testing::QueryValue(WaitForReport("/bad-report"), "r");
    EXPECT_EQ(result,
              "text=threw,none=threw,huge=threw,fake=threw,scheme=threw,missing=ok,many=ok,loop=1000");
    EXPECT_EQ(DefaultListCount(), 10000);
    EXPECT_TRUE(recorder.Calls("playing").empty());  // added, not played
}

TEST_F(PageHostsX11Test, AnUnreachableServiceShowsTheHostsErrorPage) {
    ShowServicePage("/blank");
    ASSERT_TRUE(PumpUntil([&] { return !events.Calls().empty(); }));
    events.Clear();
    // A port nobody listens on: bound, then closed.
    FakeService gone(FakeScheme::kHttps);
    const std::string down = gone.Url("/music/");
    gone.Stop();
    ASSERT_EQ(browser->Navigate(CComBSTR(Utf8ToUtf16(down).c_str())), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return !events.Calls().empty(); }));
    LONG blank = 0;
    ASSERT_TRUE(PumpUntil([&] { return browser->IsBlankPage(&blank) == S_OK && blank == 1; }));
    // The written error page is drawn in the window: dark text on the blank page.
    RECT rc{};
    GetWindowRect(window, &rc);
    EXPECT_TRUE(
        PumpUntil([&] { return vireola::testing::XUser::Colours(Grab(x_->display, rc, 300, 60)) > 1; }));
    EXPECT_EQ(events.Calls(), std::vector<std::string>{"OnNavigateError()"});
}

TEST_F(PageHostsX11Test, TheLoginPageSetsALoginThatTheLoginHostBroadcasts) {
    pages_->Route("GET", "/user/login",
                  Page("external.SetLoginStatus('sess1', 'mail', 'tok1', 'u1', 'Ann', 1, 0);"
                       "fetch('/login-report?version=' + external.LoginVersion);"));
    CComPtr<IQuilLoginBrowser> login;
    ASSERT_EQ(login.CoCreateInstance(CLSID_QuilLogin, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    LoginEvents loginEvents;
    DWORD loginCookie = 0;
    ASSERT_EQ(
        AtlAdvise(login, static_cast<IQuilLoginEvents*>(&loginEvents), IID_IQuilLoginEvents, &loginCookie),
        S_OK);
    HWND loginWindow = nullptr;
    ASSERT_EQ(login->CreateLoginWnd(nullptr, top, &loginWindow), S_OK);
    MoveWindow(loginWindow, 0, 0, 500, 400, TRUE);
    ASSERT_EQ(login->Navigate(CComBSTR(pages_->UrlW("/user/login?product=Vireola&ver=1.0.6.40").c_str())),
              S_OK);
    EXPECT_EQ(vireola::testing::QueryValue(WaitForReport("/login-report"), "version"), "1.0.6.40");
    EXPECT_EQ(loginEvents.Calls(), std::vector<std::string>{"OnLoginStatusChange(1)"});
    EXPECT_EQ(login->isLogin(), 1);
    login->UserLogout();
    AtlUnadvise(login, IID_IQuilLoginEvents, loginCookie);
}

TEST_F(PageHostsX11Test, AKilledHelperLeavesTheErrorPageThePlayerPlayingAndTheNextPageANewHelper) {
    StartPlayServices();
    pages_->Route("GET", "/play", Page("external.PlaySongs([" + SongObject("3", SongFile("3")) + "]);"));
    ShowServicePage("/play");
    ASSERT_TRUE(PumpUntil([&] { return !recorder.Calls("playing").empty(); }));
    ASSERT_TRUE(PumpUntil([&] { return !events.Calls().empty(); }));
    events.Clear();
    const int helper = vireola::web::HelperProcessId();
    ASSERT_GT(helper, 0);
    ASSERT_EQ(kill(helper, SIGKILL), 0);

    ASSERT_TRUE(PumpUntil([&] { return !events.Calls("OnNavigateError").empty(); }));
    LONG blank = 0;
    ASSERT_TRUE(PumpUntil([&] { return browser->IsBlankPage(&blank) == S_OK && blank == 1; }));
    EXPECT_EQ(PlayingState(), SOUNDTASK_PLAYING);
    DWORD before = 0, after = 0;
    player->GetPosition(&before);
    vireola::dsound::test::Advance(1000);
    ASSERT_TRUE(PumpUntil([&] { return player->GetPosition(&after) == S_OK && after > before; }));

    pages_->Route("GET", "/again", Page("fetch('/again-report?v=' + external.QuilVersion);"));
    ASSERT_EQ(browser->Navigate(CComBSTR(pages_->UrlW("/again").c_str())), S_OK);
    EXPECT_EQ(vireola::testing::QueryValue(WaitForReport("/again-report"), "v"), "1.0.6.40");
    EXPECT_NE(vireola::web::HelperProcessId(), helper);
    EXPECT_NE(vireola::web::HelperProcessId(), 0);
    EXPECT_EQ(PlayingState(), SOUNDTASK_PLAYING);
    EXPECT_TRUE(recorder.Calls("error").empty());
}

std::mutex g_linesMutex;
std::vector<std::string> g_lines;

TEST_F(PageHostsX11Test, WithoutTheEngineThePageHostsSayWhyAndThePlayerPlays) {
    // A helper whose engine library is missing ends as the loader ends it.
    char script[] = "/tmp/pagehosts-noengine-XXXXXX";
    int fd = mkstemp(script);
    ASSERT_GE(fd, 0);
    const std::string body = "#!/bin/sh\nexit 127\n";
    ASSERT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    close(fd);
    chmod(script, 0700);
    // The running helper is let go first, as a program started without one would be.
    setenv("VIREOLA_WEBHOST", script, 1);
    vireola::debug::Configure("+app");
    {
        std::lock_guard hold(g_linesMutex);
        g_lines.clear();  // what an earlier run in the process heard
    }
    vireola::debug::SetSink([](vireola::debug::Area, std::string_view line) {
        std::lock_guard hold(g_linesMutex);
        g_lines.emplace_back(line);
    });
    const int running = vireola::web::HelperProcessId();
    if (running > 0) {
        kill(running, SIGKILL);
        PumpUntil([] { return vireola::web::HelperProcessId() == 0; });
    }
    auto said = [](const char* text) {
        std::lock_guard hold(g_linesMutex);
        for (const std::string& l : g_lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    };
    // The helper is not waited for: its window is made, and the helper's end is said when it comes.
    ASSERT_EQ(browser.CoCreateInstance(CLSID_QuilBrowser, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    HWND page = nullptr;
    EXPECT_EQ(browser->CreateBrowserWnd(CComBSTR(pages_->UrlW("/music/").c_str()), top, &page), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return said("WebKitGTK 4.1) is not installed"); }));
    EXPECT_TRUE(PumpUntil([] { return vireola::web::HelperProcessId() == 0; }));
    browser.Release();
    ASSERT_EQ(browser.CoCreateInstance(CLSID_QuilBrowser, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    setenv("VIREOLA_WEBHOST", "/nonexistent/vireola-webhost", 1);
    HWND none = nullptr;
    EXPECT_EQ(browser->CreateBrowserWnd(CComBSTR(pages_->UrlW("/music/").c_str()), top, &none), E_FAIL);
    EXPECT_TRUE(said("/nonexistent/vireola-webhost is not installed"));
    vireola::debug::SetSink(nullptr);
    vireola::debug::Configure(nullptr);
    setenv("VIREOLA_WEBHOST", VIREOLA_WEBHOST_TEST_HELPER, 1);
    unlink(script);
    // The play services do not depend on the engine.
    StartPlayServices();
    SAFEARRAY* songs = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    CComPtr<ISongInfo> song = vireola::testing::OnlineSongInfo(u"4", u"f4");
    SongFile("4");
    song->put_SongURL(Utf8ToUtf16(online_->SongUrl("f4")).c_str());
    song->put_TimeOutTime(0xFFFFFFF0u);
    LONG i = 0;
    SafeArrayPutElement(songs, &i, static_cast<IUnknown*>(song.p));
    EXPECT_EQ(player->AddSongsAndPlay(kDefaultList, songs, 1), S_OK);
    SafeArrayDestroy(songs);
    EXPECT_TRUE(PumpUntil([&] { return !recorder.Calls("playing").empty(); }));
}

}  // namespace
