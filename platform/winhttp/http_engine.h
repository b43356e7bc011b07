// The HTTP exchange behind the WinHttpRequest object, with no COM in it: our own HTTP/1.1 client
// (direct_exchange.h), or libcurl for what that does not serve (a proxy, a login).
//
// One engine serves one exchange at a time: Open, optional headers and settings, Send, then the
// response. A synchronous Send runs the transfer on the calling thread; an asynchronous one runs it on
// a request thread, which the engine joins when it lets the exchange go, or, when that happens on the
// thread itself (from one of its events), the next request or EndRequests. Events fire on the thread
// that runs the transfer.
//
// Policy: only http and https, also for redirects (anything else fails with
// ERROR_WINHTTP_UNRECOGNIZED_SCHEME, a redirect to it with ERROR_WINHTTP_REDIRECT_FAILED); a
// redirect from https to http only when allowed; TLS peers verified; proxy from the environment
// unless SetProxy says otherwise. The headers of one response are limited to 64 KiB
// (ERROR_WINHTTP_HEADER_SIZE_OVERFLOW), a kept body to the request's bound (SetMaxBody, at most
// kMaxResponseBody; a larger answer fails with ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW and says so on
// the diagnostics area "net"). Failures are HRESULT_FROM_WIN32(ERROR_WINHTTP_*).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

namespace vireola::winhttp {

// Receives the progress of an exchange, on the thread that runs it. A receiver may call back into
// the engine (read the status, Abort, even destroy the engine); it must not block on another
// thread that waits for the engine.
class HttpEngineEvents {
public:
    virtual void OnResponseStart(LONG status, const std::u16string& contentType) = 0;
    virtual void OnResponseData(const BYTE* data, size_t size) = 0;
    virtual void OnResponseFinished() = 0;
    virtual void OnError(LONG errorNumber, const std::u16string& description) = 0;

protected:
    ~HttpEngineEvents() = default;
};

// Times in milliseconds; 0 or -1 waits for ever. The receive time-out is the longest time without
// any byte moving once connected (the request may run longer while data flows).
struct HttpTimeouts {
    LONG resolveMs = 0;
    LONG connectMs = 60000;
    LONG sendMs = 30000;
    LONG receiveMs = 30000;
};

// The time-outs a new engine starts with (the values above unless changed). Tests shorten them to
// see a stalled peer fail without waiting half a minute.
HttpTimeouts DefaultHttpTimeouts();
void SetDefaultHttpTimeouts(const HttpTimeouts& timeouts);

enum class HttpProxyMode { kDefault = 0, kDirect = 1, kProxy = 2 };

// Kept answers larger than this are refused (they are kept in memory whole); each kind of request
// sets a bound of its own below it.
inline constexpr size_t kMaxResponseBody = size_t(256) << 20;

class HttpEngine {
public:
    // `events` may be null; it must outlive the engine.
    explicit HttpEngine(HttpEngineEvents* events);
    // Aborts a running exchange and waits for it, unless called from that exchange's own thread.
    ~HttpEngine();
    HttpEngine(const HttpEngine&) = delete;
    HttpEngine& operator=(const HttpEngine&) = delete;

    // Aborts any exchange in progress and starts a new one. The method must be an HTTP token; the
    // URL absolute http or https (spaces and non-ASCII characters are escaped as UTF-8).
    HRESULT Open(std::u16string_view method, std::u16string_view url, bool async);
    // Between Open and Send only. A name or value with CR, LF or NUL is refused (E_INVALIDARG).
    HRESULT SetRequestHeader(std::u16string_view name, std::u16string_view value);
    // Apply from the next Send on; negative values other than -1 are refused.
    HRESULT SetTimeouts(const HttpTimeouts& timeouts);
    HRESULT SetProxy(HttpProxyMode mode, std::u16string_view server, std::u16string_view bypass);
    HRESULT SetCredentials(std::u16string_view user, std::u16string_view password, bool forProxy);
    // A synchronous Send returns the result of the whole exchange; an asynchronous one returns at once.
    // The exchange fails with ERROR_WINHTTP_INTERNAL_ERROR when the library it needs (libssl for
    // https, libcurl for a proxy or a login) cannot be loaded.
    HRESULT Send(std::string body);
    // `seconds` < 0 waits for ever. `finished` is false when the time ran out first. Returns the
    // failure of the exchange when it failed.
    HRESULT WaitForResponse(LONG seconds, bool* finished);
    // Stops the exchange; no event fires after Abort returns (except when called from an event).
    HRESULT Abort();

    // Response. Before Send: ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND; asynchronous and not there yet:
    // E_PENDING; after a failure: that failure. Status and headers are there from OnResponseStart on,
    // the body once the exchange finished.
    HRESULT GetStatus(LONG* status) const;
    HRESULT GetStatusText(std::u16string* text) const;
    // ERROR_WINHTTP_HEADER_NOT_FOUND when absent; several headers of the name are joined with ", ".
    HRESULT GetResponseHeader(std::u16string_view name, std::u16string* value) const;
    // "Name: value\r\n" for every header, in the order received.
    HRESULT GetAllResponseHeaders(std::u16string* text) const;
    HRESULT GetResponseBody(std::string* body) const;
    // The body decoded by the answer's charset (see DecodeResponseText).
    HRESULT GetResponseText(std::u16string* text) const;

    // Options of the request object.
    void SetUserAgent(std::u16string_view agent);
    std::u16string UserAgent() const;
    void SetEnableRedirects(bool enable);
    bool EnableRedirects() const;
    void SetEnableHttpsToHttpRedirects(bool enable);
    bool EnableHttpsToHttpRedirects() const;
    void SetMaxRedirects(LONG count);
    LONG MaxRedirects() const;
    // Off: the body goes to the events only (no size limit) and the response's body reads empty.
    void SetKeepBody(bool keep);
    bool KeepBody() const;
    // The largest kept body, 1 to kMaxResponseBody bytes (other values are clamped to that range).
    void SetMaxBody(size_t bytes);
    size_t MaxBody() const;
    // The URL given to Open, or the final one after redirects once the answer is there.
    std::u16string Url() const;

    struct Transfer;  // the exchange's shared state (internal)

private:
    struct Settings;
    HRESULT ResponseReady(bool needBody) const;
    void ReleaseWorker();

    HttpEngineEvents* events_;
    std::unique_ptr<Settings> settings_;
    std::shared_ptr<Transfer> transfer_;
    bool threaded_ = false;  // the exchange runs on a request thread
};

// Decodes an HTTP body to UTF-16. A byte-order mark (UTF-8, UTF-16LE/BE) decides first; then the
// charset parameter of `contentType`; UTF-8 otherwise and for charsets this system cannot convert.
// Invalid bytes become U+FFFD.
std::u16string DecodeResponseText(std::string_view body, std::string_view contentType);

}  // namespace vireola::winhttp
