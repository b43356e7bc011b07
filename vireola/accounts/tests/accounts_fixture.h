// Test support of the main window's modules: the program's components through the manifest with the
// loopback online service as their service, the login object faked, the usage reports and notices
// recorded, and a window that hands the modules' posted events back to them as the main window does.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/bedrock.h"
#include "interfaces/player.h"
#include "interfaces/vireola.h"
#include "platform/atl/atlsafe.h"
#include "platform/com/object.h"
#include "testing/fake_online_service.h"
#include "testing/fake_page_hosts.h"
#include "testing/fixed_class_object.h"
#include "vireola/event_agent.h"

namespace accountstest {

using vireola::player::testing::ScopedFixedClass;

// The usage reports queued, as the query fragments they would send.
class ReportRecorder : public vireola::com::ScopedObject<IFeedbackMgr> {
public:
    HRESULT ConfigFeedbackUrl(LPCWSTR) override { return S_OK; }
    HRESULT AddFeedbackObject(IFeedbacker* report) override;
    HRESULT GetFeedbackTemplate(LPWSTR* url) override { return E_NOTIMPL; }

    std::vector<std::string> reports;
};

// The notices shown, by their text.
class NoticeRecorder : public vireola::com::ScopedObject<IStripeTipCtrl> {
public:
    HRESULT TipMessage(LPWSTR message) override;

    std::vector<std::string> notices;
};

class AccountsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The window the modules post their events to.
    HWND EventWindow() const { return m_window; }
    // Serves this thread's messages once; the modules' events on the event window go to `agents`
    // (by message number) as the main window hands them on.
    void Pump();
    // Pumps until the condition holds (the online service answers on another thread); false when it
    // never does.
    bool PumpUntil(const std::function<bool()>& done);
    void Route(UINT message, IEventAgent* agent) { m_agents.push_back({message, agent}); }
    // How many events of the message were handed on.
    int Handled(UINT message) const;
    // The text of the language table for a key.
    static std::string Text(const char16_t* key);

    vireola::testing::FakeService service;
    vireola::testing::FakeOnlineService online{service};
    CComPtr<CComObject<vireola::testing::FakeLoginHost>> login = vireola::testing::FakeLoginHost::Make();
    std::unique_ptr<ScopedFixedClass> loginClass =
        std::make_unique<ScopedFixedClass>(CLSID_QuilLogin, static_cast<IQuilLoginBrowser*>(login));
    ReportRecorder reports;
    ScopedFixedClass reportClass{CLSID_FeedbackMgr, static_cast<IFeedbackMgr*>(&reports)};
    NoticeRecorder notices;
    ScopedFixedClass noticeClass{CLSID_StripeTipCtrl, static_cast<IStripeTipCtrl*>(&notices)};

private:
    // The program holds its list manager while it runs; without a holder its lists would go with
    // the last reference.
    CComPtr<IListManager> m_lists;
    HWND m_window = nullptr;
    std::vector<std::pair<UINT, IEventAgent*>> m_agents;
    std::vector<UINT> m_handled;
};

// The songs as the safe array the modules take.
inline CComSafeArray<LPUNKNOWN> Array(const std::vector<CComPtr<ISongInfo>>& songs) {
    CComSafeArray<LPUNKNOWN> array(static_cast<ULONG>(songs.size()));
    for (size_t i = 0; i < songs.size(); ++i)
        array.SetAt(static_cast<LONG>(i), songs[i]);
    return array;
}

}  // namespace accountstest
