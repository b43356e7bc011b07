/*
 * Turns the calls Open, SetRequestHeader, Send and the response getters into one HTTP exchange at
 * a time. Options gather in Settings until Send copies them into a Transfer, which runs on the
 * caller's thread or on one of its own. Both transports feed their header lines and body bytes
 * through the same Header and Write, which publish the response under the transfer's mutex and
 * fire events outside it. A process-wide registry keeps the request threads, so that Abort, a new
 * Open, the destructor and the program's end can cancel and join them.
 */
#include "platform/winhttp/http_engine.h"

#include <pthread.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/winhttp/curl_library.h"
#include "platform/winhttp/direct_exchange.h"
#include "platform/winhttp/url_head.h"
#include "platform/winhttp/winhttp.h"
#include "platform/winhttp/winhttp_extras.h"

namespace vireola::winhttp {

namespace {

// The certificate named by VIREOLA_HTTP_TEST_CERT is trusted for loopback hosts only, so that tests
// serve the service over https as it is served; null otherwise (the system's trust applies). The
// program is the same with tests or without: it is tested as users run it. A certificate of this
// machine's own services trusts no one new: whoever sets the environment can already load any code
// into the program (VIREOLA_MANIFEST).
const char* TestCertificateFor(const std::string& url) {
    const char* path = std::getenv("VIREOLA_HTTP_TEST_CERT");
    UrlHead head;
    // The host is compared as a whole, so a name that merely begins with localhost gets the
    // system's trust.
    if (path && *path && ParseUrlHead(url, &head) && head.scheme == "https" &&
        (head.host == "127.0.0.1" || head.host == "localhost"))
        return path;
    return nullptr;
}

// The request object's default limit for the headers of one response.
constexpr size_t kMaxHeaderBytes = size_t(64) << 10;
constexpr char kDefaultUserAgent[] = "Mozilla/4.0 (compatible; WinHttpRequest)";

// Where a request goes, for the diagnostics: scheme, host and path, without the user part and the
// query, which may carry a login.
std::string Where(const std::string& url) {
    UrlHead head;
    if (!ParseUrlHead(url, &head))
        return "an address";
    const size_t authority = url.find("://") + 3;
    const size_t path = url.find_first_of("/?#", authority);
    const size_t end = url.find_first_of("?#", path == std::string::npos ? url.size() : path);
    return head.scheme + "://" + head.host +
           (path == std::string::npos || url[path] != '/' ? "" : url.substr(path, end - path));
}

// Packs a Win32 or WinHTTP code into a failing HRESULT: 12002 becomes 0x80072EE2. A code of 0
// would stay S_OK.
HRESULT WinHttpError(LONG code) {
    return HRESULT_FROM_WIN32(static_cast<unsigned long>(code));
}

// The lengths are compared first because views carry no terminator for strncasecmp to stop at, and
// so that a name does not match a longer one it begins.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Line ends are stripped at the back only. A line of nothing but CR LF comes out empty, which
// Header takes as the end of the headers.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Vets methods and header names. The colon, blanks and control characters are refused, so a stored
// "Name: value" line has its first colon right after the name and cannot break into two lines.
bool IsToken(std::string_view s) {
    if (s.empty())
        return false;
    for (unsigned char c : s) {
        if (c <= 0x20 || c >= 0x7F ||
            std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

bool HasLineBreakOrNul(std::string_view s) {
    // The length is given because the literal holds a NUL; without it the view would end there and
    // NUL would go unnoticed.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

// Escapes what may not stand in a URL as typed (spaces, non-ASCII) the way the request object does;
// control characters make the URL invalid.
bool EscapeUrl(std::string_view in, std::string* out) {
    static const char kHex[] = "0123456789ABCDEF";
    out->clear();
    for (unsigned char c : in) {
        if (c < 0x20 || c == 0x7F)
            return false;
        // The percent sign passes through, so an address that is already escaped is not escaped
        // twice. An é arrives as the UTF-8 bytes C3 A9 and leaves as %C3%A9.
        if (c == ' ' || c >= 0x80) {
            *out += '%';
            *out += kHex[c >> 4];
            *out += kHex[c & 15];
        } else {
            *out += static_cast<char>(c);
        }
    }
    return true;
}

// The scheme of an absolute http or https URL; empty for anything else.
std::string HttpSchemeOf(const std::string& url) {
    // HeadersComplete uses the empty answer to refuse redirects to other schemes or to no host.
    UrlHead head;
    if (!ParseUrlHead(url, &head) || head.host.empty() || (head.scheme != "http" && head.scheme != "https"))
        return {};
    return head.scheme;
}

// libcurl serves what the direct exchange does not: proxies, logins, addresses that carry one, and
// escaped host names (international ones, IPv6 zones), which it decodes.
bool NeedsLibcurl(const std::string& url, HttpProxyMode mode, bool credentials) {
    // The environment's proxies count in the default mode only; kDirect goes on to the checks of
    // the address.
    if (credentials || mode == HttpProxyMode::kProxy ||
        (mode == HttpProxyMode::kDefault && EnvironmentNamesProxy()))
        return true;
    UrlHead head;
    const size_t authority = url.find("://");
    return !ParseUrlHead(url, &head) || head.host.find('%') != std::string::npos ||
           (authority != url.npos && url.find('@', authority) < url.find_first_of("/?#", authority + 3));
}

int TimeoutSeconds(LONG ms) {
    // Rounds up, so that 1500 ms gives 2 s and 1 ms gives 1 s rather than 0, which stands for no
    // limit. The wider type keeps the added 999 from overflowing near the largest LONG.
    return ms <= 0 ? 0 : static_cast<int>((static_cast<long long>(ms) + 999) / 1000);
}

// Codes without a counterpart end as an internal error, among them those libcurl reports when a
// callback stops it. Finish looks at the abort flag and at `refusal` first, so the caller still
// learns the real reason. Run handles running out of memory before it comes here.
LONG MapCurlError(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_WINHTTP_TIMEOUT;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ERROR_WINHTTP_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT:
            return ERROR_WINHTTP_CANNOT_CONNECT;
        case CURLE_URL_MALFORMAT:
            return ERROR_WINHTTP_INVALID_URL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
        case CURLE_TOO_MANY_REDIRECTS:
            return ERROR_WINHTTP_REDIRECT_FAILED;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            return ERROR_WINHTTP_SECURE_FAILURE;
        case CURLE_SSL_CONNECT_ERROR:
            return ERROR_WINHTTP_SECURE_CHANNEL_ERROR;
        case CURLE_LOGIN_DENIED:
            return ERROR_WINHTTP_LOGIN_FAILURE;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return ERROR_WINHTTP_CONNECTION_ERROR;
        default:
            return ERROR_WINHTTP_INTERNAL_ERROR;
    }
}

// Guards the defaults, which engines may read and the program may set on different threads.
// Copying the whole struct under the lock keeps a reader from mixing old and new limits.
std::mutex g_defaultTimeoutsMutex;
HttpTimeouts g_defaultTimeouts;

}  // namespace

HttpTimeouts DefaultHttpTimeouts() {
    std::lock_guard lock(g_defaultTimeoutsMutex);
    return g_defaultTimeouts;
}

// Reaches engines created from now on; those that exist took their copy when their Settings were
// built.
void SetDefaultHttpTimeouts(const HttpTimeouts& timeouts) {
    std::lock_guard lock(g_defaultTimeoutsMutex);
    g_defaultTimeouts = timeouts;
}

// What the engine remembers between requests. Send copies all of it, so a setter called while a
// request runs takes effect with the next one.
struct HttpEngine::Settings {
    std::string method;
    std::string url;
    bool async = false;
    bool opened = false;
    std::vector<std::string> headers;  // "Name: value"
    HttpTimeouts timeouts = DefaultHttpTimeouts();
    HttpProxyMode proxyMode = HttpProxyMode::kDefault;
    // The bypass list is stored with commas, as libcurl reads it; SetProxy converts the
    // semicolons.
    std::string proxy, bypass;
    std::string user, password, proxyUser, proxyPassword;
    std::string userAgent = kDefaultUserAgent;
    bool redirects = true;
    bool httpsToHttp = false;
    LONG maxRedirects = 10;
    bool keepBody = true;
    size_t maxBody = kMaxResponseBody;
};

// One request from Send to its closing event. The engine, the thread registry and the thread
// itself each hold a shared_ptr, so it outlives whichever lets go first. Run does the work, Finish
// settles the outcome, and RequestAbort may come from another thread at any moment between.
struct HttpEngine::Transfer final : private ResponseReader::Sink {
    // Leaves kRunning once, in Finish, and does not change after that.
    enum class State { kRunning, kFinished, kFailed, kAborted };

    Settings settings;  // a copy: the engine may be reopened while a detached exchange winds down
    std::string body;

    // Guards the state, the failure, the events pointer, the two wake-up handles and the response.
    // It is released before an event fires.
    mutable std::mutex mutex;
    std::condition_variable done;
    State state = State::kRunning;
    // Set to null by the engine's destructor, after which Fire has no one to call.
    HttpEngineEvents* events = nullptr;
    const CurlApi* curl = nullptr;  // loaded by the thread that runs the exchange, when it needs it
    // Non-null only while the handle is valid, so that RequestAbort, which reads it under `mutex`,
    // cannot wake one already freed.
    CURLM* multi = nullptr;
    int wakeFd = -1;  // wakes a direct exchange
    // Atomic because the transfer's thread reads it without the mutex. Nothing sets it back: an
    // aborted transfer is spent.
    std::atomic<bool> abort{false};
    HRESULT failure = S_OK;

    // Response, under `mutex`.
    bool started = false;  // final headers are in
    LONG status = 0;
    std::string statusText;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string responseBody;
    std::string finalUrl;

    // Worker-side parsing state (touched by the transfer's thread only).
    CURL* easy = nullptr;
    // The headers of the answer being read. A new status line empties them; only those of the
    // final answer are copied to `headers`.
    std::vector<std::pair<std::string, std::string>> pending;
    LONG pendingStatus = 0;
    std::string pendingStatusText;
    std::string currentUrl;  // of a direct exchange
    std::string followTo;    // the redirect a direct exchange follows
    size_t headerBytes = 0;
    LONG refusal = 0;  // the WinHTTP error of a callback's refusal

    // Takes the pointer under the lock but calls it without, because a handler may use the
    // engine's getters, which lock the same mutex. After an abort nothing more fires; an event
    // already past this check is covered by LetGo, which waits for the thread.
    template <class Fn>
    void Fire(Fn&& fn) {
        HttpEngineEvents* target;
        {
            std::lock_guard lock(mutex);
            target = abort ? nullptr : events;
        }
        if (target)
            fn(target);
    }

    // libcurl calls plain functions and passes the transfer as `self`. Returning anything but the
    // full byte count makes it end the transfer.
    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        return static_cast<Transfer*>(self)->Header(std::string_view(data, size * count));
    }
    static size_t OnWrite(char* data, size_t size, size_t count, void* self) {
        return static_cast<Transfer*>(self)->Write(data, size * count);
    }
    // A result other than 0 ends the transfer. This lets an abort through even while no header or
    // body arrives.
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Transfer*>(self)->abort ? 1 : 0;
    }

    // Keeps the reason before returning the 0 that stops the transport, which by itself would
    // report only that a callback failed.
    size_t Refuse(LONG code) {
        refusal = code;
        return 0;
    }

    // Takes one header line at a time from either transport. It returns the line's size to go on
    // and 0 to stop.
    size_t Header(std::string_view line) {
        if (abort)
            return 0;
        headerBytes += line.size();
        // The count starts afresh with each status line, so redirects do not add up. One answer
        // may bring 65536 bytes of headers; one byte more is refused.
        if (headerBytes > kMaxHeaderBytes)
            return Refuse(ERROR_WINHTTP_HEADER_SIZE_OVERFLOW);
        if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
            // A new response (an interim one, a redirect or the final one) starts.
            pending.clear();
            headerBytes = line.size();
            auto sp = line.find(' ');
            // "HTTP/1.1 404 Not Found" gives 404 and "Not Found". A line without a second space
            // leaves the text empty, and one without any space gives status 0.
            pendingStatus = sp == line.npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
            auto sp2 = sp == line.npos ? line.npos : line.find(' ', sp + 1);
            pendingStatusText = sp2 == line.npos ? std::string() : std::string(Trim(line.substr(sp2 + 1)));
            return line.size();
        }
        std::string_view content = Trim(line);
        if (!content.empty()) {
            // A line that starts with a blank continues the header before it: "X: a" followed by "
            // b" yields "a b". The untrimmed line is examined, as trimming removes that blank.
            // Other lines without a colon are skipped.
            if ((line[0] == ' ' || line[0] == '\t') && !pending.empty()) {
                pending.back().second += ' ';
                pending.back().second += content;
            } else if (auto colon = content.find(':'); colon != content.npos) {
                pending.emplace_back(std::string(Trim(content.substr(0, colon))),
                                     std::string(Trim(content.substr(colon + 1))));
            }
            return line.size();
        }
        return HeadersComplete() ? line.size() : 0;
    }

