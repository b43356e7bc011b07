#include "testing/fake_service.h"

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "platform/base/utf.h"

namespace vireola::testing {

// Header names compare without regard to case. The first match wins, and an absent header looks
// the same as an empty one.
std::string FakeRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
            return value;
    return {};
}

namespace {

struct Range {
    std::size_t first = 0;
    std::size_t last = 0;  // inclusive
    // False for a well-formed range that lies outside the body, which is answered with 416; text
    // that does not parse makes ParseRange return false instead, and the whole body is sent.
    bool satisfiable = false;
};

// Only the single-range forms a downloader sends: "bytes=N-" and "bytes=N-M".
bool ParseRange(const std::string& text, std::size_t total, Range& range) {
    unsigned long long first = 0, last = 0;
    int used = 0;
    // sscanf does not count %n in its result, so `used` shows whether the dash was reached.
    // "bytes=5" converts one number but leaves `used` at 0 and is refused, as is the suffix form
    // "bytes=-5".
    if (std::sscanf(text.c_str(), "bytes=%llu-%n", &first, &used) != 1 || used == 0)
        return false;
    const char* rest = text.c_str() + used;
    if (*rest == '\0') {
        // For an empty body this gives 0, and the test of first < total below then makes the range
        // unsatisfiable.
        last = total ? total - 1 : 0;
    } else if (std::sscanf(rest, "%llu", &last) != 1) {
        return false;
    }
    // With a total of 1000, "bytes=900-2000" is cut to 900-999, while "bytes=1000-" starts past
    // the end and is unsatisfiable. The clamp also avoids total - 1 wrapping round when the total
    // is 0.
    range.satisfiable = first < total && first <= last;
    range.first = first;
    range.last = std::min<unsigned long long>(last, total ? total - 1 : 0);
    return true;
}

// A TLS server with a self-signed certificate for 127.0.0.1, valid for an hour.
std::unique_ptr<httplib::Server> NewTlsServer(std::string* pem) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    if (!key || !cert)
        throw std::runtime_error("FakeService: cannot make a certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // The issuer equals the subject, which together with signing by its own key makes the
    // certificate self-signed.
    X509_set_issuer_name(cert.get(), name);
    // A version 3 certificate that names the address, so that clients told to trust it (libcurl,
    // which checks an IP address against the certificate's addresses only) accept it.
    X509_set_version(cert.get(), 2);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        // Subject and issuer are the same certificate here, for extensions that need to look at
        // either.
        X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (!extension)
            throw std::runtime_error("FakeService: cannot make a certificate extension");
        X509_add_ext(cert.get(), extension, -1);
        // X509_add_ext stored a copy, so this one is still ours to free.
        X509_EXTENSION_free(extension);
    }
    // The signature covers the names, dates, key and extensions, so signing has to follow all of
    // them.
    if (!X509_sign(cert.get(), key.get(), EVP_sha256()))
        throw std::runtime_error("FakeService: cannot sign a certificate");
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (bio && PEM_write_bio_X509(bio.get(), cert.get())) {
        char* data = nullptr;
        long n = BIO_get_mem_data(bio.get(), &data);
        // The bytes belong to the BIO and go away with it, so they are copied out.
        pem->assign(data, static_cast<size_t>(n));
    }
    // The server takes its own references.
    return std::make_unique<httplib::SSLServer>(cert.get(), key.get());
}

}  // namespace

struct FakeService::Impl {
    std::string certificatePem;  // declared before the server, which fills it
    std::unique_ptr<httplib::Server> owned;
    // Refers to *owned and so must be declared after it, since members are initialised in
    // declaration order.
    httplib::Server& server;
    std::string scheme;
    std::thread thread;
    int port = 0;

    explicit Impl(FakeScheme kind);

    mutable std::mutex mutex;
    std::condition_variable stopSignal;
    // Guarded by `mutex`; once set it stays set, so later waits return at once.
    bool stopping = false;
    std::map<std::pair<std::string, std::string>, FakeHandler> routes;
    std::vector<FakeRequest> log;

    // Sleeps for `d`; false when the service stops first.
    bool Wait(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        // wait_for releases the mutex while it sleeps, so other requests go on during a delay. It
        // returns the predicate's value, which is true when the service is stopping.
        return !stopSignal.wait_for(lock, d, [this] { return stopping; });
    }

