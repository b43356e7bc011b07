/*
 * Builds the surroundings of a module test, serves its messages on the test's own thread and
 * records the reports and notices as UTF-8. SetUp points VIREOLA_SERVICE_URL at the loopback
 * service and creates the window the modules post to. Pump calls the agents entered with Route and
 * notes the message of every event handed on; Handled counts those notes, and PumpUntil repeats
 * Pump until a test's condition holds.
 */
#include "vireola/accounts/tests/accounts_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "interfaces/app_settings.h"
#include "platform/base/utf.h"
#include "platform/com/task_text.h"
#include "platform/ui/ui_test.h"
#include "platform/ui/winuser.h"
#include "testing/com_environment.h"
#include "testing/recording_host.h"

namespace accountstest {
namespace {

// Registered while the program's globals are initialised, so it is known before the first test
// runs; the test framework owns the object.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new vireola::testing::ComEnvironment);

LRESULT CALLBACK EventProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

HRESULT ReportRecorder::AddFeedbackObject(IFeedbacker* report) {
    LPWSTR content = nullptr;
    if (!report || FAILED(report->GetFeedbackContent(&content)))
        return E_POINTER;
    reports.push_back(vireola::Utf16ToUtf8(vireola::TakeTaskText(content)));
    return S_OK;
}

HRESULT NoticeRecorder::TipMessage(LPWSTR message) {
    notices.push_back(vireola::Utf16ToUtf8(message ? message : u""));
    return S_OK;
}

void AccountsFixture::SetUp() {
    vireola::ui::test::ResetAll();
    ASSERT_TRUE(vireola::testing::LoadProgramSkin()) << "no skin.zip beside the tests";
    setenv("VIREOLA_SERVICE_URL", online.BaseUrl().c_str(), 1);
    ASSERT_EQ(m_lists.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    vireola::ui::test::RegisterTestClass(u"AccountsEvents", EventProc, 0);
    m_window = CreateWindowExW(0, u"AccountsEvents", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
    ASSERT_NE(m_window, nullptr);
}

void AccountsFixture::TearDown() {
    // The window goes before the last Pump. m_agents holds plain pointers, and a derived fixture
    // may already have destroyed its module, so an event handed on now would reach a dead agent.
    DestroyWindow(m_window);
    Pump();
    if (m_lists)
        m_lists->RemoveAll();
    m_lists.Release();
    unsetenv("VIREOLA_SERVICE_URL");
    vireola::ui::test::ResetAll();
}

void AccountsFixture::Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        bool handled = false;
        // Each agent routed for the message gets the event, and m_handled gains one entry per
        // agent. The entry is made after HandleEvent returns, so a counted event has already had
        // its direct effects.
        if (msg.hwnd == m_window)
            for (const auto& [message, agent] : m_agents)
                if (msg.message == message) {
                    agent->HandleEvent(msg.wParam, msg.lParam);
                    m_handled.push_back(message);
                    handled = true;
                }
        if (!handled) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

int AccountsFixture::Handled(UINT message) const {
    return static_cast<int>(std::count(m_handled.begin(), m_handled.end(), message));
}

bool AccountsFixture::PumpUntil(const std::function<bool()>& done) {
    // 6000 rounds with 10 ms of sleep give up after about a minute, plus the time spent pumping.
    // Messages are served before each check, even when the condition holds from the start.
    for (int i = 0; i < 6000; ++i) {
        Pump();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string AccountsFixture::Text(const char16_t* key) {
    CComPtr<IAppSettings> settings;
    CComPtr<IResourceSettings> texts;
    LPWSTR text = nullptr;
    if (SUCCEEDED(settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER)) &&
        SUCCEEDED(settings->GetResourceSettings(&texts)))
        texts->GetText(key, &text);
    return vireola::Utf16ToUtf8(vireola::TakeTaskText(text));
}

}  // namespace accountstest