    // The first match wins. A missing header and an empty one both read as empty, so a redirect
    // without a usable Location counts as a final answer.
    std::string PendingHeader(std::string_view name) const {
        for (const auto& [key, value] : pending)
            if (EqualsNoCase(key, name))
                return value;
        return {};
    }

    std::string EffectiveUrl() const {
        // No easy handle means a direct exchange, which keeps its own address. libcurl's string
        // belongs to the handle and is copied on return.
        if (!easy)
            return currentUrl;
        char* url = nullptr;
        curl->easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
        return url ? url : "";
    }

    // libcurl's own reading of the status: the answer of a proxy's tunnel, whose lines it also
    // hands over, reads 0 there.
    LONG ResponseCode() const {
        if (!easy)
            return pendingStatus;
        long code = 0;
        curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return static_cast<LONG>(code);
    }

    // Sorts the finished header block into an interim answer, a redirect to follow or the final
    // answer, and publishes only the last. False stops the transport, with the reason in `refusal`
    // or in the abort flag.
    bool HeadersComplete() {
        const LONG code = ResponseCode();
        if (code < 200)
            return true;  // interim answer; the real one follows
        std::string location = PendingHeader("Location");
        // Other 3xx codes, such as 304, go to the caller as final answers. So do these five when
        // redirects are off.
        bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
        const std::string url = EffectiveUrl();
        if (redirect && settings.redirects && !location.empty()) {
            std::string escaped;
            // A relative Location is resolved against the address that sent it. One with control
            // characters cannot be escaped and becomes empty, which the next check refuses.
            const std::string target = EscapeUrl(location, &escaped) ? ResolveReference(url, escaped) : "";
            const std::string from = HttpSchemeOf(url);
            const std::string to = HttpSchemeOf(target);
            // Refuse returns 0, so the comparison yields false and the transfer stops with this
            // error.
            if (to.empty())
                return Refuse(ERROR_WINHTTP_REDIRECT_FAILED) != 0;
            if (from == "https" && to == "http" && !settings.httpsToHttp)
                return Refuse(ERROR_WINHTTP_REDIRECT_FAILED) != 0;
            if (!easy)
                followTo = target;  // libcurl follows it by itself
            return true;
        }
        std::string contentType = PendingHeader("Content-Type");
        {
            // All of it is set under one lock, so a getter that sees `started` also sees the
            // status and headers that belong to it. From here on Write treats incoming bytes as
            // the final body.
            std::lock_guard lock(mutex);
            started = true;
            status = code;
            statusText = pendingStatusText;
            headers = pending;
            finalUrl = url;
        }
        Fire([&](HttpEngineEvents* e) { e->OnResponseStart(code, Utf8ToUtf16(contentType)); });
        // The handler may have aborted the request, so the flag is read again after the event.
        return !abort;
    }

