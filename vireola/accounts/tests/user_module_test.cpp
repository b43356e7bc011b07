// The login module over a login object that records what it is asked: the login window and its page,
// the copy of the login state and its signal, the login reports, logging out, events that arrive
// before the window or after the module; and the module over the program's own login object, whose
// page reports a failed login.
#include "vireola/accounts/user_module.h"

#include <gtest/gtest.h>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "vireola/accounts/tests/accounts_fixture.h"

namespace accountstest {
namespace {

// Keeps each emitted value in order, so a test can tell how many refreshes there were as well as
// what they found.
class StateRecorder : public sigslot::has_slots<> {
public:
    void OnState(int logged) { heard.push_back(logged); }
    std::vector<int> heard;
};

class UserModuleTest : public AccountsFixture {
protected:
    // Called by the tests rather than from SetUp, since some must change the login class before
    // Init creates the login object, and one needs a module without an event window.
    void Make() {
        module = std::make_unique<CUserModuleHelper>();
        ASSERT_TRUE(module->Init(nullptr));
        ASSERT_TRUE(module->SetEventWindow(EventWindow()));
        module->LoginStateSignal().connect(&states, &StateRecorder::OnState);
        Route(UM_USER_MODULE_EVENT, module.get());
    }
    bool Shown() { return ::IsWindowVisible(module->LoginWindow().m_hWnd) != FALSE; }

