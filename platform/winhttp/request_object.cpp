// The WinHttpRequest COM object: IWinHttpRequest and a connection point for its events over
// HttpEngine.
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/object.h"
#include "platform/com/ocidl.h"
#include "platform/com/oleauto.h"
#include "platform/com/static_factory.h"
#include "platform/winhttp/http_engine.h"
#include "platform/winhttp/httprequest.h"
#include "platform/winhttp/response_stream.h"

namespace vireola::winhttp {

namespace {

// The view borrows the BSTR's memory, so it holds only while that string lives. The length comes
// from SysStringLen and not from a terminator, so embedded NULs are kept and reach the engine. A
// null BSTR reads as an empty string.
std::u16string_view View(BSTR s) {
    return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view();
}

// Automation passes an omitted optional argument as VT_ERROR; the error code inside is not looked
// at. VT_NULL does not count as missing here: VariantText takes it as empty text, while Open and
// WaitForResponse try to convert it.
bool IsMissing(const VARIANT& v) {
    return v.vt == VT_EMPTY || v.vt == VT_ERROR;
}

// A variant as text (VT_BSTR as is, others converted); false when it cannot be converted.
bool VariantText(const VARIANT& v, std::u16string* out) {
    out->clear();
    if (IsMissing(v) || v.vt == VT_NULL)
        return true;
    if (v.vt == VT_BSTR) {
        *out = View(v.bstrVal);
        return true;
    }
    // The conversion goes into a separate variant because the caller's is const and stays the
    // caller's to clear.
    VARIANT copy;
    VariantInit(&copy);
    if (FAILED(VariantChangeType(&copy, &v, 0, VT_BSTR)))
        return false;
    *out = View(copy.bstrVal);
    // *out already holds its own characters here. Clearing before the assignment would leave View
    // pointing at freed memory.
    VariantClear(&copy);
    return true;
}

// Leaves *out untouched on failure, so a default set by the caller survives. The converted copy
// needs no VariantClear, since a VT_I4 owns nothing.
HRESULT VariantLong(const VARIANT& v, LONG* out) {
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantChangeType(&copy, &v, 0, VT_I4);
    if (SUCCEEDED(hr))
        *out = copy.lVal;
    return hr;
}

// Hands the caller a new BSTR to free. Empty text still gives a non-null string of length 0, so a
// null result can only mean that the allocation failed.
HRESULT ReturnText(std::u16string_view text, BSTR* out) {
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Builds a zero-based VT_UI1 vector with a copy of the bytes; the caller owns it and must destroy
// it or pass it on. Null means failure, never an empty body: size 0 gives a valid array without
// elements.
SAFEARRAY* ByteArray(const BYTE* data, size_t size) {
    // SafeArrayCreateVector counts in 32 bits. Without this test a size of 0x100000001 would be
    // cut to 1 and the memcpy below would write far past the array.
    if (size > 0xFFFFFFFFu)
        return nullptr;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    if (!psa)
        return nullptr;
    void* p = nullptr;
    if (FAILED(SafeArrayAccessData(psa, &p))) {
        SafeArrayDestroy(psa);
        return nullptr;
    }
    // An empty body may come with a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (size)
        std::memcpy(p, data, size);
    SafeArrayUnaccessData(psa);
    return psa;
}

// The object's one connection point (IWinHttpRequestEvents), a part of the object that keeps it
// alive. Cookies count up from 1.
class EventsPoint final : public com::Contained<com::Implements<IConnectionPoint>, IConnectionPoint> {
public:
    // The owner is kept as a plain pointer: the point is a member of that object, and a counted
    // reference to it would keep the object alive for ever.
    explicit EventsPoint(IConnectionPointContainer* owner) : Contained(owner), owner_(owner) {}

    HRESULT GetConnectionInterface(IID* iid) override {
        if (!iid)
            return E_POINTER;
        *iid = __uuidof(IWinHttpRequestEvents);
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        if (!sink || !cookie)
            return E_POINTER;
        *cookie = 0;
        // The sink is asked before the lock is taken, because QueryInterface runs foreign code
        // that may call back into this point, and the mutex is not recursive. The reference it
        // returns is the one the map keeps until Unadvise or UnadviseAll releases it.
        IWinHttpRequestEvents* events = nullptr;
        if (FAILED(
                sink->QueryInterface(__uuidof(IWinHttpRequestEvents), reinterpret_cast<void**>(&events))) ||
            !events) {
            debug::Trace(debug::Area::net, "request events: the sink has no IWinHttpRequestEvents");
            return CONNECT_E_CANNOTCONNECT;
        }
        std::lock_guard lock(mutex_);
        *cookie = ++lastCookie_;
        sinks_[*cookie] = events;
        return S_OK;
    }
    // Takes the sink out under the lock but releases it outside. A Fire that has already copied
    // the list still calls this sink, so an event can arrive after Unadvise has returned; the
    // reference Fire holds keeps the sink valid for it.
    HRESULT Unadvise(DWORD cookie) override {
        IWinHttpRequestEvents* events = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto it = sinks_.find(cookie);
            if (it == sinks_.end())
                return CONNECT_E_NOCONNECTION;
            events = it->second;
            sinks_.erase(it);
        }
        // May run the sink's destructor, which is free to call Advise or Unadvise here; under the
        // lock that would deadlock.
        events->Release();
        return S_OK;
    }
    HRESULT EnumConnections(IEnumConnections** ppEnum) override {
        if (ppEnum)
            *ppEnum = nullptr;
        VIREOLA_TRACE_ONCE(debug::Area::net,
                           "not implemented: IConnectionPoint::EnumConnections of a request");
        return E_NOTIMPL;
    }

    // Calls `fn` for every sink, outside the lock, each held by a reference during its call. Touches
    // nothing of the object after the first call: a sink may release the object's last reference.
    template <class Fn>
    static void Fire(EventsPoint& point, Fn&& fn) {
        // A snapshot local to this call. Sinks may advise or unadvise during an event without
        // disturbing the loop, and the change takes effect with the next event. The map is ordered
        // by cookie, so sinks are called in the order in which they advised.
        std::vector<IWinHttpRequestEvents*> sinks;
        {
            std::lock_guard lock(point.mutex_);
            for (auto& [cookie, sink] : point.sinks_) {
                sink->AddRef();
                sinks.push_back(sink);
            }
        }
        for (auto* sink : sinks) {
            fn(sink);
            // Balances the AddRef made under the lock. It uses only the local pointer, since
            // `point` may already be gone by now.
            sink->Release();
        }
    }

    // Empties the map in one step under the lock, then releases the sinks outside it, for the same
    // reason as in Unadvise.
    void UnadviseAll() {
        std::map<DWORD, IWinHttpRequestEvents*> sinks;
        {
            std::lock_guard lock(mutex_);
            sinks.swap(sinks_);
        }
        for (auto& [cookie, sink] : sinks)
            sink->Release();
    }

private:
    IConnectionPointContainer* owner_;
    std::mutex mutex_;
    std::map<DWORD, IWinHttpRequestEvents*> sinks_;
    DWORD lastCookie_ = 0;
};

// Calls from the client go one way: BSTR and VARIANT arguments are checked and turned into plain
// strings and numbers, then passed to engine_, which keeps the state of the exchange. Events go
// the other way: engine_ calls the private HttpEngineEvents overrides, which wrap the data in
// automation types and fire them through point_. The object has no lock of its own; only the sink
// list is guarded, by the mutex in EventsPoint. HttpEngineEvents is a private base, so clients of
// the object cannot raise events through it.
class RequestObject final : public com::Counted<com::Implements<IWinHttpRequest, IConnectionPointContainer>,
                                                IWinHttpRequest, IDispatch, IConnectionPointContainer>,
                            private HttpEngineEvents {
public:
    RequestObject() : point_(this), engine_(this) {}

    // IDispatch: no type information, no names.
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info)
            *info = nullptr;
        VIREOLA_TRACE_ONCE(debug::Area::net, "not implemented: type information of a request");
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        VIREOLA_TRACE_ONCE(debug::Area::net, "not implemented: a request's members by name");
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        VIREOLA_TRACE_ONCE(debug::Area::net, "not implemented: IDispatch::Invoke of a request");
        return DISP_E_MEMBERNOTFOUND;
    }