    // Returns the full size to go on and 0 to stop, like Header.
    size_t Write(const char* data, size_t size) {
        if (abort)
            return 0;
        bool final;
        {
            std::lock_guard lock(mutex);
            final = started;
            if (final && settings.keepBody) {
                // The piece that would cross the limit is dropped whole and the request fails.
                // With a limit of 100 and 90 bytes kept, 10 more fit but 20 are refused. With
                // keepBody off nothing is stored and no limit applies.
                if (responseBody.size() + size > settings.maxBody) {
                    debug::Trace(debug::Area::net, "the answer of %s was cut: it is larger than %zu bytes",
                                 Where(settings.url).c_str(), settings.maxBody);
                    return Refuse(ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW);
                }
                responseBody.append(data, size);
            }
        }
        if (!final)
            return size;  // the body of a redirect that is being followed
        // The event gets the transport's own buffer, not the kept copy, so it works with keepBody
        // off too.
        Fire([&](HttpEngineEvents* e) { e->OnResponseData(reinterpret_cast<const BYTE*>(data), size); });
        return abort ? 0 : size;
    }

    // Sets up a handle from the settings, or returns null. The header list goes back through
    // `list`, because libcurl does not copy it: the caller frees it after the handle.
    CURL* Configure(curl_slist** list) {
        CURL* e = curl->easy_init();
        if (!e)
            return nullptr;
        const Settings& s = settings;
        curl->easy_setopt(e, CURLOPT_URL, s.url.c_str());
        curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, s.redirects ? 1L : 0L);
        curl->easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(s.maxRedirects));
        curl->easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        // Requests run on several threads, where libcurl must not use signals for its time-outs.
        curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (const char* testCertificate = TestCertificateFor(s.url))
            curl->easy_setopt(e, CURLOPT_CAINFO, testCertificate);
        curl->easy_setopt(e, CURLOPT_USERAGENT, s.userAgent.c_str());

