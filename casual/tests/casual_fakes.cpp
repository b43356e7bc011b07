#include "casual/tests/casual_fakes.h"

#include "casual/answer_xml.h"
#include "platform/com/objbase.h"
#include "platform/com/ocidl.h"

namespace vireola::casual::testing {

namespace {

template <class T, class I>
bool Offer(T* self, REFIID riid, void** ppv) {
    if (riid != __uuidof(I))
        return false;
    *ppv = static_cast<I*>(self);
    return true;
}

}  // namespace

HRESULT Recorder::QueryInterface(REFIID riid, void** ppv) {
    *ppv = nullptr;
    if (riid == IID_IUnknown)
        *ppv = static_cast<ISongLinkRequestEvents*>(this);
    Offer<Recorder, ISongLinkRequestEvents>(this, riid, ppv) ||
        Offer<Recorder, IChannelListRequestEvents>(this, riid, ppv) ||
        Offer<Recorder, IChannelInfoRequestEvents>(this, riid, ppv) ||
        Offer<Recorder, IFavoriteListRequestEvents>(this, riid, ppv) ||
        Offer<Recorder, IFavoriteInfoRequestEvents>(this, riid, ppv) ||
        Offer<Recorder, IFavoriteListAddEvents>(this, riid, ppv) ||
        Offer<Recorder, IFavoriteListDelEvents>(this, riid, ppv) ||
        Offer<Recorder, IFavoriteListRenameEvents>(this, riid, ppv) ||
        Offer<Recorder, IFavoriteInfoAddEvents>(this, riid, ppv) ||
        Offer<Recorder, IFavoriteInfoDelEvents>(this, riid, ppv) ||
        Offer<Recorder, ILyricRequestEvents>(this, riid, ppv) ||
        Offer<Recorder, ILyricSearchEvents>(this, riid, ppv) ||
        Offer<Recorder, IAdInfoRequestEvents>(this, riid, ppv);
    return *ppv ? S_OK : E_NOINTERFACE;
}

HRESULT Recorder::OnRequestReadyStateChange(LONG state, ULONG type) {
    Note("type " + std::to_string(type));
    return State(state);
}

HRESULT Recorder::OnRequestError(ULONG type) {
    Note("type " + std::to_string(type));
    return Error();
}

HRESULT Recorder::Note(const std::string& what) {
    std::function<void(const std::string&)> call;
    {
        std::lock_guard lock(mutex_);
        events_.push_back(what);
        changed_.notify_all();
        call = hook_;
    }
    if (call)
        call(what);
    return S_OK;
}

std::vector<std::string> Recorder::WaitForEnd(std::chrono::milliseconds quiet) {
    std::unique_lock lock(mutex_);
    auto ended = [&] { return !events_.empty() && (events_.back() == "4" || events_.back() == "error"); };
    changed_.wait_for(lock, std::chrono::seconds(60), ended);
    // A further event would show a wrong sequence; give it the time to come.
    for (size_t seen = events_.size();
         changed_.wait_for(lock, quiet, [&] { return events_.size() != seen; });)
        seen = events_.size();
    return events_;
}

std::vector<std::string> Recorder::WaitForCount(size_t count, std::chrono::milliseconds quiet) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return events_.size() >= count; });
    for (size_t seen = events_.size();
         changed_.wait_for(lock, quiet, [&] { return events_.size() != seen; });)
        seen = events_.size();
    return events_;
}

bool Recorder::WaitFor(const std::string& what) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
        for (const auto& e : events_)
            if (e == what)
                return true;
        return false;
    });
}

std::vector<std::string> Recorder::Events() {
    std::lock_guard lock(mutex_);
    return events_;
}

void Recorder::SetHook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void Recorder::Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

DWORD Advise(IUnknown* source, IUnknown* sink) {
    CComQIPtr<IConnectionPointContainer> container(source);
    CComPtr<IEnumConnectionPoints> points;
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (container && SUCCEEDED(container->EnumConnectionPoints(&points)) &&
        points->Next(1, &point, nullptr) == S_OK)
        point->Advise(sink, &cookie);
    return cookie;
}

HRESULT FakeSettings::QueryInterface(REFIID riid, void** ppv) {
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == __uuidof(IAppSettings))
        *ppv = static_cast<IAppSettings*>(this);
    else if (riid == __uuidof(IResourceSettings))
        *ppv = static_cast<IResourceSettings*>(this);
    return *ppv ? S_OK : E_NOINTERFACE;
}

HRESULT FakeSettings::GetResourceSettings(IResourceSettings** settings) {
    *settings = this;
    return S_OK;
}

HRESULT FakeSettings::GetUrl(LPCWSTR key, LPWSTR* url) {
    auto it = templates_.find(key);
    HRESULT hr = CopyOut(it == templates_.end() ? std::u16string() : it->second, url);
    return FAILED(hr) || it != templates_.end() ? hr : S_FALSE;
}

HRESULT FakeLogin::QueryInterface(REFIID riid, void** ppv) {
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == __uuidof(IQuilLoginBrowser))
        *ppv = static_cast<IQuilLoginBrowser*>(this);
    return *ppv ? S_OK : E_NOINTERFACE;
}

HRESULT FakeLogin::GetLoginInfo(LPWSTR* type, LPWSTR* userToken, LPWSTR* user, LPWSTR* name, LONG* login) {
    if (!type || !userToken)
        return S_OK;
    CopyOut(accountType, type);
    CopyOut(token, userToken);
    CopyOut(userId, user);
    CopyOut(u"Listener", name);
    *login = loggedIn ? 1 : 0;
    return S_OK;
}

HRESULT FakeLogin::GetSessionId(LPWSTR* sessinid) {
    return sessinid ? CopyOut(session, sessinid) : S_OK;
}

FailingClass::FailingClass(REFCLSID clsid) {
    CoRegisterClassObject(clsid, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

FailingClass::~FailingClass() {
    CoRevokeClassObject(cookie_);
}

HRESULT FailingClass::QueryInterface(REFIID riid, void** ppv) {
    if (riid != IID_IUnknown && riid != IID_IClassFactory)
        return *ppv = nullptr, E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
}

HRESULT FailingClass::CreateInstance(IUnknown*, REFIID, void** ppv) {
    *ppv = nullptr;
    return E_FAIL;
}

}  // namespace vireola::casual::testing
