// The process's login object through the manifest: one object for every creation, the login the page
// reports, what is saved and announced, the automatic login and the logout.
#include <thread>

#include "interfaces/app_settings.h"
#include "interfaces/login.h"
#include "pagehosts/page_host.h"
#include "pagehosts/tests/host_fixture.h"
#include "testing/recording_sink.h"

namespace vireola::pagehosts::testing {
namespace {

using vireola::web::ScriptReply;

// The login flag becomes part of the recorded text, so a login reads "OnLoginStatusChange(1)" and
// a logout "OnLoginStatusChange(0)".
class LoginEvents : public vireola::testing::RecordingSink<IQuilLoginEvents> {
public:
    HRESULT OnLoginStatusChange(LONG isLogin) override { return Record("OnLoginStatusChange", isLogin); }
    HRESULT OnError() override { return Record("OnError"); }
};

// One shape for both the login the object holds and the one in the settings, so the two can be
// compared alike. The flag differs in meaning: logged in for Held, automatic login for Saved. Its
// start value of -1 shows when nothing was written.
struct LoginInfo {
    std::string type, token, id, name;
    LONG flag = -1;
    bool operator==(const LoginInfo&) const = default;
};

// Takes ownership and frees the text, so each pointer may be passed once. Null becomes "(none)",
// which keeps a text that was not given apart from an empty one.
std::string Take(LPWSTR text) {
    std::string out = text ? Utf16ToUtf8(text) : "(none)";
    CoTaskMemFree(text);
    return out;
}

CComPtr<IUserStateSettings> UserState() {
    CComPtr<IAppSettings> settings;
    CComPtr<IUserStateSettings> user;
    settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER);
    if (settings)
        settings->GetUserStateSettings(&user);
    return user;
}

// Reads the stored login from the settings, without asking the login object, so a test can see the
// two differ.
LoginInfo Saved() {
    LPWSTR t = nullptr, k = nullptr, i = nullptr, n = nullptr;
    LONG automatic = -1;
    UserState()->get_LoginInfo(&t, &k, &i, &n, &automatic);
    return {Take(t), Take(k), Take(i), Take(n), automatic};
}

// Every test works on the same process-wide login object, so SetUp must undo what earlier tests
// left in it and in the settings.
class QuilLoginTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_EQ(login.CoCreateInstance(CLSID_QuilLogin, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        ASSERT_EQ(AtlAdvise(login, static_cast<IQuilLoginEvents*>(&events), IID_IQuilLoginEvents, &cookie),
                  S_OK);
        // The one object outlives each test: start logged out.
        login->UserLogout();
        // The saved login is separate from the one held by the object and is blanked as well. The
        // 0 means no automatic login.
        UserState()->put_LoginInfo(u"", u"", u"", u"", 0);
        // S_OK also shows that no window was left over, since a second request for an existing one
        // gives S_FALSE.
        ASSERT_EQ(login->CreateLoginWnd(nullptr, parent, &window), S_OK);
        Pump();
        // Drops what the logout and the new window may have raised, so tests count events from
        // zero.
        events.Clear();
    }
    void TearDown() override {
        // The login object lives on after the test while the sink is a member of the fixture; left
        // connected, the object would later call a destroyed sink.
        AtlUnadvise(login, IID_IQuilLoginEvents, cookie);
        login.Release();
        HostTest::TearDown();
    }
    // Asks the object for the login in its memory; each text it returns is freed by Take.
    LoginInfo Held() {
        LPWSTR t = nullptr, k = nullptr, i = nullptr, n = nullptr;
        LONG flag = -1;
        login->GetLoginInfo(&t, &k, &i, &n, &flag);
        return {Take(t), Take(k), Take(i), Take(n), flag};
    }
    // Reports as the login page's script would, with seven arguments in fixed order: session,
    // type, token, id, name, automatic login, error code. The type, id and name are always "mail",
    // "u1" and "Ann"; what a test varies is whether there is a token and an error.
    ScriptReply Report(const char* session, const char* token, double errorCode, double autoLogin = 1) {
        return View()->Call(
            "SetLoginStatus",
            {Value::String(session), Value::String("mail"), Value::String(token), Value::String("u1"),
             Value::String("Ann"), Value::Number(autoLogin), Value::Number(errorCode)},
            ServicePage("/user/login"));
    }

    CComPtr<IQuilLoginBrowser> login;
    LoginEvents events;
    DWORD cookie = 0;
    HWND window = nullptr;
};

TEST_F(QuilLoginTest, ThePageReportsALoginThatIsSavedAnnouncedAndSeenByEveryCreation) {
    EXPECT_EQ(View()->navigations, std::vector<std::string>{});  // the address given is not used
    ASSERT_TRUE(Report("s1", "tok", 0).ok);
    EXPECT_EQ(events.Calls(), std::vector<std::string>{"OnLoginStatusChange(1)"});
    // The final 1 is the automatic login flag from the report, not the login state.
    EXPECT_EQ(Saved(), (LoginInfo{"mail", "tok", "u1", "Ann", 1}));

    CComPtr<IQuilLoginBrowser> again;
    ASSERT_EQ(again.CoCreateInstance(CLSID_QuilLogin, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    // The same pointer, not just an equal state: creating the class again returns the existing
    // object.
    EXPECT_EQ(again.p, login.p);
    EXPECT_EQ(again->isLogin(), 1);
    EXPECT_EQ(Held(), (LoginInfo{"mail", "tok", "u1", "Ann", 1}));
    LPWSTR session = nullptr;
    EXPECT_EQ(again->GetSessionId(&session), S_OK);
    EXPECT_EQ(Take(session), "s1");
    EXPECT_EQ(again->GetSessionId(nullptr), S_OK);

    // Null out pointers: nothing for a missing type or token, the others skipped one by one.
    LPWSTR type = nullptr, token = nullptr;
    EXPECT_EQ(login->GetLoginInfo(&type, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(login->GetLoginInfo(&type, &token, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(type), "mail");
    EXPECT_EQ(Take(token), "tok");

    ScriptReply version = View()->Get("LoginVersion", ServicePage("/user/login"));
    ScriptReply language = View()->Get("LoginLanguage", ServicePage("/user/login"));
    EXPECT_EQ(version.value.text, "1.0.6.40");
    EXPECT_EQ(language.value.text, "en-US");
    // One argument where seven are needed is refused.
    EXPECT_FALSE(View()->Call("SetLoginStatus", {Value::String("s")}, ServicePage("/user/login")).ok);
    EXPECT_FALSE(View()->Get("LoginVersion", "https://evil.example.test/").ok);
}

TEST_F(QuilLoginTest, AReportedFailureKeepsTheLoginAndAnEmptyTokenWithoutErrorLogsOut) {
    ASSERT_TRUE(Report("s1", "tok", 0).ok);
    // The error code is weighed before the token: with 401 the empty token does not count as a
    // logout, so the held login, the saved one and the listeners are all left alone.
    ASSERT_TRUE(Report("s2", "", 401).ok);  // a failed attempt
    EXPECT_EQ(Held(), (LoginInfo{"mail", "tok", "u1", "Ann", 1}));
    EXPECT_EQ(Saved().token, "tok");
    EXPECT_EQ(events.Calls(), std::vector<std::string>{"OnLoginStatusChange(1)"});
    ASSERT_TRUE(Report("s3", "", 0, 0).ok);
    EXPECT_EQ(login->isLogin(), 0);
    // The logout is saved with the account the page named; only the token and the automatic flag
    // are cleared.
    EXPECT_EQ(Saved(), (LoginInfo{"mail", "", "u1", "Ann", 0}));
    EXPECT_EQ(events.Calls().back(), "OnLoginStatusChange(0)");
}

TEST_F(QuilLoginTest, TokensRenewQuietlyAndAnEmptyOneLogsOutKeepingTheAccountType) {
    ASSERT_TRUE(Report("s1", "tok", 0).ok);
    EXPECT_EQ(login->UpdateToken(const_cast<LPWSTR>(u"tok2")), S_OK);
    EXPECT_EQ(Held().token, "tok2");
    // Still the one event from the login: a renewed token changes no login state, so nobody is
    // told.
    EXPECT_EQ(events.Calls().size(), 1u);
    EXPECT_EQ(login->UpdateToken(const_cast<LPWSTR>(u"")), S_OK);
    // An empty token drops the id and name from memory too and keeps only the type. A logout
    // reported by the page differs: it saves the id and name it was given.
    EXPECT_EQ(Held(), (LoginInfo{"mail", "", "", "", 0}));
    EXPECT_EQ(events.Calls(), (std::vector<std::string>{"OnLoginStatusChange(1)", "OnLoginStatusChange(0)"}));
    EXPECT_EQ(Saved().token, "tok");  // the saved login stays
}

TEST_F(QuilLoginTest, ASecondWindowRequestGivesTheSameWindowAndClearsOnlyTheFlag) {
    ASSERT_TRUE(Report("s1", "tok", 0).ok);
    HWND second = nullptr;
    // S_FALSE tells the caller the window was there already; the handle is filled in all the same.
    EXPECT_EQ(login->CreateLoginWnd(nullptr, parent, &second), S_FALSE);
    EXPECT_EQ(second, window);
    // Only the flag falls to 0. The token stays and no event is raised, so a listener that goes by
    // events alone still believes the user is logged in.
    EXPECT_EQ(login->isLogin(), 0);
    EXPECT_EQ(Held().token, "tok");
    EXPECT_EQ(events.Calls().size(), 1u);
}

TEST_F(QuilLoginTest, AutomaticLoginAndLogoutNavigateToTheServicesAddresses) {
    // Having nothing to do is still a success, so the result does not tell whether a login was
    // started.
    EXPECT_EQ(login->autoLogin(), S_OK);  // the saved login asks for no automatic login
    Pump();
    EXPECT_TRUE(View()->navigations.empty());
    // Written straight to the settings: the automatic login goes by the saved login, not by one
    // the object holds.
    UserState()->put_LoginInfo(u"mail", u"tok", u"u1", u"Ann", 1);
    EXPECT_EQ(login->autoLogin(), S_OK);
    Pump();
    EXPECT_EQ(View()->navigations,
              std::vector<std::string>{"https://music.example.test/user/login?product=Vireola&ver=1.0.6.40"});
    ASSERT_TRUE(Report("s1", "tok", 0).ok);
    EXPECT_EQ(login->UserLogout(), S_OK);
    Pump();
    EXPECT_EQ(View()->navigations.back(),
              "https://music.example.test/user/logout?product=Vireola&ver=1.0.6.40");
    // Logging out leaves the same state as an empty token does: the type alone remains.
    EXPECT_EQ(Held(), (LoginInfo{"mail", "", "", "", 0}));
    EXPECT_EQ(events.Calls().back(), "OnLoginStatusChange(0)");
    EXPECT_EQ(login->Quit(), S_OK);
}

// The automatic login needs the page's answer before anybody sees the page: its page is loaded at
// once although the window is hidden, while a hidden window that is asked nothing runs no engine.
TEST_F(QuilLoginTest, AHiddenLoginWindowLoadsItsPageOnlyForTheAutomaticLogin) {
    ShowWindow(parent, SW_HIDE);
    // With the old window gone, the next request makes a new one under the hidden parent instead
    // of returning the first.
    DestroyWindow(window);
    // The count runs on from the views made in SetUp, so the test compares with this value and not
    // with zero.
    const int made = engine.viewsMade;
    ASSERT_EQ(login->CreateLoginWnd(nullptr, parent, &window), S_OK);
    Pump();
    EXPECT_EQ(engine.viewsMade, made);
    UserState()->put_LoginInfo(u"mail", u"tok", u"u1", u"Ann", 1);
    EXPECT_EQ(login->autoLogin(), S_OK);
    Pump();
    // Stops the test if no view was made, because View() is used next.
    ASSERT_EQ(engine.viewsMade, made + 1);
    EXPECT_EQ(View()->navigations,
              std::vector<std::string>{"https://music.example.test/user/login?product=Vireola&ver=1.0.6.40"});
}

// An unreachable service leaves no blank page: the page says it cannot be shown and offers the
// address again.
TEST_F(QuilLoginTest, AServicePageThatCannotBeShownSaysSoAndOffersToTryAgain) {
    // Failures are looked up by the full address, so this must match what autoLogin builds, query
    // included.
    const std::string address = "https://music.example.test/user/login?product=Vireola&ver=1.0.6.40";
    engine.failing[address] = -7;
    UserState()->put_LoginInfo(u"mail", u"tok", u"u1", u"Ann", 1);
    EXPECT_EQ(login->autoLogin(), S_OK);
    Pump();
    Pump();
    const std::string shown = View()->shown;
    EXPECT_NE(shown.find("This page cannot be shown"), std::string::npos) << shown;
    // Inside the link the & of the address must be written as &amp; to be valid HTML, so the plain
    // address would not be found here.
    EXPECT_NE(
        shown.find(
            "href=\"https://music.example.test/user/login?product=Vireola&amp;ver=1.0.6.40\">Try Again"),
        std::string::npos)
        << shown;
    // A saved login alone does not count as logged in; without the page's answer the flag stays 0.
    EXPECT_EQ(login->isLogin(), 0);
}

// The online requests ask for the login object on their own threads while the window holds it: every
// creation gets the one object, and its references end where they began.
TEST_F(QuilLoginTest, CreationsAndReferencesFromOtherThreadsShareTheOneObject) {
    // Six threads with 200 rounds each make 1200 creations, enough for them to overlap.
    constexpr int kThreads = 6, kRounds = 200;
    // Release returns the count that is left, so this pair reads it without changing it. Going
    // through .p is needed because CComPtr hides both methods behind its arrow.
    login.p->AddRef();
    const ULONG before = login.p->Release();
    // Each thread writes its own slot, so no lock is needed. The pointers are kept for comparison
    // only and hold no reference; a slot stays null if its thread got no object.
    std::vector<IUnknown*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing it; the vector is
        // shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&seen, t] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (int round = 0; round < kRounds; ++round) {
                CComPtr<IQuilLoginBrowser> object;
                if (object.CoCreateInstance(CLSID_QuilLogin, nullptr, CLSCTX_INPROC_SERVER) != S_OK)
                    return;
                CComPtr<IConnectionPointContainer> points;
                object.QueryInterface(&points);
                CComPtr<IUnknown> identity;
                // COM promises one IUnknown pointer for each object, while its other interfaces
                // may have different ones, so identity is compared through this.
                object.QueryInterface(&identity);
                if (!points || (seen[t] && seen[t] != identity.p))
                    return;
                seen[t] = identity.p;
            }
            // The round's pointers have been released by now, as COM requires before it is closed
            // on the thread.
            CoUninitialize();
        });
    }
    // Joining comes first: only then are the slots complete and the threads' references gone.
    for (auto& thread : threads)
        thread.join();
    CComPtr<IUnknown> identity;
    login.QueryInterface(&identity);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(seen[t], identity.p) << "thread " << t;
    // The threads' references are all gone again (the test holds one more now, identity).
    login.p->AddRef();
    EXPECT_EQ(login.p->Release(), before + 1);
}

}  // namespace
}  // namespace vireola::pagehosts::testing