        // Name resolution and connecting share one limit in libcurl.
        LONG connect = s.timeouts.connectMs > 0 ? s.timeouts.connectMs : 0;
        // A resolve limit is added only to a connect limit that is set: 5000 and 60000 give 65000
        // ms. Without a connect limit 0 is passed, which selects libcurl's built-in one.
        if (connect > 0 && s.timeouts.resolveMs > 0)
            connect += s.timeouts.resolveMs;
        curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect));
        // A stalled peer: no byte either way for the longer of the send and receive limits.
        int stall = std::max(TimeoutSeconds(s.timeouts.sendMs), TimeoutSeconds(s.timeouts.receiveMs));
        // One unlimited side lifts the stall limit altogether: send 30000 with receive 0 sets
        // none, since libcurl cannot tell the two directions apart here.
        if (s.timeouts.sendMs <= 0 || s.timeouts.receiveMs <= 0)
            stall = 0;
        if (stall > 0) {
            // Less than one byte a second for `stall` seconds ends the transfer as timed out.
            curl->easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl->easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall));
        }

        if (s.proxyMode == HttpProxyMode::kDirect) {
            // The asterisk matches all hosts, which also overrides proxies named by the
            // environment. In the default mode neither option is set and libcurl reads the
            // environment itself.
            curl->easy_setopt(e, CURLOPT_NOPROXY, "*");
        } else if (s.proxyMode == HttpProxyMode::kProxy) {
            curl->easy_setopt(e, CURLOPT_PROXY, s.proxy.c_str());
            curl->easy_setopt(e, CURLOPT_NOPROXY, s.bypass.c_str());
        }
        if (!s.user.empty()) {
            curl->easy_setopt(e, CURLOPT_USERNAME, s.user.c_str());
            curl->easy_setopt(e, CURLOPT_PASSWORD, s.password.c_str());
            // libcurl picks the scheme from what the server offers, which can cost an extra round
            // trip.
            curl->easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
        }
        if (!s.proxyUser.empty()) {
            curl->easy_setopt(e, CURLOPT_PROXYUSERNAME, s.proxyUser.c_str());
            curl->easy_setopt(e, CURLOPT_PROXYPASSWORD, s.proxyPassword.c_str());
            curl->easy_setopt(e, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        }

        bool hasContentType = false;
        for (const auto& h : s.headers) {
            *list = curl->slist_append(*list, h.c_str());
            // 13 is the length of "content-type:" with its colon, so a longer name with the same
            // beginning does not match.
            if (h.size() >= 13 && EqualsNoCase(std::string_view(h).substr(0, 13), "content-type:"))
                hasContentType = true;
        }
        // libcurl would add these by itself; the request object sends neither.
        *list = curl->slist_append(*list, "Expect:");
        // A name with nothing after its colon tells libcurl to leave that header out. This entry
        // is added only when the caller set no Content-Type of its own.
        if (!hasContentType)
            *list = curl->slist_append(*list, "Content-Type:");
        curl->easy_setopt(e, CURLOPT_HTTPHEADER, *list);

        // GET and HEAD never carry a body; one given to Send is dropped.
        if (s.method == "GET") {
            curl->easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (s.method == "HEAD") {
            curl->easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            // CUSTOMREQUEST replaces just the method's name; the POST option below makes libcurl
            // send the body. A PUT is thus a POST under another name.
            if (s.method != "POST")
                curl->easy_setopt(e, CURLOPT_CUSTOMREQUEST, s.method.c_str());
            curl->easy_setopt(e, CURLOPT_POST, 1L);
            // libcurl keeps the pointer rather than a copy, so `body` must stay unchanged until
            // the handle is gone. The explicit size lets NUL bytes through.
            curl->easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
            curl->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }

        curl->easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
        curl->easy_setopt(e, CURLOPT_HEADERDATA, this);
        curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
        curl->easy_setopt(e, CURLOPT_WRITEDATA, this);
        curl->easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
        curl->easy_setopt(e, CURLOPT_XFERINFODATA, this);
        // Without this libcurl would not call the progress function, and an abort would lose that
        // way in.
        curl->easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        return e;
    }

    // ResponseReader::Sink, for a direct exchange.
    bool OnHeaderLine(std::string_view line) override { return Header(line) != 0; }
    // A redirect to follow stops the direct exchange here, before its body, so that RunDirect can
    // start the next one.
    bool OnHead(int) override { return followTo.empty() && !abort; }
    bool OnBody(const char* data, size_t size) override { return Write(data, size) == size; }

    // Runs the whole exchange on the calling thread and fires the closing event.
    HRESULT Run() {
        const Settings& s = settings;
        // A login for the server or for the proxy is enough to choose libcurl.
        if (!NeedsLibcurl(s.url, s.proxyMode, !s.user.empty() || !s.proxyUser.empty()))
            return Finish(RunDirect());
        curl = Curl(&abort);
        if (!curl)  // not available, or aborted while its load was held
            return Finish(ERROR_WINHTTP_INTERNAL_ERROR);
        curl_slist* list = nullptr;
        easy = Configure(&list);
        CURLM* m = easy ? curl->multi_init() : nullptr;
        // Stands as the result if either handle cannot be created.
        CURLcode result = CURLE_OUT_OF_MEMORY;
        if (m) {
            {
                // Publishes the handle so that RequestAbort can wake the poll below. An abort that
                // came earlier finds no handle to wake, but the loop checks the flag before it
                // waits.
                std::lock_guard lock(mutex);
                multi = m;
            }
            curl->multi_add_handle(m, easy);
            int running = 1;
            while (running && !abort) {
                if (curl->multi_perform(m, &running) != CURLM_OK)
                    break;
                // Returns early on socket activity or a wake-up; the second is the longest pause
                // between two looks at the flag.
                if (running && !abort)
                    curl->multi_poll(m, nullptr, 0, 1000, nullptr);
            }
            int left = 0;
            while (CURLMsg* msg = curl->multi_info_read(m, &left))
                if (msg->msg == CURLMSG_DONE)
                    result = msg->data.result;
            // Still running without an abort means multi_perform itself failed, so no message
            // brought a result.
            if (running && !abort)
                result = CURLE_RECV_ERROR;
            curl->multi_remove_handle(m, easy);
            {
                // The pointer is cleared under the mutex before the cleanup; otherwise
                // RequestAbort could wake a handle being freed.
                std::lock_guard lock(mutex);
                multi = nullptr;
            }
            curl->multi_cleanup(m);
        }
        if (easy)
            curl->easy_cleanup(easy);
        easy = nullptr;
        // Freed after the easy handle, which pointed to it until then.
        curl->slist_free_all(list);
        return Finish(result == CURLE_OK              ? 0
                      : result == CURLE_OUT_OF_MEMORY ? ERROR_NOT_ENOUGH_MEMORY
                                                      : MapCurlError(result));
    }

    // The exchange and the redirects it follows, each over a connection of its own: 0 or the
    // ERROR_WINHTTP_* of its failure.
    LONG RunDirect() {
        // The counter stays readable until it is read, so an abort signalled before the exchange
        // begins to wait is not lost. Non-blocking mode keeps the writer from ever hanging on it.
        const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0)
            return ERROR_WINHTTP_INTERNAL_ERROR;
        {
            std::lock_guard lock(mutex);
            wakeFd = fd;
        }
        // FollowRedirect edits this between rounds; the settings stay as they were sent.
        DirectRequest request;
        request.method = settings.method;
        request.url = settings.url;
        request.headers = settings.headers;
        request.userAgent = settings.userAgent;
        request.body = body;
        request.timeouts = settings.timeouts;
        LONG error = 0;
        // `followed` counts the redirects taken so far. With a limit of 10 there are at most 11
        // exchanges, and an eleventh redirect fails; with 0 the first one does.
        for (LONG followed = 0;; ++followed) {
            // Chosen anew for each address, so a redirect away from loopback returns to the
            // system's trust.
            request.trustedCertificate = TestCertificateFor(request.url);
            currentUrl = request.url;
            // A target left from the round before would make OnHead stop the final answer as if it
            // were a redirect.
            followTo.clear();
            bool stopped = false;
            error = ExchangeDirect(request, this, fd, abort, &stopped);
            // Only an exchange stopped with a redirect target goes round again.
            if (error || !stopped || followTo.empty())
                break;
            if (followed >= settings.maxRedirects) {
                error = ERROR_WINHTTP_REDIRECT_FAILED;
                break;
            }
            FollowRedirect(&request);
        }
        {
            // Cleared under the mutex before closing. RequestAbort writes under the same mutex and
            // so cannot hit a closed descriptor, or its number reused for something else.
            std::lock_guard lock(mutex);
            wakeFd = -1;
        }
        close(fd);
        return error;
    }

    // As libcurl and browsers do: 303 turns any method but HEAD into GET, and so do 301 and 302 for
    // POST; what identifies the user to one host is not sent on to another.
    void FollowRedirect(DirectRequest* request) {
        const std::string& method = request->method;
        // A POST answered by 302 becomes a GET without a body, and so does a PUT answered by 303.
        // A PUT answered by 302, or anything answered by 307 or 308, is repeated as it was.
        if ((pendingStatus == 303 && method != "HEAD") ||
            ((pendingStatus == 301 || pendingStatus == 302) && method == "POST")) {
            request->method = "GET";
            request->body = {};
        }
        UrlHead from, to;
        if (ParseUrlHead(request->url, &from) && ParseUrlHead(followTo, &to) &&
            !EqualsNoCase(from.host, to.host)) {
            // 14 and 7 are the lengths of the names with their colons; a shorter header gives a
            // shorter piece and does not match.
            std::erase_if(request->headers, [](const std::string& h) {
                return EqualsNoCase(h.substr(0, 14), "authorization:") ||
                       EqualsNoCase(h.substr(0, 7), "cookie:");
            });
        }
        request->url = followTo;
    }

    // Settles on one error, the most telling first: an abort, lack of memory, a callback's
    // refusal, then the transport's own. A body over the limit thus reports the overflow, not the
    // internal error libcurl's code would map to.
    HRESULT Finish(LONG transportError) {
        LONG error = 0;
        if (abort) {
            error = ERROR_WINHTTP_OPERATION_CANCELLED;
        } else if (transportError == ERROR_NOT_ENOUGH_MEMORY) {
            error = ERROR_NOT_ENOUGH_MEMORY;
        } else if (refusal) {
            error = refusal;  // a callback refused what came, which ended the transfer
        } else if (transportError) {
            error = transportError;
        } else if (!started) {
            // The transport was content but no final headers came, for instance only interim
            // answers.
            error = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
        }
        {
            // RequestAbort sets the flag under the same mutex, so state and flag agree here. An
            // abort that comes later leaves the state as it is but still silences the closing
            // event.
            std::lock_guard lock(mutex);
            if (abort) {
                state = State::kAborted;
            } else if (error) {
                state = State::kFailed;
                failure = error == ERROR_NOT_ENOUGH_MEMORY ? E_OUTOFMEMORY : WinHttpError(error);
            } else {
                state = State::kFinished;
            }
        }
        // The waiters wake before the closing event fires, so WaitForResponse may return while
        // that event is still to come. A handler in turn already sees the settled state.
        done.notify_all();
        if (abort)
            return WinHttpError(ERROR_WINHTTP_OPERATION_CANCELLED);
        if (error) {
            Fire([&](HttpEngineEvents* e) { e->OnError(WinHttpError(error), ErrorText(error)); });
            return error == ERROR_NOT_ENOUGH_MEMORY ? E_OUTOFMEMORY : WinHttpError(error);
        }
        Fire([](HttpEngineEvents* e) { e->OnResponseFinished(); });
        return S_OK;
    }

    // May be called from any thread, and more than once. The flag is set first, so whichever wait
    // is woken finds it; holding the mutex keeps the handle or descriptor valid during the call.
    void RequestAbort() {
        {
            std::lock_guard lock(mutex);
            abort = true;
            if (multi)
                curl->multi_wakeup(multi);
            if (wakeFd >= 0) {
                // An eventfd takes an eight-byte integer. The result is ignored because the flag
                // already carries the message.
                const uint64_t one = 1;
                (void)!write(wakeFd, &one, sizeof one);
            }
        }
        // Reaches a thread still held in the loading of libcurl, which has neither handle yet.
        WakeCurlWaiters();
    }
};