    std::unique_ptr<CUserModuleHelper> module;
    // Declared after the module, so it is destroyed first and its base disconnects it from the
    // signal while that still exists.
    StateRecorder states;
};

TEST_F(UserModuleTest, ALoginInTheWindowIsCopiedShownAndReportedAsTheListenersOwn) {
    Make();
    // Init alone leads to this one call: making the hidden window creates the page, with the login
    // address behind the word "create".
    ASSERT_EQ(login->calls.size(), 1u);
    EXPECT_EQ(login->calls[0].rfind("create ", 0), 0u);
    EXPECT_NE(login->calls[0].find("/user/login"), std::string::npos);
    EXPECT_EQ(module->LoginWindow().FindChildByCmdID(CLoginWnd::kPage)->GetRealHwnd(), login->page);
    EXPECT_FALSE(Shown());

    module->ShowLoginWindow();
    EXPECT_TRUE(Shown());
    // "create " is seven characters long, so substr(7) leaves the address: showing the window
    // loads the same page again.
    EXPECT_EQ(login->calls.back(), "navigate " + login->calls[0].substr(7));
    login->LogIn(u"u7", u"Ann", u"secret-token");
    // Nothing changes inside the login object's call: the module learns it from the window's loop.
    EXPECT_EQ(module->IsLogin(), 0);
    Pump();
    EXPECT_EQ(module->IsLogin(), 1);
    EXPECT_EQ(vireola::Utf16ToUtf8(module->GetUserId()), "u7");
    EXPECT_EQ(vireola::Utf16ToUtf8(module->GetUserName()), "Ann");
    EXPECT_EQ(vireola::Utf16ToUtf8(module->GetUserToken()), "secret-token");
    EXPECT_EQ(states.heard, std::vector<int>{1});
    // bauto=0 because ShowLoginWindow came before the login. The token is no part of the report.
    EXPECT_EQ(reports.reports, std::vector<std::string>{"&type=login&uid=u7&utype=test&bauto=0&blogin=1"});
    for (const std::string& report : reports.reports)
        EXPECT_EQ(report.find("secret-token"), std::string::npos);

    // Every refresh that finds a login reports it, also when nothing changed.
    login->Fire(1);
    Pump();
    EXPECT_EQ(reports.reports.size(), 2u);
    EXPECT_EQ(states.heard, (std::vector<int>{1, 1}));
    module->HideLoginWindow();
    EXPECT_FALSE(Shown());
}

TEST_F(UserModuleTest, TheStartUpLoginIsReportedAsAutomaticAndALogoutEmptiesTheCopy) {
    Make();
    module->ShowLoginWindow();
    // Clears the mark ShowLoginWindow has just set, so the login below is reported with bauto=1
    // although the window is still open.
    module->AutoLogin();
    EXPECT_EQ(login->calls.back(), "autoLogin");
    login->LogIn(u"u1", u"Bo");
    Pump();
    EXPECT_EQ(reports.reports, std::vector<std::string>{"&type=login&uid=u1&utype=test&bauto=1&blogin=1"});

    module->Logout();
    EXPECT_EQ(login->calls.back(), "logout");
    Pump();
    EXPECT_EQ(module->IsLogin(), 0);
    EXPECT_TRUE(module->GetUserId().empty());
    EXPECT_TRUE(module->GetUserName().empty());
    EXPECT_TRUE(module->GetUserToken().empty());
    EXPECT_EQ(states.heard, (std::vector<int>{1, 0}));
    // The logout runs through the same refresh, but the logged-out branch queues no report, so the
    // count stays at 1.
    EXPECT_EQ(reports.reports.size(), 1u);
}

TEST_F(UserModuleTest, TheCloseButtonQuitsThePageAndKeysGoToItOnlyWhileTheWindowIsInFront) {
    Make();
    MSG key{module->LoginWindow().m_hWnd, WM_KEYDOWN, 'A', 0, 0, {}};
    // The page would take any key from here on, so the FALSE on the next line comes from the
    // window being hidden.
    login->takeKeys = true;
    EXPECT_FALSE(module->LoginWindow().PreTranslateMessage(&key));  // hidden
    module->ShowLoginWindow();
    ::SetForegroundWindow(module->LoginWindow().m_hWnd);
    EXPECT_TRUE(module->LoginWindow().PreTranslateMessage(&key));
    // 65 is the key code of 'A'.
    EXPECT_EQ(login->calls.back(), "key 65");

    BkNotifyEvent click{0x202, 0, 0, module->LoginWindow().FindChildByCmdID(CLoginWnd::kClose), 0, 0, 0};
    module->LoginWindow().OnNotify(&click);
    EXPECT_EQ(login->calls.back(), "quit");
    EXPECT_FALSE(Shown());
    // Destroyed, the window lets the login object go.
    module->LoginWindow().Destroy();
    EXPECT_EQ(module->LoginWindow().PageHost(), nullptr);
}

TEST_F(UserModuleTest, EventsBeforeTheWindowOrAfterTheModuleGoNowhere) {
    module = std::make_unique<CUserModuleHelper>();
    ASSERT_TRUE(module->Init(nullptr));
    // 0x5 is no window, so it is refused and the module still has nowhere to post; PostEvent fails
    // for the same reason.
    EXPECT_FALSE(module->SetEventWindow(reinterpret_cast<HWND>(0x5)));
    EXPECT_FALSE(module->PostEvent(CUserModuleHelper::kEventLoginState, 1));
    Route(UM_USER_MODULE_EVENT, module.get());
    login->LogIn(u"u1", u"Bo");
    Pump();
    EXPECT_EQ(module->IsLogin(), 0);
    // Init connects the sink whether or not there is an event window, so the login was announced
    // and its event went nowhere.
    EXPECT_EQ(login->Sinks(), 1);

    ASSERT_TRUE(module->SetEventWindow(EventWindow()));
    module->Uninit();
    EXPECT_EQ(login->Sinks(), 0);
    // The event window and the route are still in place; the silence comes from Uninit, which took
    // the sink off the login object.
    login->Fire(1);
    Pump();
    EXPECT_EQ(module->IsLogin(), 0);
    EXPECT_TRUE(reports.reports.empty());
}

TEST_F(UserModuleTest, WithoutTheLoginObjectNobodyIsLoggedInAndTheWindowHasNoPage) {
    // Set before Make, because Init creates the login object; with this class in place it gets
    // none, and Init must still succeed.
    loginClass = std::make_unique<ScopedFixedClass>(CLSID_QuilLogin, nullptr);
    Make();
    EXPECT_EQ(module->LoginWindow().PageHost(), nullptr);
    module->AutoLogin();
    module->Logout();
    module->ShowLoginWindow();
    EXPECT_TRUE(Shown());
    // Delivered by hand, as there is no login object to announce anything. The value 1 is ignored:
    // the refresh finds no object, so the signal carries 0.
    module->HandleEvent(CUserModuleHelper::kEventLoginState, 1);
    EXPECT_EQ(module->IsLogin(), 0);
    EXPECT_EQ(states.heard, std::vector<int>{0});
}

// The program's own login object: its page reports a login through its script object.
TEST_F(UserModuleTest, APageReportingAFailedLoginLeavesTheListenerAsHeWas) {
    // Takes the recording login object away, so the module and `real` below both reach the
    // program's own.
    loginClass.reset();
    Make();
    CComPtr<IQuilLoginBrowser> real;
    ASSERT_EQ(real.CoCreateInstance(CLSID_QuilLogin, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    CComQIPtr<IDispatch> script(real);
    ASSERT_TRUE(script);
    // Calls the method by name through IDispatch, the way a page's script does.
    auto setLoginStatus = [&](const char16_t* token, const char16_t* name, LONG error) {
        LPOLESTR member = const_cast<LPOLESTR>(u"SetLoginStatus");
        DISPID id = 0;
        EXPECT_EQ(script->GetIDsOfNames(IID_NULL, &member, 1, 0, &id), S_OK);
        // Arguments travel last first.
        CComVariant args[7] = {CComVariant(error),   CComVariant(1L),    CComVariant(name),
                               CComVariant(u"u9"),   CComVariant(token), CComVariant(u"test"),
                               CComVariant(u"sess9")};
        // Seven arguments, none of them named: args[0], the error, is the method's last parameter
        // and args[6], "sess9", its first.
        DISPPARAMS params{args, nullptr, 7, 0};
        CComVariant result;
        return script->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    };
    const HRESULT failed = setLoginStatus(u"", u"Mallory", 12);
    // A failed login is still a successful call, so success is all that is asked of the result.
    EXPECT_TRUE(SUCCEEDED(failed));
    Pump();
    EXPECT_EQ(module->IsLogin(), 0);
    // Empty, not {0}: the failure did not even cause a refresh.
    EXPECT_TRUE(states.heard.empty());

    // Error 0 with a token is a login, and this one does reach the module.
    EXPECT_EQ(setLoginStatus(u"tok9", u"Cy", 0), S_OK);
    Pump();
    EXPECT_EQ(module->IsLogin(), 1);
    EXPECT_EQ(vireola::Utf16ToUtf8(module->GetUserName()), "Cy");
    // A failure reported later keeps the login.
    setLoginStatus(u"", u"Mallory", 3);
    Pump();
    EXPECT_EQ(vireola::Utf16ToUtf8(module->GetUserName()), "Cy");
    real->UserLogout();
    Pump();
    EXPECT_EQ(module->IsLogin(), 0);
}

}  // namespace
}  // namespace accountstest