    // IWinHttpRequest
    HRESULT SetProxy(HTTPREQUEST_PROXY_SETTING setting, VARIANT server, VARIANT bypass) override {
        // Both variants are converted before the setting is looked at, so one that cannot become
        // text fails the call even for the settings that ignore it.
        std::u16string s, b;
        if (!VariantText(server, &s) || !VariantText(bypass, &b)) {
            debug::Trace(debug::Area::net, "SetProxy: the server or bypass list is no text");
            return DISP_E_TYPEMISMATCH;
        }
        switch (setting) {
            // HTTPREQUEST_PROXYSETTING_PRECONFIG has the same value, 0, so this case serves both
            // names.
            case HTTPREQUEST_PROXYSETTING_DEFAULT:
                return engine_.SetProxy(HttpProxyMode::kDefault, {}, {});
            case HTTPREQUEST_PROXYSETTING_DIRECT:
                return engine_.SetProxy(HttpProxyMode::kDirect, {}, {});
            case HTTPREQUEST_PROXYSETTING_PROXY:
                return engine_.SetProxy(HttpProxyMode::kProxy, s, b);
            default:
                debug::Trace(debug::Area::net, "SetProxy: unknown setting %d", static_cast<int>(setting));
                return E_INVALIDARG;
        }
    }
    HRESULT SetCredentials(BSTR user, BSTR password, HTTPREQUEST_SETCREDENTIALS_FLAGS flags) override {
        // The flags are compared as whole values and are not tested as bits: only 0 (server) and 1
        // (proxy) pass.
        if (flags != HTTPREQUEST_SETCREDENTIALS_FOR_SERVER && flags != HTTPREQUEST_SETCREDENTIALS_FOR_PROXY) {
            debug::Trace(debug::Area::net, "SetCredentials: unknown flags %d", static_cast<int>(flags));
            return E_INVALIDARG;
        }
        return engine_.SetCredentials(View(user), View(password),
                                      flags == HTTPREQUEST_SETCREDENTIALS_FOR_PROXY);
    }
    HRESULT Open(BSTR method, BSTR url, VARIANT async) override {
        // A missing argument leaves this false, which makes the exchange synchronous.
        bool isAsync = false;
        if (!IsMissing(async)) {
            VARIANT b;
            VariantInit(&b);
            if (FAILED(VariantChangeType(&b, &async, 0, VT_BOOL))) {
                debug::Trace(debug::Area::net, "Open: the async argument (type %d) is no truth value",
                             async.vt);
                return DISP_E_TYPEMISMATCH;
            }
            // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE and not for equality with
            // true or 1. The converted Boolean owns nothing and needs no clearing.
            isAsync = b.boolVal != VARIANT_FALSE;
        }
        return engine_.Open(View(method), View(url), isAsync);
    }
    HRESULT SetRequestHeader(BSTR header, BSTR value) override {
        return engine_.SetRequestHeader(View(header), View(value));
    }
    HRESULT GetResponseHeader(BSTR header, BSTR* value) override {
        return TextAnswer(
            value, [&](std::u16string* text) { return engine_.GetResponseHeader(View(header), text); });
    }
    HRESULT GetAllResponseHeaders(BSTR* headers) override {
        return TextAnswer(headers, [&](std::u16string* text) { return engine_.GetAllResponseHeaders(text); });
    }
    HRESULT Send(VARIANT body) override {
        std::string bytes;
        // Only a byte array is sent as it stands. Any other type goes through VariantText, so a
        // number is sent as its text, and a missing or VT_NULL body becomes an empty string.
        if (body.vt == (VT_ARRAY | VT_UI1)) {
            if (body.parray) {
                // These starting values describe an empty array. If a bound cannot be read, upper
                // stays below lower and no bytes are taken.
                LONG lower = 0, upper = -1;
                void* data = nullptr;
                SafeArrayGetLBound(body.parray, 1, &lower);
                SafeArrayGetUBound(body.parray, 1, &upper);
                if (upper >= lower && SUCCEEDED(SafeArrayAccessData(body.parray, &data))) {
                    // Both bounds are inclusive, hence the + 1: bounds 0 and 4 give 5 bytes. An
                    // empty vector has bounds 0 and -1 and does not get here.
                    bytes.assign(static_cast<const char*>(data), size_t(upper - lower) + 1);
                    SafeArrayUnaccessData(body.parray);
                } else if (upper >= lower) {
                    debug::Trace(debug::Area::net, "Send: the body's bytes cannot be reached; sending none");
                }
            }
        } else {
            std::u16string text;
            if (!VariantText(body, &text)) {
                debug::Trace(debug::Area::net, "Send: a body of type %d is neither bytes nor text", body.vt);
                return DISP_E_TYPEMISMATCH;
            }
            bytes = Utf16ToUtf8(text);
        }
        return engine_.Send(std::move(bytes));
    }
    HRESULT get_Status(LONG* status) override { return engine_.GetStatus(status); }
    HRESULT get_StatusText(BSTR* status) override {
        return TextAnswer(status, [&](std::u16string* text) { return engine_.GetStatusText(text); });
    }
    HRESULT get_ResponseText(BSTR* body) override {
        return TextAnswer(body, [&](std::u16string* text) { return engine_.GetResponseText(text); });
    }
    HRESULT get_ResponseBody(VARIANT* body) override {
        if (!body)
            return E_POINTER;
        // Makes the result VT_EMPTY first, so a caller that clears it after a failure finds
        // nothing to free. VariantInit does not release what the variant held before.
        VariantInit(body);
        std::string bytes;
        if (HRESULT hr = engine_.GetResponseBody(&bytes); FAILED(hr))
            return hr;
        SAFEARRAY* psa = ByteArray(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
        if (!psa)
            return E_OUTOFMEMORY;
        // Ownership of the array passes to the caller with the variant; VariantClear destroys it.
        body->vt = VT_ARRAY | VT_UI1;
        body->parray = psa;
        return S_OK;
    }
    HRESULT get_ResponseStream(VARIANT* body) override {
        if (!body)
            return E_POINTER;
        VariantInit(body);
        // The stream is given a share in these bytes and no pointer to the request object, so the
        // string lives as long as the stream keeps its share.
        auto bytes = std::make_shared<std::string>();
        if (HRESULT hr = engine_.GetResponseBody(bytes.get()); FAILED(hr))
            return hr;
        IStream* stream = NewResponseStream(std::move(bytes));
        if (!stream)
            return E_OUTOFMEMORY;
        body->vt = VT_UNKNOWN;
        // No AddRef here: the reference that came with the new stream moves into the variant, and
        // the caller's VariantClear gives it up.
        body->punkVal = stream;
        return S_OK;
    }
    HRESULT get_Option(WinHttpRequestOption option, VARIANT* value) override {
        if (!value)
            return E_POINTER;
        VariantInit(value);
        switch (option) {
            case WinHttpRequestOption_UserAgentString:
            case WinHttpRequestOption_URL: {
                std::u16string text =
                    option == WinHttpRequestOption_URL ? engine_.Url() : engine_.UserAgent();
                // The type is set before the string is allocated. If that fails, the variant holds
                // VT_BSTR with a null string, which is still valid to clear.
                value->vt = VT_BSTR;
                return ReturnText(text, &value->bstrVal);
            }
            case WinHttpRequestOption_EnableRedirects:
            case WinHttpRequestOption_EnableHttpsToHttpRedirects:
            case WinHttpRequestOption_KeepResponseBody: {
                bool on = option == WinHttpRequestOption_EnableRedirects ? engine_.EnableRedirects()
                          : option == WinHttpRequestOption_KeepResponseBody
                              ? engine_.KeepBody()
                              : engine_.EnableHttpsToHttpRedirects();
                value->vt = VT_BOOL;
                value->boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
                return S_OK;
            }
            case WinHttpRequestOption_MaxAutomaticRedirects:
                value->vt = VT_I4;
                value->lVal = engine_.MaxRedirects();
                return S_OK;
            case WinHttpRequestOption_MaxResponseBody:
                value->vt = VT_I4;
                // The cast loses nothing: the engine clamps the bound to kMaxResponseBody, 256 <<
                // 20 = 268435456, which fits in a LONG.
                value->lVal = static_cast<LONG>(engine_.MaxBody());
                return S_OK;
            case WinHttpRequestOption_SslErrorIgnoreFlags:
                value->vt = VT_I4;
                // The constant matches put_Option, which accepts no value but 0 for this option.
                value->lVal = 0;
                return S_OK;
            default:
                debug::Trace(debug::Area::net, "get_Option: option %d is not supported",
                             static_cast<int>(option));
                return E_INVALIDARG;
        }
    }
    HRESULT put_Option(WinHttpRequestOption option, VARIANT value) override {
        LONG number = 0;
        std::u16string text;
        switch (option) {
            case WinHttpRequestOption_UserAgentString:
                if (!VariantText(value, &text)) {
                    debug::Trace(debug::Area::net, "put_Option: the user agent is no text");
                    return DISP_E_TYPEMISMATCH;
                }
                engine_.SetUserAgent(text);
                return S_OK;
            case WinHttpRequestOption_EnableRedirects:
            case WinHttpRequestOption_EnableHttpsToHttpRedirects:
            case WinHttpRequestOption_KeepResponseBody:
                // The switches are read as numbers, so both a Boolean and an integer work;
                // anything but 0 turns the option on, including VARIANT_TRUE, which is -1.
                if (HRESULT hr = VariantLong(value, &number); FAILED(hr))
                    return hr;
                if (option == WinHttpRequestOption_EnableRedirects)
                    engine_.SetEnableRedirects(number != 0);
                else if (option == WinHttpRequestOption_KeepResponseBody)
                    engine_.SetKeepBody(number != 0);
                else
                    engine_.SetEnableHttpsToHttpRedirects(number != 0);
                return S_OK;
            case WinHttpRequestOption_MaxAutomaticRedirects:
                if (HRESULT hr = VariantLong(value, &number); FAILED(hr))
                    return hr;
                engine_.SetMaxRedirects(number);
                return S_OK;
            case WinHttpRequestOption_MaxResponseBody:
                if (HRESULT hr = VariantLong(value, &number); FAILED(hr))
                    return hr;
                // Has to come before the cast: -1 as a size_t is a huge number, which SetMaxBody
                // would clamp to the largest bound instead of refusing it.
                if (number <= 0)
                    return E_INVALIDARG;
                engine_.SetMaxBody(static_cast<size_t>(number));
                return S_OK;
            case WinHttpRequestOption_SslErrorIgnoreFlags:
                // Certificate errors are never ignored; only "ignore nothing" is accepted.
                if (HRESULT hr = VariantLong(value, &number); FAILED(hr))
                    return hr;
                if (number != 0)
                    debug::Trace(debug::Area::net, "put_Option: certificate errors are never ignored");
                return number == 0 ? S_OK : E_INVALIDARG;
            default:
                debug::Trace(debug::Area::net, "put_Option: option %d is not supported",
                             static_cast<int>(option));
                return E_INVALIDARG;
        }
    }
    HRESULT WaitForResponse(VARIANT timeout, VARIANT_BOOL* succeeded) override {
        // Negative means wait for ever, and that is what a missing timeout leaves here.
        LONG seconds = -1;
        if (!IsMissing(timeout) && FAILED(VariantLong(timeout, &seconds))) {
            debug::Trace(debug::Area::net, "WaitForResponse: the timeout (type %d) is no number", timeout.vt);
            return DISP_E_TYPEMISMATCH;
        }
        bool finished = false;
        HRESULT hr = engine_.WaitForResponse(seconds, &finished);
        // Set on failure too, so the caller must look at the result as well: VARIANT_FALSE alone
        // does not tell a time-out from a failed exchange. The pointer is optional.
        if (succeeded)
            *succeeded = finished ? VARIANT_TRUE : VARIANT_FALSE;
        return hr;
    }
    HRESULT Abort() override { return engine_.Abort(); }
    HRESULT SetTimeouts(LONG resolve, LONG connect, LONG send, LONG receive) override {
        // The braces fill HttpTimeouts by position, so the order of its fields must stay resolve,
        // connect, send, receive. All four are LONG, and the compiler would not notice a swap.
        return engine_.SetTimeouts(HttpTimeouts{resolve, connect, send, receive});
    }
    HRESULT SetClientCertificate(BSTR) override {
        VIREOLA_TRACE_ONCE(debug::Area::net, "not implemented: client certificates");
        return E_NOTIMPL;
    }
    HRESULT SetAutoLogonPolicy(WinHttpRequestAutoLogonPolicy policy) override {
        // The caller can pass any integer as the enum, so the range 0 to 2 is checked. The test
        // relies on the three policies being consecutive.
        if (policy < AutoLogonPolicy_Always || policy > AutoLogonPolicy_Never) {
            debug::Trace(debug::Area::net, "SetAutoLogonPolicy: unknown policy %d", static_cast<int>(policy));
            return E_INVALIDARG;
        }
        autoLogonPolicy_ = policy;
        return S_OK;
    }

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
        if (ppEnum)
            *ppEnum = nullptr;
        VIREOLA_TRACE_ONCE(debug::Area::net, "not implemented: EnumConnectionPoints of a request");
        return E_NOTIMPL;
    }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        if (riid != __uuidof(IWinHttpRequestEvents)) {
            debug::Trace(debug::Area::net,
                         "FindConnectionPoint: a request has events of IWinHttpRequestEvents only");
            return CONNECT_E_NOCONNECTION;
        }
        *point = &point_;
        // The caller's reference. The point is a member of this object, so its count has to keep
        // the whole request alive and not just the point.
        point_.AddRef();
        return S_OK;
    }