namespace {

// Every request thread of the process, whoever owns its engine, so that the program's end can stop
// and join those still running. An entry goes only once its exchange has returned: whoever finds it
// gone knows that no event of it fires any more.
class RequestThreads {
public:
    // Runs the exchange on a thread of its own: S_OK, E_OUTOFMEMORY when no thread can be started, the
    // cancellation once requests have ended.
    HRESULT Start(const std::shared_ptr<HttpEngine::Transfer>& transfer) {
        // Joined after the lock is released, so that other requests do not wait for it.
        std::vector<std::thread> reaped;
        HRESULT hr = S_OK;
        {
            std::lock_guard lock(mutex_);
            TakeFinishedLocked(/*releasedOnly=*/true, &reaped);
            if (ended_) {
                hr = WinHttpError(ERROR_WINHTTP_OPERATION_CANCELLED);
            } else {
                // The entry is in place before its thread starts. The thread looks it up under
                // mutex_, held here until `thread` has been assigned.
                Entry& entry = entries_.emplace_back();
                entry.transfer = transfer;
                try {
                    entry.thread = std::thread([this, transfer] {
                        pthread_setname_np(pthread_self(), "http request");
                        transfer->Run();
                        std::lock_guard lock(mutex_);
                        // Find cannot return null here: an entry with a running thread is removed
                        // only after this flag is set.
                        Find(transfer.get())->finished = true;
                        changed_.notify_all();
                    });
                } catch (const std::system_error&) {
                    entries_.pop_back();
                    hr = E_OUTOFMEMORY;
                }
            }
        }
        for (std::thread& thread : reaped)
            thread.join();
        return hr;
    }