    // A route for the exact method goes before one with an empty method, which matches any method.
    // The handler is returned as a copy and runs without the lock, so it may itself call Route or
    // Requests, and a route replaced meanwhile does not affect it.
    FakeHandler Find(const std::string& method, const std::string& path) const {
        std::lock_guard lock(mutex);
        auto it = routes.find({method, path});
        if (it == routes.end())
            it = routes.find({std::string(), path});
        return it == routes.end() ? FakeHandler() : it->second;
    }

    // `body`, when given, stands for the request's body (read by the route itself).
    void Serve(const httplib::Request& req, httplib::Response& res, const std::string* body = nullptr) {
        // The library would cut the answer to the Range header by itself; ranges are the routes'
        // business here (a route may ignore them). The request object is the server's own, not const.
        const_cast<httplib::Request&>(req).ranges.clear();
        FakeRequest request;
        request.method = req.method;
        request.path = req.path;
        // The query is cut from the raw target, so it stays percent-encoded and the handler must
        // decode it.
        auto q = req.target.find('?');
        if (q != std::string::npos)
            request.query = req.target.substr(q + 1);
        for (const auto& [key, value] : req.headers) {
            // The server library adds these itself; they were not sent.
            if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT")
                continue;
            request.headers.emplace_back(key, value);
        }
        request.body = body ? *body : req.body;
        {
            // Logged before the handler runs, so a test can see a request whose answer is still
            // delayed or later dropped.
            std::lock_guard lock(mutex);
            log.push_back(request);
        }

        FakeHandler handler = Find(req.method, req.path);
        FakeResponse answer;
        if (handler) {
            answer = handler(request);
        } else {
            answer.status = 404;
            answer.body = "not found";
        }
        // The delay comes after the handler has produced its answer. If the service stops during
        // it, the client gets 503 with no body.
        if (answer.delay.count() > 0 && !Wait(answer.delay)) {
            res.status = 503;
            return;
        }
        Respond(request, std::move(answer), res);
    }

    // Large bodies are served without copies: a range is a window on the route's body.
    void Respond(const FakeRequest& request, FakeResponse answer, httplib::Response& res) {
        res.status = answer.status;
        for (const auto& [key, value] : answer.headers)
            res.set_header(key, value);

        // The content provider runs after this function has returned, so it shares ownership of
        // the body.
        auto body = std::make_shared<const std::string>(std::move(answer.body));
        std::size_t first = 0, length = body->size();
        if (answer.ranges) {
            res.set_header("Accept-Ranges", "bytes");
            std::string etag = res.get_header_value("ETag");
            // An ETag set by the route is kept. Otherwise one is built from the body's size and
            // hash, so it is the same for repeated requests and changes when the route serves
            // other bytes.
            if (etag.empty() && answer.validator) {
                etag = "\"" + std::to_string(body->size()) + "-" +
                       std::to_string(std::hash<std::string_view>()(*body)) + "\"";
                res.set_header("ETag", etag);
            }
            // A range of another file than the one the client holds would splice the two.
            const std::string ifRange = request.Header("If-Range");
            // When If-Range names neither the current ETag nor the Last-Modified value, the Range
            // header is ignored and the whole body goes out with the route's own status.
            const bool sameFile =
                ifRange.empty() || answer.ignoresIfRange || (!etag.empty() && ifRange == etag) ||
                (res.has_header("Last-Modified") && ifRange == res.get_header_value("Last-Modified"));
            Range range;
            std::string header = request.Header("Range");
            if (sameFile && !header.empty() && ParseRange(header, body->size(), range)) {
                if (!range.satisfiable) {
                    res.status = 416;
                    res.set_header("Content-Range", "bytes */" + std::to_string(body->size()));
                    return;
                }
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                    std::to_string(range.last) + "/" +
                                                    std::to_string(body->size()));
                // For "bytes=200-299" of a 1000-byte body, first is 200 and length is 299 - 200 +
                // 1 = 100, since both ends are inclusive.
                first = range.first;
                length = range.last - range.first + 1;
            }
        }

