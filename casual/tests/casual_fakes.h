// What the request classes' tests put around them: a listener of every event interface, a Settings
// object with the test's URL templates, and a login object with the test's login state.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/app_settings.h"
#include "interfaces/casual.h"
#include "interfaces/login.h"
#include "platform/atl/atlbase.h"
#include "platform/com/object.h"

namespace vireola::casual::testing {

// Notes every event as "1".."4" or "error" (an advert's events also note their type as "type N").
class Recorder
    : public com::ScopedObject<ISongLinkRequestEvents, IChannelListRequestEvents, IChannelInfoRequestEvents,
                               IFavoriteListRequestEvents, IFavoriteInfoRequestEvents, IFavoriteListAddEvents,
                               IFavoriteListDelEvents, IFavoriteListRenameEvents, IFavoriteInfoAddEvents,
                               IFavoriteInfoDelEvents, ILyricRequestEvents, ILyricSearchEvents,
                               IAdInfoRequestEvents> {
public:
    HRESULT OnRequestSongUrlChange(LONG state) override { return State(state); }
    HRESULT OnRequestSongUrlError() override { return Error(); }
    HRESULT OnReadyStateChange(LONG state) override { return State(state); }
    HRESULT OnError() override { return Error(); }
    HRESULT OnListAddReadyStateChange(LONG state) override { return State(state); }
    HRESULT OnListDelReadyStateChange(LONG state) override { return State(state); }
    HRESULT OnListRenameReadyStateChange(LONG state) override { return State(state); }
    HRESULT OnInfoAddReadyStateChange(LONG state) override { return State(state); }
    HRESULT OnInfoDelReadyStateChange(LONG state) override { return State(state); }
    HRESULT OnRequestReadyStateChange(LONG state) override { return State(state); }
    HRESULT OnRequestError() override { return Error(); }
    HRESULT OnSearchReadyStateChange(LONG state) override { return State(state); }
    HRESULT OnSearchError() override { return Error(); }
    HRESULT OnRequestReadyStateChange(LONG state, ULONG type) override;
    HRESULT OnRequestError(ULONG type) override;

    // Waits until the last event is one of the request's last ones ("4" or "error") and no further event
    // came for `quiet`; the limit only guards against a hang.
    std::vector<std::string> WaitForEnd(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
    // Waits until `count` events were noted and no further one came for `quiet`.
    std::vector<std::string> WaitForCount(size_t count,
                                          std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
    // Waits until `what` was noted.
    bool WaitFor(const std::string& what);
    std::vector<std::string> Events();
    void Clear();

    // Runs inside every event, on the firing thread, after it was noted.
    void SetHook(std::function<void(const std::string&)> hook);

private:
    HRESULT State(LONG state) { return Note(std::to_string(state)); }
    HRESULT Error() { return Note("error"); }
    HRESULT Note(const std::string& what);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::function<void(const std::string&)> hook_;
};

// Connects `sink` to the object's one connection point; the cookie, 0 when that failed.
DWORD Advise(IUnknown* source, IUnknown* sink);

// An IAppSettings whose GetUrl gives `templates` by key (S_FALSE and empty for any other key).
class FakeSettings final : public com::ScopedObject<IAppSettings, IResourceSettings> {
public:
    explicit FakeSettings(std::map<std::u16string, std::u16string> templates)
        : templates_(std::move(templates)) {}

    HRESULT Init(LPCWSTR) override { return S_OK; }
    HRESULT Uninit() override { return S_OK; }
    HRESULT put_ServiceBaseUrl(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT get_ServiceBaseUrl(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT GetUserStateSettings(IUserStateSettings**) override { return E_NOTIMPL; }
    HRESULT GetAppStateSettings(IAppStateSettings**) override { return E_NOTIMPL; }
    HRESULT GetResourceSettings(IResourceSettings** settings) override;
    HRESULT GetOptionSettings(IOptionSettings**) override { return E_NOTIMPL; }
    HRESULT TakeStoreReport(LPWSTR*, LONG*) override { return E_NOTIMPL; }

    HRESULT GetLanguage(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT GetSkinPackage(IStream**) override { return E_NOTIMPL; }
    HRESULT GetText(LPCWSTR, LPWSTR*) override { return E_NOTIMPL; }
    HRESULT GetUrl(LPCWSTR key, LPWSTR* url) override;

private:
    std::map<std::u16string, std::u16string> templates_;
};

// The process's login object as the favourite requests ask it.
class FakeLogin final : public com::ScopedObject<IQuilLoginBrowser> {
public:
    HRESULT CreateLoginWnd(BSTR, HWND, HWND*) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(tagMSG*) override { return S_FALSE; }
    HRESULT Navigate(BSTR) override { return E_NOTIMPL; }
    HRESULT GetLoginInfo(LPWSTR* accountType, LPWSTR* userToken, LPWSTR* userId, LPWSTR* userName,
                         LONG* isLogin) override;
    HRESULT GetSessionId(LPWSTR* sessinid) override;
    HRESULT autoLogin() override { return S_OK; }
    HRESULT UserLogout() override { return S_OK; }
    HRESULT UpdateToken(LPWSTR) override { return S_OK; }
    HRESULT Quit() override { return S_OK; }
    LONG isLogin() override { return loggedIn ? 1 : 0; }

    bool loggedIn = true;
    std::u16string accountType = u"test", token = u"tok1", userId = u"u1", session = u"sess1";
};

// A class whose creation fails.
class FailingClass final : public com::ScopedObject<IClassFactory> {
public:
    explicit FailingClass(REFCLSID clsid);
    ~FailingClass();
    HRESULT CreateInstance(IUnknown*, REFIID, void** ppv) override;
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    DWORD cookie_ = 0;
};

}  // namespace vireola::casual::testing