    // When the engine lets its exchange go: on another thread, waits until the exchange's thread
    // has ended; on that thread itself (from one of its events), leaves it to be joined later, by
    // the next request or at the end.
    void LetGo(const HttpEngine::Transfer* transfer) {
        std::thread thread;
        {
            std::unique_lock lock(mutex_);
            Entry* entry = Find(transfer);
            // A thread cannot join itself, and waiting here for its own end would hang.
            if (entry && entry->thread.get_id() == std::this_thread::get_id()) {
                entry->released = true;
                return;
            }
            // The entry is looked up again at each wake-up because End may have removed it
            // meanwhile, which would leave the old pointer dangling.
            changed_.wait(lock, [&] {
                entry = Find(transfer);
                return !entry || entry->finished;
            });
            if (entry) {
                // The thread is moved out before its entry goes: destroying a std::thread that is
                // still joinable terminates the program.
                thread = std::move(entry->thread);
                entries_.remove_if([entry](const Entry& e) { return &e == entry; });
            }
        }
        // Not joinable when End has already taken the thread.
        if (thread.joinable())
            thread.join();
    }

    // Refuses new requests, cancels those under way and joins their threads; false when one did not
    // end within `bound`.
    bool End(std::chrono::milliseconds bound) {
        std::vector<std::thread> ended;
        bool all;
        {
            std::unique_lock lock(mutex_);
            // Set under the same lock as the cancelling, so no request can slip in between.
            ended_ = true;
            for (Entry& entry : entries_)
                if (!entry.finished)
                    entry.transfer->RequestAbort();
            // The wait releases mutex_, which the threads need to mark themselves finished. With
            // no entries it returns true at once.
            all = changed_.wait_for(lock, bound, [this] {
                return std::all_of(entries_.begin(), entries_.end(),
                                   [](const Entry& e) { return e.finished; });
            });
            // Threads that overran the bound stay in the list unjoined, so that this call does not
            // hang on them.
            TakeFinishedLocked(/*releasedOnly=*/false, &ended);
        }
        for (std::thread& thread : ended)
            thread.join();
        return all;
    }

private:
    // Kept in a std::list, so that a pointer to one entry survives the adding and removing of
    // others.
    struct Entry {
        std::shared_ptr<HttpEngine::Transfer> transfer;
        std::thread thread;
        bool finished = false;  // the exchange has returned
        bool released = false;  // its engine has gone
    };

    // The caller holds mutex_; the pointer is good only until the entry is removed.
    Entry* Find(const HttpEngine::Transfer* transfer) {
        for (Entry& entry : entries_)
            if (entry.transfer.get() == transfer)
                return &entry;
        return nullptr;
    }

    // Moves threads out for the caller to join once mutex_, which it holds, is free. With
    // releasedOnly, finished entries whose engine still lives are left for LetGo.
    void TakeFinishedLocked(bool releasedOnly, std::vector<std::thread>* out) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->finished && (it->released || !releasedOnly)) {
                out->push_back(std::move(it->thread));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<Entry> entries_;
    bool ended_ = false;
};

RequestThreads& TheRequestThreads() {
    static auto* threads = new RequestThreads;  // lives as long as the process: threads end on it
    return *threads;
}

}  // namespace

// Final for the process: asynchronous sends from now on are refused as cancelled. Blocking sends
// run on their caller's thread and are not among those ended here.
bool EndRequests(std::chrono::milliseconds bound) {
    const bool ended = TheRequestThreads().End(bound);
    if (!ended)
        debug::Say(debug::Area::net, "a request did not end within %lld ms of being cancelled",
                   static_cast<long long>(bound.count()));
    return ended;
}

// The receiver is not owned and may be null, in which case no events fire.
HttpEngine::HttpEngine(HttpEngineEvents* events) : events_(events), settings_(std::make_unique<Settings>()) {}

// The receiver is detached before the cancellation, so no new event can reach it. ReleaseWorker
// then waits out one already under way, unless this runs inside that very event.
HttpEngine::~HttpEngine() {
    if (transfer_) {
        {
            std::lock_guard lock(transfer_->mutex);
            transfer_->events = nullptr;
        }
        transfer_->RequestAbort();
    }
    ReleaseWorker();
}