        const std::size_t chunk = answer.chunkSize ? answer.chunkSize : std::max<std::size_t>(length, 1);
        // dropAfter counts bytes of the part being sent, not of the whole file. With length 1000,
        // dropAfter 500 and chunks of 300, the writes are 300 and 200 bytes, and the next call, at
        // offset 500, breaks the connection.
        const std::size_t stopAt = std::min(answer.dropAfter, length);
        const auto interval = answer.chunkInterval;
        // The full length is announced even if the body will be cut, which is how the client can
        // tell that bytes are missing.
        res.set_content_provider(length, answer.contentType,
                                 [this, body, first, chunk, stopAt, interval, gate = answer.beforeChunk](
                                     std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= stopAt)
                                         return false;  // closes the connection mid-body
                                     // The first chunk goes out without a pause; the interval
                                     // separates the later ones. A stop during the pause ends the
                                     // body early.
                                     if (offset > 0 && interval.count() > 0 && !Wait(interval))
                                         return false;
                                     // The gate receives the position in the whole body, not in
                                     // the range, and may block here to hold back this chunk.
                                     if (gate)
                                         gate(first + offset);
                                     std::size_t n = std::min(chunk, stopAt - offset);
                                     sink.write(body->data() + first + offset, n);
                                     return true;
                                 });
    }
};

FakeService::Impl::Impl(FakeScheme kind)
    : owned(kind == FakeScheme::kHttps ? NewTlsServer(&certificatePem) : std::make_unique<httplib::Server>()),
      server(*owned),
      scheme(kind == FakeScheme::kHttps ? "https" : "http") {}

FakeService::FakeService(FakeScheme scheme) : impl_(std::make_unique<Impl>(scheme)) {
    Impl& impl = *impl_;
    auto serve = [&impl](const httplib::Request& req, httplib::Response& res) { impl.Serve(req, res); };
    // One catch-all pattern per method leaves the choice of route to Impl::Find. The library sends
    // HEAD requests here too, under their own method name, so a route registered for "GET" does
    // not answer them.
    impl.server.Get(".*", serve);
    // A POST body is read here: the server library refuses a form body over 8 KiB by itself, and the
    // program sends larger ones (a favourite list's songs).
    impl.server.Post(".*", [&impl](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& read) {
        std::string body;
        read([&body](const char* data, size_t size) {
            body.append(data, size);
            return true;
        });
        impl.Serve(req, res, &body);
    });
    impl.server.Put(".*", serve);
    impl.server.Delete(".*", serve);
    impl.server.Patch(".*", serve);
    impl.server.Options(".*", serve);
    impl.server.set_keep_alive_max_count(100);
    // The system picks the port, and it is known before the thread starts, so Port and Url are
    // valid as soon as the constructor returns.
    impl.port = impl.server.bind_to_any_port("127.0.0.1");
    if (impl.port <= 0)
        throw std::runtime_error("FakeService: cannot bind 127.0.0.1");
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    // Connections queue on the bound socket already, but stop() only takes effect once listening.
    while (!impl.server.is_running())
        std::this_thread::yield();
}

// Stopping first matters because destroying a thread that is still joinable would end the program.
FakeService::~FakeService() {
    Stop();
}

void FakeService::Stop() {
    {
        std::lock_guard lock(impl_->mutex);
        // Set under the mutex so that a Wait between checking the flag and falling asleep cannot
        // miss the wake-up.
        impl_->stopping = true;
    }
    // Sleeping answers must wake before the join, because the listening thread finishes only after
    // its workers do. A beforeChunk that blocks is not woken by this and would hold up the join; a
    // handler that calls Stop would wait for itself.
    impl_->stopSignal.notify_all();
    impl_->server.stop();
    // A second call finds nothing to join, so a test may call Stop and still let the destructor
    // run.
    if (impl_->thread.joinable())
        impl_->thread.join();
}

int FakeService::Port() const {
    return impl_->port;
}

// The path is appended as it is, so it must begin with "/".
std::string FakeService::Url(std::string_view path) const {
    return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

std::u16string FakeService::UrlW(std::string_view path) const {
    return Utf8ToUtf16(Url(path));
}

// Empty for a plain HTTP service.
std::string FakeService::CertificatePem() const {
    return impl_->certificatePem;
}

void FakeService::Route(std::string method, std::string path, FakeResponse response) {
    // The handler keeps its own copy of the response and gives the same one to each request.
    Route(std::move(method), std::move(path), [response](const FakeRequest&) { return response; });
}

void FakeService::Route(std::string method, std::string path, FakeHandler handler) {
    std::lock_guard lock(impl_->mutex);
    // Setting the same method and path again replaces the earlier route.
    impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

// Returns a copy, so the test can go through it while further requests are being logged.
std::vector<FakeRequest> FakeService::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

void FakeService::ClearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

}  // namespace vireola::testing