private:
    // A text the engine gives through `get`, answered as a new string in *out.
    template <class Get>
    static HRESULT TextAnswer(BSTR* out, Get get) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::u16string text;
        HRESULT hr = get(&text);
        return FAILED(hr) ? hr : ReturnText(text, out);
    }

    // Private, because the object ends through Release and not through delete by a user. The last
    // Release may come from a sink inside an event, so this can run on the exchange's own thread,
    // where Abort cannot wait for that event to end. The rest of that Fire then works from its
    // local list alone.
    ~RequestObject() {
        // Stop the exchange while the connection point still stands: a running event finishes first.
        engine_.Abort();
        // Only after Abort, so that no running exchange loses its sinks halfway through.
        point_.UnadviseAll();
    }

    // HttpEngineEvents: the exchange's thread. Nothing of the object is touched after the sinks run.
    void OnResponseStart(LONG status, const std::u16string& contentType) override {
        // One string serves all sinks and is freed after the last of them, so a sink that needs it
        // later must copy it. It is a local, which keeps the SysFreeString valid even when a sink
        // has released the object.
        BSTR type = SysAllocStringLen(contentType.data(), static_cast<UINT>(contentType.size()));
        EventsPoint::Fire(point_, [&](IWinHttpRequestEvents* sink) { sink->OnResponseStart(status, type); });
        SysFreeString(type);
    }
    void OnResponseData(const BYTE* data, size_t size) override {
        SAFEARRAY* psa = ByteArray(data, size);
        // Only this event is dropped; the engine is not told, and the exchange goes on. Sinks that
        // put the body together from events will then miss these bytes.
        if (!psa) {
            debug::Trace(debug::Area::net, "response data: %zu bytes left out of the events (no memory)",
                         size);
            return;
        }
        EventsPoint::Fire(point_, [&](IWinHttpRequestEvents* sink) {
            // Each sink gets the address of a fresh copy of the pointer. One that overwrites it,
            // with null for example, changes neither what the next sink sees nor what is destroyed
            // below. The bytes themselves are shared, so changes to them do show.
            SAFEARRAY* given = psa;
            sink->OnResponseDataAvailable(&given);
        });
        SafeArrayDestroy(psa);
    }
    void OnResponseFinished() override {
        EventsPoint::Fire(point_, [](IWinHttpRequestEvents* sink) { sink->OnResponseFinished(); });
    }
    void OnError(LONG errorNumber, const std::u16string& description) override {
        BSTR text = SysAllocStringLen(description.data(), static_cast<UINT>(description.size()));
        EventsPoint::Fire(point_, [&](IWinHttpRequestEvents* sink) { sink->OnError(errorNumber, text); });
        SysFreeString(text);
    }

    // Declared before engine_ on purpose: members are destroyed in reverse order, so the engine
    // goes first and the point is still there for as long as the engine can raise events.
    EventsPoint point_;
    HttpEngine engine_;
    WinHttpRequestAutoLogonPolicy autoLogonPolicy_ = AutoLogonPolicy_OnlyIfBypassProxy;
};

HRESULT EventsPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container)
        return E_POINTER;
    *container = owner_;
    // The caller gets a counted reference, although owner_ itself is not one.
    owner_->AddRef();
    return S_OK;
}

// One static factory serves all callers, so asking for the class object allocates nothing here.
// The :: is needed because CreateWinHttpRequest is declared outside this namespace.
com::StaticClassFactory<::CreateWinHttpRequest> g_factory;

}  // namespace

}  // namespace vireola::winhttp

HRESULT GetWinHttpRequestClassObject(REFIID riid, void** ppv) {
    return vireola::winhttp::g_factory.QueryInterface(riid, ppv);
}

// Used directly by programs and, through g_factory, by the class object. On success the caller
// holds the only reference.
HRESULT CreateWinHttpRequest(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    auto* object = new (std::nothrow) vireola::winhttp::RequestObject();
    if (!object)
        return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, ppv);
    // Gives up the reference from creation. After a successful QueryInterface the caller's
    // reference remains; after a failed one this was the last, and the object is destroyed here,
    // so no separate clean-up is needed.
    object->Release();
    return hr;
}