// Does nothing for a blocking request or on a second call. The transfer itself stays, so its state
// can still be read.
void HttpEngine::ReleaseWorker() {
    if (!threaded_)
        return;
    threaded_ = false;
    TheRequestThreads().LetGo(transfer_.get());
}

HRESULT HttpEngine::Open(std::u16string_view method, std::u16string_view url, bool async) {
    // Ends the previous request first; dropping the transfer is what allows headers to be set and
    // Send to be called again.
    Abort();
    transfer_.reset();
    settings_->opened = false;  // a failed Open leaves nothing to send
    std::string m = Utf16ToUtf8(method);
    std::string u;
    if (!IsToken(m))
        return E_INVALIDARG;
    if (!EscapeUrl(Utf16ToUtf8(url), &u))
        return WinHttpError(ERROR_WINHTTP_INVALID_URL);
    UrlHead head;
    if (!ParseUrlHead(u, &head))
        return WinHttpError(ERROR_WINHTTP_INVALID_URL);
    if (head.scheme != "http" && head.scheme != "https")
        return WinHttpError(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    if (head.host.empty())
        return WinHttpError(ERROR_WINHTTP_INVALID_URL);
    // Later comparisons with GET, HEAD and POST are exact, so "get" has to become "GET" here.
    for (char& c : m)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));

    // Options, time-outs, proxy and credentials outlive a reopen; the request itself does not.
    Settings& s = *settings_;
    s.method = std::move(m);
    s.url = std::move(u);
    s.async = async;
    s.headers.clear();
    s.opened = true;
    return S_OK;
}

HRESULT HttpEngine::SetRequestHeader(std::u16string_view name, std::u16string_view value) {
    if (!settings_->opened)
        return WinHttpError(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN);
    if (transfer_)
        return WinHttpError(ERROR_WINHTTP_CANNOT_CALL_AFTER_SEND);
    std::string n = Utf16ToUtf8(name), v = Utf16ToUtf8(value);
    // A line break in the value would start a header of its own.
    if (!IsToken(n) || HasLineBreakOrNul(v))
        return E_INVALIDARG;
    auto& headers = settings_->headers;
    // Setting a header again replaces it.
    std::erase_if(headers, [&](const std::string& h) {
        // The character after the name must be the colon: setting Accept leaves Accept-Language
        // alone, which has a hyphen there.
        return h.size() > n.size() && h[n.size()] == ':' &&
               EqualsNoCase(std::string_view(h).substr(0, n.size()), n);
    });
    headers.push_back(n + ": " + std::string(Trim(v)));
    return S_OK;
}

HRESULT HttpEngine::SetTimeouts(const HttpTimeouts& t) {
    // 0 and -1 both pass and mean no limit. All four are checked before anything is stored, so a
    // refused call changes nothing.
    for (LONG v : {t.resolveMs, t.connectMs, t.sendMs, t.receiveMs})
        if (v < -1)
            return E_INVALIDARG;
    settings_->timeouts = t;
    return S_OK;
}

HRESULT HttpEngine::SetProxy(HttpProxyMode mode, std::u16string_view server, std::u16string_view bypass) {
    std::string p = Utf16ToUtf8(server), b = Utf16ToUtf8(bypass);
    if (mode == HttpProxyMode::kProxy && (p.empty() || HasLineBreakOrNul(p)))
        return E_INVALIDARG;
    // The request object separates hosts with semicolons and libcurl with commas: "a;b" becomes
    // "a,b".
    std::replace(b.begin(), b.end(), ';', ',');
    settings_->proxyMode = mode;
    // The other modes forget an earlier proxy rather than keep it for later.
    settings_->proxy = mode == HttpProxyMode::kProxy ? p : std::string();
    settings_->bypass = mode == HttpProxyMode::kProxy ? b : std::string();
    return S_OK;
}

// A user name moves the next request to libcurl. An empty one turns the login off, whatever the
// password.
HRESULT HttpEngine::SetCredentials(std::u16string_view user, std::u16string_view password, bool forProxy) {
    if (!settings_->opened)
        return WinHttpError(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN);
    (forProxy ? settings_->proxyUser : settings_->user) = Utf16ToUtf8(user);
    (forProxy ? settings_->proxyPassword : settings_->password) = Utf16ToUtf8(password);
    return S_OK;
}

HRESULT HttpEngine::Send(std::string body) {
    if (!settings_->opened)
        return WinHttpError(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN);
    // Each Open allows one Send, even after that request has failed.
    if (transfer_)
        return WinHttpError(ERROR_WINHTTP_CANNOT_CALL_AFTER_SEND);
    auto t = std::make_shared<Transfer>();
    t->settings = *settings_;
    t->body = std::move(body);
    t->events = events_;
    t->finalUrl = settings_->url;
    // Stored before Run, because events of a blocking request may already call the getters or
    // Abort.
    transfer_ = t;
    if (!settings_->async)
        return t->Run();
    const HRESULT started = TheRequestThreads().Start(t);
    // Without a thread nothing was sent, so Send may be tried again without another Open.
    if (FAILED(started))
        transfer_.reset();
    threaded_ = SUCCEEDED(started);
    return started;
}

// Negative seconds wait without limit and 0 just looks. Running out of time is not an error: the
// result is S_OK with *finished false. An aborted request gives S_OK with *finished true.
HRESULT HttpEngine::WaitForResponse(LONG seconds, bool* finished) {
    if (!transfer_)
        return WinHttpError(settings_->opened ? ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND
                                              : ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN);
    Transfer& t = *transfer_;
    std::unique_lock lock(t.mutex);
    auto over = [&t] { return t.state != Transfer::State::kRunning; };
    bool done;
    if (seconds < 0)
        t.done.wait(lock, over), done = true;
    else
        done = t.done.wait_for(lock, std::chrono::seconds(seconds), over);
    if (finished)
        *finished = done;
    return done && t.state == Transfer::State::kFailed ? t.failure : S_OK;
}

