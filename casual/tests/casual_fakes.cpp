/*
 * Gives the tests an event log that other threads can wait on, COM objects with canned settings
 * and login answers, and a class factory that refuses to create. Every event handler of the log
 * ends in Note, which appends under the mutex, wakes the waiters and then runs the hook with the
 * mutex released. The waiting methods sleep on the same condition variable, so a test thread sees
 * what the firing threads appended.
 */
#include "casual/tests/casual_fakes.h"

#include "casual/answer_xml.h"
#include "platform/com/objbase.h"
#include "platform/com/ocidl.h"

namespace vireola::casual::testing {

HRESULT Recorder::OnRequestReadyStateChange(LONG state, ULONG type) {
    // An event with a type makes two entries: state 1 of type 0 is noted as "type 0" and then "1".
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
        // The hook is copied here and called after the lock is gone, because it may start a
        // request that fires on this same thread, and Note would then lock the mutex a second
        // time.
        call = hook_;
    }
    if (call)
        call(what);
    return S_OK;
}

std::vector<std::string> Recorder::WaitForEnd(std::chrono::milliseconds quiet) {
    std::unique_lock lock(mutex_);
    // Looks at the newest entry alone, so a "4" already followed by the "1" of a next request does
    // not count as the end.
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
    // Takes the first connection point the enumeration gives; a source without the container
    // interface or without a point leaves the cookie at 0.
    if (container && SUCCEEDED(container->EnumConnectionPoints(&points)) &&
        points->Next(1, &point, nullptr) == S_OK)
        point->Advise(sink, &cookie);
    return cookie;
}

HRESULT FakeSettings::GetResourceSettings(IResourceSettings** settings) {
    *settings = this;
    return S_OK;
}

HRESULT FakeSettings::GetUrl(LPCWSTR key, LPWSTR* url) {
    auto it = templates_.find(key);
    // An unknown key still copies out an empty string; S_FALSE marks it below, unless the copy
    // itself failed.
    HRESULT hr = CopyOut(it == templates_.end() ? std::u16string() : it->second, url);
    return FAILED(hr) || it != templates_.end() ? hr : S_FALSE;
}

HRESULT FakeLogin::GetLoginInfo(LPWSTR* type, LPWSTR* userToken, LPWSTR* user, LPWSTR* name, LONG* login) {
    // Without these two pointers nothing is written, not even the login flag.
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
    // The class table leads to this object until the destructor revokes the cookie.
    CoRegisterClassObject(clsid, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

FailingClass::~FailingClass() {
    CoRevokeClassObject(cookie_);
}

HRESULT FailingClass::CreateInstance(IUnknown*, REFIID, void** ppv) {
    *ppv = nullptr;
    return E_FAIL;
}

}  // namespace vireola::casual::testing
