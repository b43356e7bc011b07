/*
 * Carries one HTTP/1.1 exchange over a socket of its own. The URL is split into a target, the name
 * is resolved on a helper thread, the addresses are tried in turn, TLS is laid over the socket for
 * https, and the request text is sent; what arrives is then fed to a ResponseReader until that
 * reports an end. The sockets do not block, so waiting happens in one poll that also watches the
 * wake descriptor, which is how a cancellation interrupts it. Redirect targets are resolved here
 * as well, by plain text work without any connection.
 */
#include "platform/winhttp/direct_exchange.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/winhttp/tls_library.h"
#include "platform/winhttp/url_head.h"
#include "platform/winhttp/winhttp.h"

namespace vireola::winhttp {
namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;  // none: no limit

// The reader gets this limit of 65536 bytes; its kHeaderTooLong result becomes
// ERROR_WINHTTP_HEADER_SIZE_OVERFLOW.
constexpr size_t kMaxHeaderBytes = size_t(64) << 10;

// Zero and negative limits both give no deadline. The deadline is a fixed point in time, so
// several waits that share one also share the time.
Deadline After(LONG ms) {
    return ms > 0 ? Deadline(Clock::now() + std::chrono::milliseconds(ms)) : std::nullopt;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// Where an absolute http or https URL leads.
struct Target {
    bool tls = false;
    std::string host;        // without the brackets of an IPv6 address
    std::string hostHeader;  // as written, with a port other than the scheme's own
    std::string port;
    std::string path;  // path and query, "/" at least
};

bool SplitUrl(std::string_view url, Target* t) {
    UrlHead head;
    if (!ParseUrlHead(url, &head) || (head.scheme != "http" && head.scheme != "https") || head.host.empty())
        return false;
    t->tls = head.scheme == "https";
    const size_t authorityStart = url.find("://") + 3;
    // Without a path, query or fragment the search gives npos, which min turns into the end of the
    // URL.
    const size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    if (authority.find_first_of("@%") != authority.npos)
        return false;  // credentials and escaped names go to libcurl
    const size_t close = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    std::string_view port;
    // A colon starts a port only after the closing bracket. In "[::1]" the bracket is at 4 and the
    // last colon at 2, so there is no port and the address stays whole.
    if (colon != authority.npos && (close == authority.npos || colon > close)) {
        port = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
    }
    const std::string_view defaultPort = t->tls ? "443" : "80";
    t->port = port.empty() ? std::string(defaultPort) : std::string(port);
    t->hostHeader = std::string(authority);
    if (!port.empty() && port != defaultPort)
        t->hostHeader += ":" + std::string(port);
    t->host = std::string(authority);
    if (t->host.size() >= 2 && t->host.front() == '[')
        t->host = t->host.substr(1, t->host.size() - 2);
    std::string_view rest = url.substr(authorityEnd);
    rest = rest.substr(0, rest.find('#'));
    t->path = rest.empty() || rest[0] != '/' ? "/" + std::string(rest) : std::string(rest);
    return true;
}

// Two choices hang on this: Resolve parses an address at once instead of starting a lookup thread,
// and Handshake sends no server name for it.
bool IsAddress(const std::string& host) {
    unsigned char bytes[16];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

std::string HeaderName(std::string_view header) {
    return std::string(header.substr(0, header.find(':')));
}

// The colon must follow the name directly, so "Hostile: x" is not taken for "Host". A header with
// an empty value counts as present.
bool HasHeader(const std::vector<std::string>& headers, std::string_view name) {
    for (const std::string& h : headers)
        if (h.size() > name.size() && h[name.size()] == ':' && StartsWithNoCase(h, name))
            return true;
    return false;
}

// Defaults come first and give way to a header of the same name from the caller. With "Accept:" in
// the list the default is left out here and the empty header is dropped in the loop below, so no
// Accept is sent at all.
std::string RequestText(const DirectRequest& r, const Target& t) {
    const bool withBody = r.method != "GET" && r.method != "HEAD";
    std::string text = r.method + " " + t.path + " HTTP/1.1\r\n";
    const auto add = [&](std::string_view name, std::string_view value) {
        if (!HasHeader(r.headers, name))
            text.append(name).append(": ").append(value).append("\r\n");
    };
    add("Host", t.hostHeader);
    if (!r.userAgent.empty())
        add("User-Agent", r.userAgent);
    add("Accept", "*/*");
    for (const std::string& h : r.headers) {
        const std::string name = HeaderName(h);
        // The framing is this layer's: a length or coding of the caller's would not match the body.
        if (strcasecmp(name.c_str(), "Content-Length") == 0 ||
            strcasecmp(name.c_str(), "Transfer-Encoding") == 0 || strcasecmp(name.c_str(), "Connection") == 0)
            continue;
        const size_t colon = h.find(':');
        if (colon == h.npos || h.find_first_not_of(" \t", colon + 1) == h.npos)
            continue;  // "Name:" sends nothing under that name
        text.append(h).append("\r\n");
    }
    // Sent for an empty body too, as "Content-Length: 0", so that the server does not wait for
    // one. The body of a GET or HEAD is left out altogether.
    if (withBody)
        text.append("Content-Length: ").append(std::to_string(r.body.size())).append("\r\n");
    // Each Connection serves a single exchange, so the server is told not to keep the socket open
    // for another.
    text.append("Connection: close\r\n\r\n");
    if (withBody)
        text.append(r.body);
    return text;
}

// A name lookup runs on a thread of its own, which outlives the exchange when that is cancelled or
// runs out of time: the system's resolver cannot be interrupted.
struct Lookup {
    std::string host, port;
    int doneFd = -1;  // an eventfd, written once the lookup is done
    std::mutex mutex;
    int status = EAI_SYSTEM;
    // Owned by this object. Whoever reads the addresses must hold the Lookup meanwhile, as Open
    // does through its shared pointer while Connect runs.
    addrinfo* result = nullptr;

    ~Lookup() {
        if (result)
            freeaddrinfo(result);
        if (doneFd >= 0)
            close(doneFd);
    }
};

// Writes on a socket whose peer has gone must fail with EPIPE on this thread, not end the program:
// SIGPIPE is blocked while TLS writes, and one it raised is taken before it is unblocked.
class QuietPipe {
public:
    // Signals already pending are noted before the block is set, because a SIGPIPE raised earlier
    // by something else must still be delivered. The mask belongs to the thread, so the object has
    // to end on the thread that made it.
    QuietPipe() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~QuietPipe() {
        if (!wasPending_) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now{0, 0};
            // The zero time-out makes this a test, not a wait: with no SIGPIPE pending the call
            // fails at once and the loop ends. It must come before the old mask is restored, or
            // the signal would be delivered then.
            while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t old_;
    bool wasPending_ = false;
};

// Open comes first, then Send, then Receive until the answer is complete. A null ssl_ selects the
// plain socket calls, so `tls` may be null for http. The cancel flag is held by reference and must
// outlive the object.
class Connection {
public:
    Connection(const TlsApi* tls, int wakeFd, const std::atomic<bool>& cancel)
        : tls_(tls), wakeFd_(wakeFd), cancel_(cancel) {}
    ~Connection() {
        // The TLS object goes before the socket it uses. SSL_set_fd does not pass on ownership of
        // the descriptor, so that is closed separately below. Errors left by the freeing are
        // cleared so that later TLS calls on this thread do not meet them.
        if (ssl_) {
            tls_->SSL_free(ssl_);
            tls_->ERR_clear_error();
        }
        if (ownContext_)
            tls_->SSL_CTX_free(ownContext_);
        if (fd_ >= 0)
            close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    LONG Open(const Target& t, const HttpTimeouts& timeouts, const char* trusted) {
        // The name lookup, the connection and the TLS handshake share the connect limit.
        LONG limit = timeouts.connectMs > 0 ? timeouts.connectMs : 0;
        // With connectMs 60000 and resolveMs 5000 the three steps share 65000 ms. A connectMs of 0
        // means no limit at all, whatever resolveMs says.
        if (limit > 0 && timeouts.resolveMs > 0)
            limit += timeouts.resolveMs;
        const Deadline deadline = After(limit);
        // The larger of the two serves both directions, as TLS may have to read in order to write.
        // With 30000 and 60000 it is 60000; if either is 0 there is no limit. Every wait starts
        // the time anew, so it bounds a stall and not the whole transfer.
        stallMs_ =
            timeouts.sendMs > 0 && timeouts.receiveMs > 0 ? std::max(timeouts.sendMs, timeouts.receiveMs) : 0;
        std::shared_ptr<Lookup> lookup;
        addrinfo* addresses = nullptr;
        if (LONG error = Resolve(t, deadline, &lookup, &addresses))
            return error;
        if (LONG error = Connect(addresses, deadline))
            return error;
        return t.tls ? Handshake(t.host, trusted, deadline) : 0;
    }

    LONG Send(std::string_view data) {
        while (!data.empty()) {
            ssize_t n;
            if (ssl_) {
                QuietPipe quiet;
                // SSL_get_error also looks at the thread's error queue, so an entry left from an
                // earlier call would make a mere "try again" look like a failure.
                tls_->ERR_clear_error();
                const int written = tls_->SSL_write(ssl_, data.data(),
                                                    static_cast<int>(std::min<size_t>(data.size(), 1 << 30)));
                if (written <= 0) {
                    if (LONG error = WaitForTls(written, ERROR_WINHTTP_CONNECTION_ERROR, After(stallMs_)))
                        return error;
                    // `data` has not moved, so the next call repeats the same pointer and length,
                    // which OpenSSL requires after a write it could not finish.
                    continue;
                }
                n = written;
            } else {
                // MSG_NOSIGNAL does for the plain socket what QuietPipe does for TLS: a peer that
                // has gone gives EPIPE instead of a signal.
                n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
                if (n < 0) {
                    if (LONG error = RetryAfter(POLLOUT))
                        return error;
                    continue;
                }
            }
            data.remove_prefix(static_cast<size_t>(n));
        }
        return 0;
    }

    // What arrived, waiting for it; `*got` 0 when the peer has ended the connection.
    LONG Receive(char* buffer, size_t size, size_t* got) {
        for (;;) {
            // Wait checks the flag too, but while data keeps arriving Wait is never reached, and a
            // long answer could not be cancelled without this test.
            if (cancel_)
                return ERROR_WINHTTP_OPERATION_CANCELLED;
            if (ssl_) {
                tls_->ERR_clear_error();
                const int n = tls_->SSL_read(ssl_, buffer, static_cast<int>(std::min<size_t>(size, 1 << 30)));
                if (n > 0) {
                    *got = static_cast<size_t>(n);
                    return 0;
                }
                // This is the peer's close_notify, the orderly end of a TLS stream. A connection
                // that just breaks off takes the path below and ends as
                // ERROR_WINHTTP_CONNECTION_ERROR.
                if (tls_->SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN) {
                    *got = 0;
                    return 0;
                }
                if (LONG error = WaitForTls(n, ERROR_WINHTTP_CONNECTION_ERROR, After(stallMs_)))
                    return error;
                continue;
            }
            const ssize_t n = recv(fd_, buffer, size, 0);
            if (n >= 0) {
                *got = static_cast<size_t>(n);
                return 0;
            }
            if (LONG error = RetryAfter(POLLIN))
                return error;
        }
    }

private:
    // Until `fd` (the socket unless given) is ready for `events`: 0, or the time-out or cancellation.
    LONG Wait(short events, const Deadline& deadline, int fd = -1) {
        for (;;) {
            if (cancel_)
                return ERROR_WINHTTP_OPERATION_CANCELLED;
            int ms = -1;
            if (deadline) {
                // Rounded up, so that 0.4 ms left waits 1 ms; rounding down would give 0 and
                // report the time-out early.
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
                if (left <= 0)
                    return ERROR_WINHTTP_TIMEOUT;
                // Capped to fit poll's int. If the cap is reached before the deadline, poll
                // returns 0 and the loop works out the rest again.
                ms = static_cast<int>(std::min<long long>(left, 1 << 30));
            }
            pollfd fds[2] = {{fd >= 0 ? fd : fd_, events, 0}, {wakeFd_, POLLIN, 0}};
            const int ready = poll(fds, 2, ms);
            if (ready < 0 && errno != EINTR)
                return ERROR_WINHTTP_CONNECTION_ERROR;
            // poll also reports errors and hang-ups that were not asked for. They count as ready,
            // and the caller's next socket call finds out what happened. If only wakeFd_ woke the
            // poll, the loop goes round and tests cancel_.
            if (ready > 0 && fds[0].revents)
                return cancel_ ? ERROR_WINHTTP_OPERATION_CANCELLED : 0;
        }
    }

    // After a socket call failed: 0 to try it again (it was interrupted, or the socket is ready for
    // `events` now), or the failure.
    LONG RetryAfter(short events) {
        if (errno == EINTR)
            return 0;
        if (errno != EAGAIN)
            return ERROR_WINHTTP_CONNECTION_ERROR;
        return Wait(events, After(stallMs_));
    }

    // After a TLS call returned `result`: waits for what it wants, or says how it failed.
    LONG WaitForTls(int result, LONG otherwise, const Deadline& deadline) {
        // The direction to wait for comes from TLS and not from the caller, since a write may need
        // to read first and a read may need to write. `otherwise` is the caller's error for
        // anything that waiting cannot cure.
        switch (tls_->SSL_get_error(ssl_, result)) {
            case SSL_ERROR_WANT_READ:
                return Wait(POLLIN, deadline);
            case SSL_ERROR_WANT_WRITE:
                return Wait(POLLOUT, deadline);
            default:
                return otherwise;
        }
    }

    LONG Resolve(const Target& t, const Deadline& deadline, std::shared_ptr<Lookup>* lookup, addrinfo** out) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        // The numeric flags keep getaddrinfo from asking a name server, so it returns promptly and
        // can run on this thread.
        if (IsAddress(t.host)) {
            auto numeric = std::make_shared<Lookup>();
            if (getaddrinfo(t.host.c_str(), t.port.c_str(), &hints, &numeric->result) != 0)
                return ERROR_WINHTTP_INVALID_URL;
            *out = numeric->result;
            *lookup = std::move(numeric);
            return 0;
        }
        auto pending = std::make_shared<Lookup>();
        pending->host = t.host;
        pending->port = t.port;
        pending->doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (pending->doneFd < 0)
            return ERROR_WINHTTP_INTERNAL_ERROR;
        try {
            // The thread holds its own reference to the Lookup. If the wait below gives up, the
            // descriptor and the result stay valid until the lookup returns, and the last owner
            // frees them.
            std::thread([pending] {
                pthread_setname_np(pthread_self(), "http lookup");
                addrinfo hints{};
                hints.ai_family = AF_UNSPEC;
                hints.ai_socktype = SOCK_STREAM;
                hints.ai_flags = AI_NUMERICSERV;
                addrinfo* result = nullptr;
                const int status = getaddrinfo(pending->host.c_str(), pending->port.c_str(), &hints, &result);
                // Status and result are stored under the mutex before the eventfd is written, so a
                // waiter that it wakes finds both.
                std::lock_guard lock(pending->mutex);
                pending->status = status;
                pending->result = result;
                const uint64_t one = 1;
                (void)!write(pending->doneFd, &one, sizeof one);
            }).detach();
        } catch (const std::system_error&) {
            return ERROR_WINHTTP_INTERNAL_ERROR;
        }
        if (LONG error = Wait(POLLIN, deadline, pending->doneFd))
            return error;
        // The guard still refers to this mutex when `pending` is moved away below; `*lookup` then
        // keeps the object, and so the mutex, alive until the guard ends.
        std::lock_guard lock(pending->mutex);
        if (pending->status != 0 || !pending->result)
            return ERROR_WINHTTP_NAME_NOT_RESOLVED;
        *out = pending->result;
        *lookup = std::move(pending);
        return 0;
    }

    // Tries the addresses in turn; each but the last gets its share of the time left.
    LONG Connect(const addrinfo* addresses, const Deadline& deadline) {
        size_t count = 0;
        for (const addrinfo* a = addresses; a; a = a->ai_next)
            ++count;
        LONG last = ERROR_WINHTTP_CANNOT_CONNECT;
        for (const addrinfo* a = addresses; a; a = a->ai_next, --count) {
            Deadline attempt = deadline;
            // With 30 s and three addresses the first gets 10 s. If it uses them up, the second
            // gets 20 / 2 = 10 s; if it is refused at once, the second gets nearly 15 s. The last
            // has all that remains.
            if (deadline && count > 1)
                attempt = Clock::now() + (*deadline - Clock::now()) / count;
            fd_ = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd_ < 0)
                continue;
            if (connect(fd_, a->ai_addr, a->ai_addrlen) == 0)
                return Connected();
            if (errno == EINPROGRESS) {
                last = Wait(POLLOUT, attempt);
                int error = 0;
                socklen_t size = sizeof error;
                // A socket becomes writable when its connection fails as well; only SO_ERROR of 0
                // tells that it was made.
                if (last == 0 && getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                    return Connected();
                if (last == ERROR_WINHTTP_OPERATION_CANCELLED)
                    return last;
                // An attempt that used up only its own share moves on to the next address; the
                // loop ends early once the deadline for the whole has passed. The socket is then
                // still open and is closed after the loop.
                if (last == ERROR_WINHTTP_TIMEOUT && (!deadline || Clock::now() >= *deadline))
                    break;
                last = last == 0 ? ERROR_WINHTTP_CANNOT_CONNECT : last;
            }
            close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
        // Failures other than a time-out are reported as one error, since the caller cannot tell
        // which address they belong to.
        return last == ERROR_WINHTTP_TIMEOUT ? ERROR_WINHTTP_TIMEOUT : ERROR_WINHTTP_CANNOT_CONNECT;
    }

    LONG Connected() {
        const int on = 1;
        // Small writes go out without waiting for earlier ones to be acknowledged. The result is
        // not checked because the exchange works without the option, only slower.
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return 0;
    }

    LONG Handshake(const std::string& host, const char* trusted, const Deadline& deadline) {
        SSL_CTX* context = tls_->systemContext;
        // A certificate of the caller's own gets a context for this connection alone, which
        // replaces the shared one instead of adding to it, so the change cannot reach other
        // connections.
        if (trusted) {
            ownContext_ = NewContextTrusting(*tls_, trusted);
            if (!ownContext_)
                return ERROR_WINHTTP_SECURE_FAILURE;
            context = ownContext_;
        }
        ssl_ = tls_->SSL_new(context);
        if (!ssl_ || tls_->SSL_set_fd(ssl_, fd_) != 1 || tls_->SSL_set1_host(ssl_, host.c_str()) != 1)
            return ERROR_WINHTTP_SECURE_CHANNEL_ERROR;
        // Server names are sent for host names only; an address is verified as one.
        if (!IsAddress(host))
            tls_->SSL_ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                           const_cast<char*>(host.c_str()));
        for (;;) {
            QuietPipe quiet;
            tls_->ERR_clear_error();
            const int result = tls_->SSL_connect(ssl_);
            if (result == 1)
                return 0;
            if (LONG error = WaitForTls(result, ERROR_WINHTTP_SECURE_CHANNEL_ERROR, deadline)) {
                // Only the general handshake error is looked at more closely: if the certificate
                // did not verify, it becomes ERROR_WINHTTP_SECURE_FAILURE. Time-outs and
                // cancellations are passed on as they are.
                if (error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR &&
                    tls_->SSL_get_verify_result(ssl_) != X509_V_OK)
                    return ERROR_WINHTTP_SECURE_FAILURE;
                return error;
            }
        }
    }

    const TlsApi* tls_;
    int wakeFd_;
    const std::atomic<bool>& cancel_;
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    SSL_CTX* ownContext_ = nullptr;
    LONG stallMs_ = 0;
};

// RFC 3986, 5.2.4.
std::string RemoveDotSegments(std::string_view in) {
    // For "/a/b/../c" the output grows to "/a" and "/a/b"; then "/../c" cuts it back to "/a" and
    // leaves "/c", which gives "/a/c".
    std::string out;
    while (!in.empty()) {
        if (in.substr(0, 3) == "../") {
            in.remove_prefix(3);
        } else if (in.substr(0, 2) == "./") {
            in.remove_prefix(2);
        } else if (in.substr(0, 3) == "/./") {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.substr(0, 4) == "/../" || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // A ".." above the root finds no slash in the empty output and leaves it empty, so
            // "/../x" gives "/x".
            const size_t cut = out.rfind('/');
            out.resize(cut == out.npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The search starts at 1 so that a leading slash stays with its segment; from 0 it
            // would find that slash and never advance.
            const size_t next = in.find('/', 1);
            out.append(in.substr(0, next));
            in = next == in.npos ? std::string_view() : in.substr(next);
        }
    }
    return out;
}

// Every character before the first colon must suit a scheme. "mailto:x" has one; "a/b:c" and
// "//host:80" do not, because of their slashes.
bool HasScheme(std::string_view reference) {
    const size_t colon = reference.find(':');
    if (colon == 0 || colon == reference.npos)
        return false;
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(reference[0]))
        return false;
    for (char c : reference.substr(0, colon))
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

}  // namespace

std::string ResolveReference(std::string_view base, std::string_view reference) {
    reference = reference.substr(0, reference.find('#'));
    base = base.substr(0, base.find('#'));
    if (HasScheme(reference))
        return std::string(reference);
    const size_t schemeEnd = base.find("://");
    if (schemeEnd == base.npos)
        return {};
    const std::string_view scheme = base.substr(0, schemeEnd + 1);  // "http:"
    const size_t authorityEnd = std::min(base.find_first_of("/?", schemeEnd + 3), base.size());
    const std::string_view origin = base.substr(0, authorityEnd);
    const std::string_view basePathAndQuery = base.substr(authorityEnd);
    const std::string_view basePath = basePathAndQuery.substr(0, basePathAndQuery.find('?'));
    if (reference.substr(0, 2) == "//")
        return std::string(scheme) + std::string(reference);
    if (reference.empty())
        return std::string(base);
    if (reference[0] == '?')
        return std::string(origin) + std::string(basePath.empty() ? "/" : basePath) + std::string(reference);
    // The query is split off first, so that dots and slashes in it, as in "?p=/../x", are not
    // treated as path segments.
    const std::string_view refPath = reference.substr(0, reference.find('?'));
    const std::string_view refQuery = reference.substr(refPath.size());
    std::string merged;
    if (reference[0] == '/') {
        merged = std::string(refPath);
    } else {
        const size_t slash = basePath.rfind('/');
        // The last segment of the base path is replaced: "/a/b" keeps "/a/". A base without a path
        // gets the root.
        merged = (slash == basePath.npos ? std::string("/") : std::string(basePath.substr(0, slash + 1))) +
                 std::string(refPath);
    }
    return std::string(origin) + RemoveDotSegments(merged) + std::string(refQuery);
}

bool EnvironmentNamesProxy() {
    // HTTP_PROXY in upper case is left out because libcurl ignores it: under CGI that name carries
    // a request's Proxy header. A name set to an empty value counts as unset.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

LONG ExchangeDirect(const DirectRequest& request, ResponseReader::Sink* sink, int wakeFd,
                    const std::atomic<bool>& cancel, bool* stopped) {
    *stopped = false;
    Target target;
    if (!SplitUrl(request.url, &target))
        return ERROR_WINHTTP_INVALID_URL;
    const TlsApi* tls = nullptr;
    if (target.tls) {
        // Null has two causes, a cancellation while waiting or TLS that is not available, and the
        // flag tells them apart.
        tls = Tls(&cancel);
        if (!tls)
            return cancel ? ERROR_WINHTTP_OPERATION_CANCELLED : ERROR_WINHTTP_INTERNAL_ERROR;
    }
    Connection connection(tls, wakeFd, cancel);
    if (LONG error = connection.Open(target, request.timeouts, request.trustedCertificate))
        return error;
    if (LONG error = connection.Send(RequestText(request, target)))
        return error;
    ResponseReader reader(sink, request.method == "HEAD", kMaxHeaderBytes);
    char buffer[16384];
    for (;;) {
        size_t got = 0;
        if (LONG error = connection.Receive(buffer, sizeof buffer, &got))
            return error;
        // When the peer has closed, End lets the reader judge whether the answer was complete or
        // cut short. A kDone from Feed returns without waiting for the close.
        switch (got ? reader.Feed(buffer, got) : reader.End()) {
            case ResponseReader::Result::kMore:
                break;
            case ResponseReader::Result::kDone:
                return 0;
            case ResponseReader::Result::kStopped:
                *stopped = true;
                return 0;
            case ResponseReader::Result::kMalformed:
                return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
            case ResponseReader::Result::kHeaderTooLong:
                return ERROR_WINHTTP_HEADER_SIZE_OVERFLOW;
            case ResponseReader::Result::kCutShort:
                return ERROR_WINHTTP_CONNECTION_ERROR;
        }
    }
}

}  // namespace vireola::winhttp