// Returns once the request's thread has ended, or at once when called from one of its events. The
// transfer is kept, so another Send needs a new Open.
HRESULT HttpEngine::Abort() {
    if (transfer_)
        transfer_->RequestAbort();
    ReleaseWorker();
    return S_OK;
}

// With a transfer present the caller must hold its mutex, as the getters do through the macro
// below.
HRESULT HttpEngine::ResponseReady(bool needBody) const {
    if (!transfer_)
        return WinHttpError(settings_->opened ? ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND
                                              : ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN);
    const Transfer& t = *transfer_;
    switch (t.state) {
        case Transfer::State::kFailed:
            return t.failure;
        case Transfer::State::kAborted:
            return WinHttpError(ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND);
        case Transfer::State::kFinished:
            return S_OK;
        case Transfer::State::kRunning:
            break;
    }
    // Status and headers are readable as soon as the final headers are in; the body has to wait
    // for the end.
    return t.started && !needBody ? S_OK : E_PENDING;
}

// Opens a getter. Without a transfer there is no mutex to lock, so that case returns first. The
// lock is declared in the getter's own scope and therefore lasts until its result has been copied
// out.
#define VIREOLA_LOCKED_RESPONSE(needBody)                 \
    if (!transfer_)                                       \
        return ResponseReady(needBody);                   \
    std::lock_guard lock(transfer_->mutex);               \
    if (HRESULT hr = ResponseReady(needBody); FAILED(hr)) \
        return hr;                                        \
    const Transfer& t = *transfer_

HRESULT HttpEngine::GetStatus(LONG* status) const {
    if (!status)
        return E_POINTER;
    VIREOLA_LOCKED_RESPONSE(false);
    *status = t.status;
    return S_OK;
}

HRESULT HttpEngine::GetStatusText(std::u16string* text) const {
    if (!text)
        return E_POINTER;
    VIREOLA_LOCKED_RESPONSE(false);
    *text = Utf8ToUtf16(t.statusText);
    return S_OK;
}

HRESULT HttpEngine::GetResponseHeader(std::u16string_view name, std::u16string* value) const {
    if (!value)
        return E_POINTER;
    VIREOLA_LOCKED_RESPONSE(false);
    std::string n = Utf16ToUtf8(name), joined;
    // Tells an empty header from a missing one. Repeated headers are joined in order of arrival:
    // values a and b give "a, b".
    bool found = false;
    for (const auto& [key, v] : t.headers) {
        if (!EqualsNoCase(key, n))
            continue;
        if (found)
            joined += ", ";
        joined += v;
        found = true;
    }
    if (!found)
        return WinHttpError(ERROR_WINHTTP_HEADER_NOT_FOUND);
    *value = Utf8ToUtf16(joined);
    return S_OK;
}

// Rebuilt from the parsed pairs, so continued lines appear joined and the status line is not
// included.
HRESULT HttpEngine::GetAllResponseHeaders(std::u16string* text) const {
    if (!text)
        return E_POINTER;
    VIREOLA_LOCKED_RESPONSE(false);
    std::string all;
    for (const auto& [key, v] : t.headers)
        all += key + ": " + v + "\r\n";
    *text = Utf8ToUtf16(all);
    return S_OK;
}

// Succeeds only after the whole body has arrived. With keepBody off it gives an empty string.
HRESULT HttpEngine::GetResponseBody(std::string* body) const {
    if (!body)
        return E_POINTER;
    VIREOLA_LOCKED_RESPONSE(true);
    *body = t.responseBody;
    return S_OK;
}

HRESULT HttpEngine::GetResponseText(std::u16string* text) const {
    if (!text)
        return E_POINTER;
    VIREOLA_LOCKED_RESPONSE(true);
    std::string contentType;
    // If Content-Type came more than once, the last one decides how the text is decoded.
    for (const auto& [key, v] : t.headers)
        if (EqualsNoCase(key, "Content-Type"))
            contentType = v;
    *text = DecodeResponseText(t.responseBody, contentType);
    return S_OK;
}

#undef VIREOLA_LOCKED_RESPONSE

void HttpEngine::SetUserAgent(std::u16string_view agent) {
    std::string a = Utf16ToUtf8(agent);
    // An agent with a line break or NUL is ignored without notice and the old one stays.
    if (!HasLineBreakOrNul(a))
        settings_->userAgent = a;
}
std::u16string HttpEngine::UserAgent() const {
    return Utf8ToUtf16(settings_->userAgent);
}
void HttpEngine::SetEnableRedirects(bool enable) {
    settings_->redirects = enable;
}
bool HttpEngine::EnableRedirects() const {
    return settings_->redirects;
}
void HttpEngine::SetEnableHttpsToHttpRedirects(bool enable) {
    settings_->httpsToHttp = enable;
}
bool HttpEngine::EnableHttpsToHttpRedirects() const {
    return settings_->httpsToHttp;
}
void HttpEngine::SetMaxRedirects(LONG count) {
    // -5 becomes 0 and 500 becomes 100. With 0 and redirects enabled, the first redirect fails the
    // request.
    settings_->maxRedirects = std::clamp<LONG>(count, 0, 100);
}
LONG HttpEngine::MaxRedirects() const {
    return settings_->maxRedirects;
}
void HttpEngine::SetKeepBody(bool keep) {
    settings_->keepBody = keep;
}
bool HttpEngine::KeepBody() const {
    return settings_->keepBody;
}
void HttpEngine::SetMaxBody(size_t bytes) {
    // At least one byte, and no more than the built-in ceiling.
    settings_->maxBody = std::clamp<size_t>(bytes, 1, kMaxResponseBody);
}
size_t HttpEngine::MaxBody() const {
    return settings_->maxBody;
}

// Before Send this is the opened address in its escaped form. After it, it is the transfer's: the
// requested address until the final headers name the one that answered.
std::u16string HttpEngine::Url() const {
    if (!transfer_)
        return Utf8ToUtf16(settings_->url);
    std::lock_guard lock(transfer_->mutex);
    return Utf8ToUtf16(transfer_->finalUrl);
}

}  // namespace vireola::winhttp
