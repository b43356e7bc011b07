/*
 * Runs the HTTP engine against small servers inside the test process and checks both what the
 * caller gets back and what went over the wire. A request goes through Open, optional header calls
 * and Send; the engine then reports to a Recorder, whose event list and collected body the tests
 * compare with what they expect. FakeService plays an ordinary web server with routes and a
 * request log, while RawAnswer sends exact bytes for one connection. Asynchronous tests set their
 * hook before Send and coordinate with the request's thread through a mutex and a condition
 * variable. Tests that need a fresh process, or that end requests for good, run as death tests
 * whose child reports by its exit code.
 */
#include "platform/winhttp/http_engine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/base/utf.h"
#include "platform/winhttp/direct_exchange.h"
#include "platform/winhttp/tests/winhttp_hr.h"
#include "platform/winhttp/winhttp.h"
#include "platform/winhttp/winhttp_extras.h"
#include "testing/fake_service.h"
#include "testing/process_probe.h"

using vireola::Utf16ToUtf8;
using vireola::testing::FakeRequest;
using vireola::testing::FakeResponse;
using vireola::testing::FakeScheme;
using vireola::testing::FakeService;
using vireola::testing::ThreadsNamed;
using vireola::winhttp::DecodeResponseText;
using vireola::winhttp::HttpEngine;
using vireola::winhttp::HttpEngineEvents;
using vireola::winhttp::HttpProxyMode;
using vireola::winhttp::HttpTimeouts;

namespace {

// A death test's child that hangs is ended by SIGALRM after this long, so that the test fails rather
// than waits for ever.
constexpr unsigned kChildLimitSeconds = 120;

// Joins the recorded events for the message of a failed wait, such as "events: start 200
// text/plain, data, finished", so that a timeout shows how far the exchange got.
std::string Listed(const std::vector<std::string>& events) {
    std::string text;
    for (const std::string& e : events)
        text += (text.empty() ? "" : ", ") + e;
    return "events: " + text;
}

// Records the events as one line each ("start 200 text/plain", "data 5", "finished", "error 12002").
class Recorder : public HttpEngineEvents {
public:
    // The content type is recorded as the engine passes it on, parameters included, so an expected
    // line may read "start 200 text/xml; charset=utf-8".
    void OnResponseStart(LONG status, const std::u16string& contentType) override {
        Add("start " + std::to_string(status) + " " + Utf16ToUtf8(contentType));
    }
    // Pieces that follow one another are recorded as a single "data" entry, because how a body is
    // split depends on timing and the network; the bytes themselves add up in data_. This does not
    // go through Add, so it runs no hook and wakes no waiter.
    void OnResponseData(const BYTE* data, size_t size) override {
        std::lock_guard lock(mutex_);
        data_.append(reinterpret_cast<const char*>(data), size);
        if (events_.empty() || events_.back() != "data")
            events_.push_back("data");
    }
    void OnResponseFinished() override { Add("finished", true); }
    // HRESULT_CODE keeps the low 16 bits, which turns the failure back into the plain WinHTTP
    // number: a refused redirect is recorded as "error 12156". An error ends the exchange just as
    // "finished" does, so it sets done_ too.
    void OnError(LONG errorNumber, const std::u16string& description) override {
        EXPECT_FALSE(description.empty());
        Add("error " + std::to_string(HRESULT_CODE(errorNumber)), true);
    }

    // Bounded, so that a lost event fails the test rather than hangs it.
    void WaitDone() {
        // done_ is set by "finished" or an error and is not reset, so on a recorder that serves
        // several exchanges this returns at once after the first has ended.
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(cv_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; }))
            << "no last event";
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::string Data() {
        std::lock_guard lock(mutex_);
        return data_;
    }

    // It runs on the thread that delivers the event and without mutex_ held, so it may call
    // Events() or Data(). Set it before Send: it is read without a lock. Body data does not
    // trigger it; only start, finished and error do.
    std::function<void(const std::string&)> hook;  // runs after each event is recorded

private:
    // `last` marks the event that ends an exchange and lets WaitDone return.
    void Add(std::string e, bool last = false) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(e);
            done_ = done_ || last;
            // Notified while the lock is held: a thread in WaitDone needs the mutex to return, so
            // it cannot go on to destroy cv_ while this call still uses it.
            cv_.notify_all();
        }
        // Last: the hook may end the test, and with it this recorder.
        if (hook)
            hook(e);
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
    // The body bytes of every exchange this recorder has seen, in order of arrival; two exchanges
    // with "one" and "two" leave "onetwo".
    std::string data_;
    bool done_ = false;
};

// Members are destroyed in reverse order, so the engine goes first, while the recorder it reports
// to and the service it talks to still exist. Keep the engine declared last.
class HttpEngineTest : public ::testing::Test {
protected:
    FakeService service;
    Recorder events;
    HttpEngine engine{&events};

    // Opens and sends in one step, with an empty body. A failed Open is returned as it is and
    // nothing is sent. For a synchronous request the result is that of the whole exchange; for an
    // asynchronous one S_OK only says that it is under way.
    HRESULT Get(const std::string& path, bool async = false) {
        HRESULT hr = engine.Open(u"GET", service.UrlW(path), async);
        return FAILED(hr) ? hr : engine.Send({});
    }
    std::string Text() {
        std::u16string text;
        EXPECT_EQ(engine.GetResponseText(&text), S_OK);
        return Utf16ToUtf8(text);
    }
};

// The route is registered without the query, and the log keeps the query apart from the path. The
// two X-Test headers check that repeated headers come back as one value joined by ", ", and that
// the lookup ignores case.
TEST_F(HttpEngineTest, SynchronousGetGivesStatusHeadersAndBody) {
    FakeResponse answer;
    answer.body = "hello";
    answer.headers = {{"X-Test", "a"}, {"X-Test", "b"}};
    service.Route("GET", "/hello", answer);

    ASSERT_EQ(Get("/hello?x=1"), S_OK);
    LONG status = 0;
    std::u16string text, header, all;
    EXPECT_EQ(engine.GetStatus(&status), S_OK);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(engine.GetStatusText(&text), S_OK);
    EXPECT_EQ(text, u"OK");
    EXPECT_EQ(engine.GetResponseHeader(u"x-test", &header), S_OK);
    EXPECT_EQ(header, u"a, b");
    // A header the answer lacks gives an error of its own rather than an empty value, so a caller
    // can tell the two apart.
    EXPECT_EQ(engine.GetResponseHeader(u"X-Missing", &header), WinHttpHr(ERROR_WINHTTP_HEADER_NOT_FOUND));
    EXPECT_EQ(engine.GetAllResponseHeaders(&all), S_OK);
    EXPECT_NE(Utf16ToUtf8(all).find("Content-Length: 5\r\n"), std::string::npos);
    EXPECT_EQ(Text(), "hello");
    // A synchronous exchange fires its events too, on the caller's thread, before Send returns.
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"start 200 text/plain", "data", "finished"}));

    auto log = service.Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].query, "x=1");
}

// The method is given in lower case and must arrive as "POST". The second SetRequestHeader names
// the same header in another case, so the service must see the value "7" alone.
TEST_F(HttpEngineTest, PostSendsBodyAndHeadersAsGiven) {
    service.Route("POST", "/post", FakeResponse{});
    ASSERT_EQ(engine.Open(u"post", service.UrlW("/post"), false), S_OK);
    ASSERT_EQ(engine.SetRequestHeader(u"X-Id", u"old"), S_OK);
    ASSERT_EQ(engine.SetRequestHeader(u"x-id", u"7"), S_OK);  // replaces
    // The body is bytes, not text: six ASCII characters and the two bytes of a UTF-8 letter make
    // the 8 given here, and they must arrive unchanged.
    ASSERT_EQ(engine.Send(std::string("a=1&b=\xC3\xA9", 8)), S_OK);

    auto log = service.Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].body, "a=1&b=\xC3\xA9");
    EXPECT_EQ(log[0].Header("X-Id"), "7");
    EXPECT_EQ(log[0].Header("Content-Type"), "");  // nothing added on our own
    EXPECT_EQ(log[0].Header("Expect"), "");
    EXPECT_NE(log[0].Header("User-Agent"), "");
}

TEST_F(HttpEngineTest, FollowsRedirectsWithinHttp) {
    service.Route("GET", "/old", FakeResponse{302, "text/html", {{"Location", "/new"}}, "moved"});
    service.Route("GET", "/new", FakeResponse{200, "text/plain", {}, "here"});
    ASSERT_EQ(Get("/old"), S_OK);
    EXPECT_EQ(Text(), "here");
    // After a redirect the engine reports the address that gave the final answer, not the one
    // passed to Open.
    EXPECT_EQ(engine.Url(), service.UrlW("/new"));
    // Only the final answer reaches the receiver.
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"start 200 text/plain", "data", "finished"}));
    EXPECT_EQ(events.Data(), "here");
}

// An http answer must not send the engine to a local file or another protocol. Each target fails
// the exchange with the redirect error, and the 301 itself is not reported as a start.
TEST_F(HttpEngineTest, RefusesRedirectsToOtherSchemes) {
    for (const char* target :
         {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "dict://x/"}) {
        SCOPED_TRACE(target);
        service.Route("GET", "/evil", FakeResponse{301, "text/plain", {{"Location", target}}, ""});
        // A recorder and an engine for each target, so that the event list holds this exchange
        // alone.
        Recorder local;
        HttpEngine e(&local);
        ASSERT_EQ(e.Open(u"GET", service.UrlW("/evil"), false), S_OK);
        EXPECT_EQ(e.Send({}), WinHttpHr(ERROR_WINHTTP_REDIRECT_FAILED));
        EXPECT_EQ(local.Events(), (std::vector<std::string>{"error 12156"}));
        std::string body;
        // The failure stays with the request: asking for the body afterwards gives the same error
        // that Send returned.
        EXPECT_EQ(e.GetResponseBody(&body), WinHttpHr(ERROR_WINHTTP_REDIRECT_FAILED));
    }
}

// Answers one connection on the loopback with bytes as given, for answers the fake service does not
// make (interim answers, header lines folded onto the next, framing gone wrong), and keeps the
// request as it came.
class RawAnswer {
public:
    explicit RawAnswer(std::string answer) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port is left at zero, so the kernel picks a free one and tests cannot collide on a
        // fixed number; getsockname below reads back which one it was.
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        // Listening starts before the thread does, so a client may connect as soon as the
        // constructor returns, even if accept has not been reached yet.
        EXPECT_EQ(::listen(listener_, 1), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
        port_ = ntohs(at.sin_port);
        // The thread owns its copy of the answer but uses the object through `this`, so the object
        // must outlive the thread; the destructor sees to that by joining it.
        thread_ = std::thread([this, answer = std::move(answer)] {
            int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0)
                return;
            std::string request;
            char buffer[4096];
            // A request is complete once its header block has ended and, if it states a length,
            // that many bytes have followed. The 16 is the length of "Content-Length: " and the 4
            // that of the blank line's "\r\n\r\n": with a length of 4, the request must hold end +
            // 4 + 4 bytes.
            const auto complete = [&request] {
                const size_t end = request.find("\r\n\r\n");
                const size_t length = request.find("Content-Length: ");
                return end != std::string::npos &&
                       (length == std::string::npos ||
                        request.size() >= end + 4 + std::stoul(request.substr(length + 16)));
            };
            while (!complete()) {
                // The whole request is read before answering. Closing a socket with unread input
                // makes TCP reset the connection, and the client could then lose the answer.
                ssize_t n = ::read(peer, buffer, sizeof buffer);
                // A client that hangs up early, or a read error, ends the reading; whatever came
                // is kept and the answer is still sent.
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            // Written here on the server thread and read in Request() after the join, which orders
            // the two accesses without a lock. The send below uses MSG_NOSIGNAL because a client
            // that has already gone would otherwise raise SIGPIPE and end the test process.
            request_ = request;
            ::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(peer);
        });
    }
    // Shutting the listener down wakes a thread still waiting in accept, so a test whose client
    // never connected can end too. The descriptor is closed only after the join, since its number
    // could otherwise be reused while the thread still holds it.
    ~RawAnswer() {
        ::shutdown(listener_, SHUT_RDWR);
        // Request() may have joined the thread already, and joining twice would throw.
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    // The request, once the answer has gone.
    std::string Request() {
        // Blocks until a client has connected and been answered, and can be called once only, as
        // the join leaves no thread to join again.
        thread_.join();
        return request_;
    }
    // Ends in a slash, so a test can append a path without one, as in Url() + "a%20b".
    std::u16string Url() const {
        return vireola::Utf8ToUtf16("http://127.0.0.1:" + std::to_string(port_) + "/");
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::string request_;
};

// The 100 answer and its headers must leave no trace: status, reason and headers all come from the
// 200 that follows. A line that begins with a space or a tab continues the header before it, and
// whatever its indentation it is joined with a single space.
TEST(HttpEngine, InterimAnswersAreSkippedAndFoldedHeaderLinesJoined) {
    RawAnswer raw(
        "HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n"
        "HTTP/1.1 200 Fine\r\nContent-Type: text/plain\r\nX-Folded: first\r\n  second\r\n\tthird\r\n"
        "Content-Length: 2\r\nConnection: close\r\n\r\nok");
    Recorder events;
    HttpEngine engine(&events);
    ASSERT_EQ(engine.Open(u"GET", raw.Url(), false), S_OK);
    ASSERT_EQ(engine.Send({}), S_OK);
    LONG status = 0;
    std::u16string text;
    EXPECT_EQ(engine.GetStatus(&status), S_OK);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(engine.GetStatusText(&text), S_OK);
    EXPECT_EQ(text, u"Fine");
    EXPECT_EQ(engine.GetResponseHeader(u"X-Folded", &text), S_OK);
    EXPECT_EQ(text, u"first second third");
    EXPECT_EQ(engine.GetResponseHeader(u"X-Interim", &text), WinHttpHr(ERROR_WINHTTP_HEADER_NOT_FOUND));
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"start 200 text/plain", "data", "finished"}));
    EXPECT_EQ(events.Data(), "ok");
}

// Bodies come in chunks or up to the end of the connection as well as by length; an answer that is
// not HTTP, frames its body two ways at once or ends too soon fails.
TEST(HttpEngine, ReadsEveryFramingAndRefusesBrokenOnes) {
    // Ends after a complete header line, without the blank line, so each case can add its own
    // framing headers or close the header block at once.
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    // Chunk sizes are hexadecimal: "6" covers "hello " with its space, "5;x=y" is five bytes with
    // an extension that is ignored, and "0" ends the body. In the cut cases 3 bytes arrive where
    // 16 (chunk size "10") or 10 (Content-Length) were announced, which counts as a broken
    // connection rather than a malformed answer.
    const struct {
        std::string answer;
        HRESULT result;
        std::string body;
    } cases[] = {
        {ok + "Transfer-Encoding: chunked\r\n\r\n6\r\nhello \r\n5;x=y\r\nworld\r\n0\r\n\r\n", S_OK,
         "hello world"},
        {ok + "\r\nto the end", S_OK, "to the end"},
        {ok + "Content-Length: 4\r\nContent-Length: 5\r\n\r\nwhich",
         WinHttpHr(ERROR_WINHTTP_INVALID_SERVER_RESPONSE), ""},
        {"SSH-2.0-OpenSSH\r\n\r\n", WinHttpHr(ERROR_WINHTTP_INVALID_SERVER_RESPONSE), ""},
        {ok + "Transfer-Encoding: chunked\r\n\r\n10\r\ncut", WinHttpHr(ERROR_WINHTTP_CONNECTION_ERROR), ""},
        {ok + "Content-Length: 10\r\n\r\ncut", WinHttpHr(ERROR_WINHTTP_CONNECTION_ERROR), ""},
        {"", WinHttpHr(ERROR_WINHTTP_CONNECTION_ERROR), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        RawAnswer raw(c.answer);
        Recorder events;
        HttpEngine engine(&events);
        ASSERT_EQ(engine.Open(u"GET", raw.Url(), false), S_OK);
        EXPECT_EQ(engine.Send({}), c.result);
        std::string body;
        // The receiver's bytes are compared as well as the stored body, so chunk sizes and
        // extensions may show up in neither.
        if (c.result == S_OK) {
            EXPECT_EQ(engine.GetResponseBody(&body), S_OK);
            EXPECT_EQ(body, c.body);
            EXPECT_EQ(events.Data(), c.body);
        }
    }
}

// The request is framed by the engine: the length of the body it sends, whatever the caller's
// headers say, and one exchange per connection.
TEST(HttpEngine, FramesTheRequestItself) {
    // A 204 has no body, so the exchange is complete at the blank line although no length is
    // given.
    RawAnswer raw("HTTP/1.1 204 No Content\r\n\r\n");
    // An engine may be made without a receiver; the results are then read from the calls alone.
    HttpEngine engine(nullptr);
    // The escape %20 must go out as written, neither decoded nor escaped again, and the fragment
    // must not be sent at all.
    ASSERT_EQ(engine.Open(u"PUT", raw.Url() + u"a%20b?q=1#fragment", false), S_OK);
    // Setting the framing headers succeeds; they are left out when the request is written. X-Kept
    // shows that other headers do get through.
    ASSERT_EQ(engine.SetRequestHeader(u"Content-Length", u"99"), S_OK);
    ASSERT_EQ(engine.SetRequestHeader(u"Transfer-Encoding", u"chunked"), S_OK);
    ASSERT_EQ(engine.SetRequestHeader(u"X-Kept", u"yes"), S_OK);
    ASSERT_EQ(engine.Send("body"), S_OK);
    // Waits for the server thread, so the request is complete before it is examined.
    const std::string request = raw.Request();
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "PUT /a%20b?q=1 HTTP/1.1");
    EXPECT_NE(request.find("\r\nHost: 127.0.0.1:"), std::string::npos);
    EXPECT_NE(request.find("\r\nX-Kept: yes\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_EQ(request.find("Content-Length: 99"), std::string::npos);
    EXPECT_EQ(request.find("chunked"), std::string::npos);
    EXPECT_NE(request.find("\r\nContent-Length: 4\r\n"), std::string::npos);
    // The last 8 bytes are the blank line and the 4 bytes of the body, which shows that nothing
    // follows the body and that it is not chunked.
    EXPECT_EQ(request.substr(request.size() - 8), "\r\n\r\nbody");
}

// The target is resolved against /form/send: ".." leaves /form/, "./" drops out and the result is
// /done/page. The query goes along, the fragment does not. The second request must be a GET
// without the body of the first.
TEST_F(HttpEngineTest, ASeeOtherTurnsAPostIntoAGetAtTheResolvedAddress) {
    service.Route("POST", "/form/send",
                  FakeResponse{303, "text/plain", {{"Location", "../done/./page?x=1#top"}}, ""});
    service.Route("GET", "/done/page", FakeResponse{200, "text/plain", {}, "thanks"});
    ASSERT_EQ(engine.Open(u"POST", service.UrlW("/form/send"), false), S_OK);
    ASSERT_EQ(engine.Send("a=1"), S_OK);
    EXPECT_EQ(Text(), "thanks");
    const auto log = service.Requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].body, "a=1");
    EXPECT_EQ(log[1].method, "GET");
    EXPECT_EQ(log[1].query, "x=1");
    EXPECT_EQ(log[1].body, "");
}

TEST(ResolveReference, FollowsTheUriRules) {
    // The base has a parameter and a query, so the cases show what a reference replaces: "g" takes
    // the place of "d;p?q", while "?y" changes the query alone.
    const std::string base = "http://a/b/c/d;p?q";
    const std::pair<const char*, const char*> cases[] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q"},
        {"g#s", "http://a/b/c/g"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"g/../h", "http://a/b/c/h"},
        {"", "http://a/b/c/d;p?q"},
        {"https://x/y", "https://x/y"},
        {"file:///etc/passwd", "file:///etc/passwd"},
    };
    for (const auto& [reference, resolved] : cases)
        EXPECT_EQ(vireola::winhttp::ResolveReference(base, reference), resolved) << reference;
    // A base with a host but no path still needs a slash before the new name, and the port is
    // kept.
    EXPECT_EQ(vireola::winhttp::ResolveReference("https://h:8443", "x"), "https://h:8443/x");
}

// Exchanges without a proxy or a login leave libcurl and its thirty libraries unloaded; a proxy in
// the environment brings it in.
TEST(HttpEngineDeathTest, OnlyAProxyOrALoginLoadsLibcurl) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own, where nothing loaded libcurl
    // Linux lists each file mapped into the process in /proc/self/maps, so a loaded libcurl shows
    // up there by name, whoever loaded it. If the file cannot be opened the result is false.
    const auto mapped = [] {
        FILE* maps = std::fopen("/proc/self/maps", "r");
        char line[4096];
        bool found = false;
        while (maps && std::fgets(line, sizeof line, maps))
            found = found || std::strstr(line, "libcurl") != nullptr;
        if (maps)
            std::fclose(maps);
        return found;
    };
    // The result becomes the child's exit code: 1 for a failed set-up, 2 if the direct exchange
    // failed or loaded libcurl, 3 if the proxy did not bring it in, and 0 for success.
    const auto run = [&] {
        FakeService service(FakeScheme::kHttps);
        service.Route("GET", "/x", FakeResponse{});
        // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char path[] = "/tmp/http-test-cert-XXXXXX";
        const int fd = mkstemp(path);
        const std::string pem = service.CertificatePem();
        if (fd < 0 || write(fd, pem.data(), pem.size()) != static_cast<ssize_t>(pem.size()))
            return 1;
        close(fd);
        // The service's certificate is trusted only through this variable, and without it the
        // https exchange would fail before it could show anything about libcurl.
        setenv("VIREOLA_HTTP_TEST_CERT", path, 1);
        HttpEngine engine(nullptr);
        // The order matters: the maps are read after a successful exchange and before the proxy is
        // set, as a library loaded later would hide the difference.
        const bool direct =
            engine.Open(u"GET", service.UrlW("/x"), false) == S_OK && engine.Send({}) == S_OK && !mapped();
        unlink(path);
        if (!direct)
            return 2;
        setenv("https_proxy", "http://127.0.0.1:9", 1);
        // The results of this Open and Send are ignored. The exchange may well fail; what counts
        // is whether trying it through a proxy loads the library.
        engine.Open(u"GET", service.UrlW("/x"), false);
        engine.Send({});
        return mapped() ? 0 : 3;
    };
    // The alarm is set before the work begins, and a child it kills has not exited with code 0, so
    // the test fails. _Exit leaves at once, without running exit handlers or the destructors of
    // static objects.
    EXPECT_EXIT((alarm(kChildLimitSeconds), std::_Exit(run())), ::testing::ExitedWithCode(0), "");
}

// Through a proxy, libcurl hands over the lines of the proxy's answer to its tunnel request too: that
// answer is not the response. Here the proxy grants the tunnel and hangs up.
TEST(HttpEngine, AProxysTunnelAnswerIsNotTheResponse) {
    // Closing right after granting the tunnel leaves the TLS handshake with nobody to answer it,
    // so the exchange has to fail.
    RawAnswer proxy("HTTP/1.1 200 Connection established\r\n\r\n");
    setenv("https_proxy", Utf16ToUtf8(proxy.Url()).c_str(), 1);
    Recorder events;
    HttpEngine engine(&events);
    ASSERT_EQ(engine.Open(u"GET", u"https://127.0.0.1:9/x", false), S_OK);
    // Any failure will do here, since the point is which events are reported and not the error
    // number.
    EXPECT_TRUE(FAILED(engine.Send({})));
    // The environment belongs to the whole process, so the variable is removed before it can send
    // later tests through this proxy.
    unsetenv("https_proxy");
    // A "start 200" in this list would mean that the proxy's answer was taken for the server's.
    ASSERT_EQ(events.Events().size(), 1u);
    EXPECT_EQ(events.Events()[0].rfind("error ", 0), 0u) << events.Events()[0];
    EXPECT_NE(proxy.Request().find("CONNECT 127.0.0.1:9 HTTP/1.1"), std::string::npos);
}

TEST_F(HttpEngineTest, ARedirectLoopEndsAsAFailedRedirect) {
    // The route points at itself. Once the limit is reached the exchange fails as a whole, and
    // none of the 302 answers is reported as a start.
    service.Route("GET", "/loop", FakeResponse{302, "text/plain", {{"Location", "/loop"}}, ""});
    EXPECT_EQ(Get("/loop"), WinHttpHr(ERROR_WINHTTP_REDIRECT_FAILED));
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"error 12156"}));
    EXPECT_EQ(service.Requests().size(), 11u);  // the first request and ten redirects
}

TEST_F(HttpEngineTest, OpenAcceptsOnlyHttpUrls) {
    // Schemes are compared without regard to case, and a space or a non-ASCII letter in the path
    // is accepted. Text without a scheme, or a URL without a host, is invalid rather than of an
    // unknown scheme. A line break is refused because it would otherwise put a header line of its
    // own into the request.
    struct Case {
        const char16_t* url;
        HRESULT hr;
    } cases[] = {
        {u"http://127.0.0.1/a b/\u00e9", S_OK},
        {u"HTTPS://example.invalid/", S_OK},
        {u"file:///etc/passwd", WinHttpHr(ERROR_WINHTTP_UNRECOGNIZED_SCHEME)},
        {u"ftp://127.0.0.1/", WinHttpHr(ERROR_WINHTTP_UNRECOGNIZED_SCHEME)},
        {u"no url", WinHttpHr(ERROR_WINHTTP_INVALID_URL)},
        {u"http://", WinHttpHr(ERROR_WINHTTP_INVALID_URL)},
        {u"http://127.0.0.1/\r\nX-Injected: 1", WinHttpHr(ERROR_WINHTTP_INVALID_URL)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine.Open(u"GET", c.url, false), c.hr) << Utf16ToUtf8(c.url);
    // The method is written into the request line, where a space would end it early, so it must be
    // a single word.
    EXPECT_EQ(engine.Open(u"GET X", u"http://127.0.0.1/", false), E_INVALIDARG);
    // Headers need an open request, so a good Open comes first; without it these calls would fail
    // for being out of order.
    ASSERT_EQ(engine.Open(u"GET", u"http://127.0.0.1/", false), S_OK);
    EXPECT_EQ(engine.SetRequestHeader(u"X-A", u"1\r\nX-Injected: 1"), E_INVALIDARG);
    EXPECT_EQ(engine.SetRequestHeader(u"X A", u"1"), E_INVALIDARG);
}

// Walks one engine through its three states: not opened, opened and sent. Every call in the wrong
// state must fail with the code for that state, so a caller can tell "before open", "before send"
// and "after send" apart.
TEST_F(HttpEngineTest, CallsOutOfOrderFail) {
    LONG status;
    std::string body;
    bool finished;
    EXPECT_EQ(engine.GetStatus(&status), WinHttpHr(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN));
    EXPECT_EQ(engine.Send({}), WinHttpHr(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN));
    EXPECT_EQ(engine.SetRequestHeader(u"A", u"b"), WinHttpHr(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN));
    ASSERT_EQ(engine.Open(u"GET", service.UrlW("/x"), false), S_OK);
    EXPECT_EQ(engine.GetResponseBody(&body), WinHttpHr(ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND));
    EXPECT_EQ(engine.WaitForResponse(0, &finished), WinHttpHr(ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND));
    ASSERT_EQ(engine.Send({}), S_OK);
    EXPECT_EQ(engine.SetRequestHeader(u"A", u"b"), WinHttpHr(ERROR_WINHTTP_CANNOT_CALL_AFTER_SEND));
    EXPECT_EQ(engine.Send({}), WinHttpHr(ERROR_WINHTTP_CANNOT_CALL_AFTER_SEND));
    // An unknown route is an ordinary answer: the 404 page is there to read.
    EXPECT_EQ(engine.GetStatus(&status), S_OK);
    EXPECT_EQ(status, 404);
    EXPECT_EQ(Text(), "not found");
}

TEST_F(HttpEngineTest, AsynchronousEventsComeInOrder) {
    FakeResponse answer;
    // 303 bytes sent 100 at a time make four pieces, the last of 3 bytes. The recorder folds them
    // into one "data" entry, while Data() shows that none was lost or swapped.
    answer.body = std::string(300, 'x') + "end";
    answer.contentType = "text/xml; charset=utf-8";
    answer.chunkSize = 100;
    answer.chunkInterval = std::chrono::milliseconds(5);
    service.Route("GET", "/slow", answer);

    ASSERT_EQ(Get("/slow", true), S_OK);
    bool finished = false;
    // -1 waits without a limit; 0, as used elsewhere, only asks and returns at once.
    EXPECT_EQ(engine.WaitForResponse(-1, &finished), S_OK);
    EXPECT_TRUE(finished);
    // The wait above is for the response; this one is for the last event, so the comparison does
    // not depend on which of the two comes first.
    events.WaitDone();
    EXPECT_EQ(events.Events(),
              (std::vector<std::string>{"start 200 text/xml; charset=utf-8", "data", "finished"}));
    EXPECT_EQ(events.Data(), answer.body);
    EXPECT_EQ(Text(), answer.body);
}

TEST_F(HttpEngineTest, AsynchronousResponseIsPendingUntilItArrives) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // The handler runs on a thread of the service and holds the answer back until the test sets
    // `release`, which makes "not there yet" a certain state instead of a matter of timing.
    service.Route("GET", "/held", [&](const FakeRequest&) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
        return FakeResponse{200, "text/plain", {}, "late"};
    });
    ASSERT_EQ(Get("/held", true), S_OK);
    LONG status;
    // Starts as true, so the EXPECT_FALSE below proves that WaitForResponse wrote to it.
    bool finished = true;
    EXPECT_EQ(engine.GetStatus(&status), E_PENDING);
    // A response that has not come in time is not an error: the call succeeds and says so through
    // `finished`. GetStatus, which has nothing to return yet, gives E_PENDING.
    EXPECT_EQ(engine.WaitForResponse(0, &finished), S_OK);
    EXPECT_FALSE(finished);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_EQ(engine.WaitForResponse(-1, &finished), S_OK);
    EXPECT_TRUE(finished);
    EXPECT_EQ(Text(), "late");
}

// A body of `size` bytes sent ten at a time.
FakeResponse Trickle(size_t size, int intervalMs) {
    FakeResponse answer;
    answer.body = std::string(size, 'x');
    answer.chunkSize = 10;
    answer.chunkInterval = std::chrono::milliseconds(intervalMs);
    return answer;
}

TEST_F(HttpEngineTest, AbortStopsWithoutFurtherEvents) {
    // 1000 bytes at ten a time are 100 pieces, 200 ms apart: about 20 seconds, so the abort comes
    // well before the body could end.
    service.Route("GET", "/trickle", Trickle(1000, 200));
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    // The hook does not run for body data, so the first thing that can set `started` is the start
    // event, or an error if the exchange failed.
    events.hook = [&](const std::string&) {
        std::lock_guard lock(m);
        started = true;
        cv.notify_all();
    };
    ASSERT_EQ(Get("/trickle", true), S_OK);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return started; }));
    }
    EXPECT_EQ(engine.Abort(), S_OK);
    // A copy taken right after Abort returns; the later comparison with it shows that nothing was
    // reported afterwards.
    auto seen = events.Events();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], "start 200 text/plain");
    // The last entry may be the start or "data", depending on how far the body had come, but
    // neither "finished" nor an error. rfind with position 0 matches only at the beginning of the
    // string.
    EXPECT_NE(seen.back(), "finished");
    EXPECT_EQ(seen.back().rfind("error", 0), std::string::npos);
    // An aborted exchange counts as finished: there is nothing left to wait for, even with a limit
    // of 0.
    bool finished = false;
    EXPECT_EQ(engine.WaitForResponse(0, &finished), S_OK);
    EXPECT_TRUE(finished);
    EXPECT_EQ(events.Events(), seen);

    // The engine serves a new exchange after an abort.
    service.Route("GET", "/ok", FakeResponse{200, "text/plain", {}, "ok"});
    ASSERT_EQ(Get("/ok"), S_OK);
    EXPECT_EQ(Text(), "ok");
}

// A request of the start may be dropped (the program ends) while the TLS library's load is still held
// for the first paint: it ends at once, before connecting, and loads no library.
TEST(HttpEngineDeathTest, AnAbortWhileTheLibraryLoadIsHeldEndsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto abortWhileHeld = [] {
        // The hold is not lifted again in this child, so the abort has to succeed while it lasts.
        vireola::winhttp::HoldLibraryLoad(true);
        Recorder events;
        HttpEngine engine{&events};
        if (FAILED(engine.Open(u"GET", u"https://127.0.0.1:9/", true)) || FAILED(engine.Send({})))
            return false;
        bool finished = false;
        // The wait has a limit of 0, so the exchange must already be over when Abort returns, and
        // no event may have been reported, not even an error. RTLD_NOLOAD makes dlopen look up a
        // library that is already loaded without loading it, so asking does not change the answer.
        return engine.Abort() == S_OK && engine.WaitForResponse(0, &finished) == S_OK && finished &&
               events.Events().empty() && !dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD);
    };
    EXPECT_EXIT((alarm(kChildLimitSeconds), std::_Exit(abortWhileHeld() ? 0 : 1)),
                ::testing::ExitedWithCode(0), "");
}

// The request is synchronous, so the hook runs on the caller's own thread inside Send, and Abort
// is called from within the exchange it ends. Abort must not wait there for that exchange to
// finish. Send then returns the cancelled error, with no further event.
TEST_F(HttpEngineTest, AbortFromAnEventEndsTheExchange) {
    service.Route("GET", "/trickle", Trickle(100, 50));
    events.hook = [&](const std::string& e) {
        if (e.rfind("start", 0) == 0)
            engine.Abort();
    };
    EXPECT_EQ(Get("/trickle"), WinHttpHr(ERROR_WINHTTP_OPERATION_CANCELLED));
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"start 200 text/plain"}));
}

TEST_F(HttpEngineTest, NextExchangeMayStartFromTheFinishedEvent) {
    service.Route("GET", "/one", FakeResponse{200, "text/plain", {}, "one"});
    service.Route("GET", "/two", FakeResponse{200, "text/plain", {}, "two"});
    std::mutex m;
    std::condition_variable cv;
    int finished = 0;
    // Runs on the request's thread, which is still delivering "finished" when it opens the next
    // exchange on the same engine. The engine must therefore be ready for a new Open before it
    // reports the end of the old one.
    events.hook = [&](const std::string& e) {
        if (e != "finished")
            return;
        std::lock_guard lock(m);
        // Counting keeps this to two exchanges: the second "finished" only raises the count to 2,
        // which ends the wait below.
        if (++finished == 1) {
            EXPECT_EQ(engine.Open(u"GET", service.UrlW("/two"), true), S_OK);
            EXPECT_EQ(engine.Send({}), S_OK);
        }
        cv.notify_all();
    };
    ASSERT_EQ(Get("/one", true), S_OK);
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished == 2; }))
        << Listed(events.Events());
    EXPECT_EQ(events.Data(), "onetwo");
}

TEST(HttpEngine, DestroyedFromItsOwnEvent) {
    FakeService service;
    service.Route("GET", "/x", FakeResponse{200, "text/plain", {}, "body"});
    // Declared before the engine, so it outlives it if the test ends early without the handler
    // having dropped the engine.
    Recorder events;
    std::mutex m;
    std::condition_variable cv;
    auto engine = std::make_unique<HttpEngine>(&events);
    bool destroyed = false;
    // The engine is destroyed while its own thread is inside this call. Its destructor cannot wait
    // for that thread, and the thread must not touch the engine or report anything once the
    // handler returns.
    events.hook = [&](const std::string& e) {
        if (e.rfind("start", 0) != 0)
            return;
        std::lock_guard lock(m);
        engine.reset();  // the owner drops the request from its handler
        destroyed = true;
        cv.notify_all();
    };
    // The caller holds the request until Send returns (as a COM caller holds its reference), so
    // the handler may drop it only afterwards.
    std::unique_lock lock(m);
    ASSERT_EQ(engine->Open(u"GET", service.UrlW("/x"), true), S_OK);
    ASSERT_EQ(engine->Send({}), S_OK);
    // Waiting gives up the mutex, which is what lets the handler go ahead and drop the engine.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return destroyed; }))
        << Listed(events.Events());
    // The route's body "body" must not be reported: the events stop with the one that destroyed
    // the engine.
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"start 200 text/plain"}));
}

// At the program's end, the requests under way are cancelled within the bound and every request thread
// has ended, also that of an engine let go from its own event, which nobody else waits for; later
// requests are refused. In a process of its own: the end is for good.
TEST(HttpEngineDeathTest, TheEndCancelsTheRequestsUnderWayAndJoinsEveryRequestThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each check returns a code of its own, so the child's exit status tells which step failed; 0
    // means that all of them held.
    auto end = [] {
        FakeService service;
        FakeResponse stall{200, "text/plain", {}, "late"};
        // An hour is far beyond the child's time limit, so this request can end in time only by
        // being cancelled.
        stall.delay = std::chrono::hours(1);
        std::mutex m;
        std::condition_variable cv;
        bool stalled = false, gone = false, ending = false;
        // Reports that the request has arrived before handing over the stalled answer, so the test
        // knows that the engine's thread is running and waiting for a response.
        service.Route("GET", "/stall", [&](const FakeRequest&) {
            {
                std::lock_guard lock(m);
                stalled = true;
            }
            cv.notify_all();
            return stall;
        });
        service.Route("GET", "/trickle", Trickle(1000, 100));
        // Both recorders are declared before the engines, so they are destroyed after them.
        Recorder heldEvents, letGoEvents;
        HttpEngine held(&heldEvents);
        auto letGo = std::make_unique<HttpEngine>(&letGoEvents);
        // The thread of the engine let go is still busy in its event when the end comes (for a
        // moment after it has begun): the end must wait for it.
        letGoEvents.hook = [&](const std::string& e) {
            if (e.rfind("start", 0) != 0)
                return;
            // After the reset the engine is gone but its thread is still in this call. The first
            // wait frees the mutex and lasts until the main thread sets `ending`; the second has a
            // condition that stays false, so it keeps the thread busy for the full 300 ms while
            // EndRequests is at work.
            std::unique_lock lock(m);
            letGo.reset();
            gone = true;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(60), [&] { return ending; });
            cv.wait_for(lock, std::chrono::milliseconds(300), [] { return false; });
        };
        if (held.Open(u"GET", service.UrlW("/stall"), true) != S_OK || held.Send({}) != S_OK)
            return 1;
        {
            // Its request has reached the service: its thread runs, under its name.
            std::unique_lock lock(m);
            if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return stalled; }))
                return 10;
        }
        {
            // Held across Open and Send, so the hook, which needs the same mutex, cannot destroy
            // the engine while Send is still running in it.
            std::unique_lock lock(m);
            if (letGo->Open(u"GET", service.UrlW("/trickle"), true) != S_OK || letGo->Send({}) != S_OK)
                return 2;
            // A child that hangs would hang the test with it: each wait has a bound and a code of its own.
            if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return gone; }))
                return 9;
            // One thread belongs to `held`, stalled at the service, and one to the engine let go,
            // waiting in its hook. Both must exist now, or the later check that none is left would
            // prove nothing.
            if (ThreadsNamed("http request") != 2)
                return 8;
            ending = true;
            cv.notify_all();
        }
        const auto start = std::chrono::steady_clock::now();
        // True means that every request thread ended within the bound. The clock check after it is
        // stricter: finishing within 5 of the 10 seconds shows that the requests were cancelled
        // rather than waited out.
        if (!vireola::winhttp::EndRequests(std::chrono::seconds(10)))
            return 3;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5))
            return 4;
        if (!vireola::testing::NoThreadNamed("http request"))
            return 5;
        // The cancelled request ends silently: its receiver gets no error event, just as with
        // Abort.
        if (heldEvents.Events() != std::vector<std::string>{})
            return 6;
        // Opening still works after the end; it is Send that refuses, with the cancelled error,
        // and it must not start a thread.
        HttpEngine later(nullptr);
        if (later.Open(u"GET", service.UrlW("/trickle"), true) != S_OK ||
            later.Send({}) != WinHttpHr(ERROR_WINHTTP_OPERATION_CANCELLED) ||
            ThreadsNamed("http request") != 0)
            return 7;
        return 0;
    };
    EXPECT_EXIT((alarm(kChildLimitSeconds), std::_Exit(end())), ::testing::ExitedWithCode(0), "");
}

TEST_F(HttpEngineTest, TransportFailuresMapToWinHttpErrors) {
    FakeResponse dropped;
    dropped.body = std::string(1000, 'x');
    // The service announces 1000 bytes and cuts the connection after 100, so the failure comes in
    // the middle of the body, after the start was reported.
    dropped.dropAfter = 100;
    service.Route("GET", "/drop", dropped);
    FakeResponse silent;
    silent.delay = std::chrono::seconds(60);
    service.Route("GET", "/silent", silent);

    FakeResponse bloated;
    // 14 headers with values of 5000 bytes make 70,000 bytes, more than the engine accepts as a
    // header block.
    for (int i = 0; i < 14; ++i)
        bloated.headers.emplace_back("X-Pad-" + std::to_string(i), std::string(5000, 'p'));
    service.Route("GET", "/bloated", bloated);

    EXPECT_EQ(Get("/bloated"), WinHttpHr(ERROR_WINHTTP_HEADER_SIZE_OVERFLOW));
    EXPECT_EQ(Get("/drop"), WinHttpHr(ERROR_WINHTTP_CONNECTION_ERROR));
    EXPECT_EQ(events.Events().back(), "error 12030");

    // The service stays silent for 60 seconds, far longer than the two short limits, so the
    // exchange ends by timeout and the test does not have to sit out the delay.
    engine.SetTimeouts(HttpTimeouts{0, 60000, 1000, 1000});
    EXPECT_EQ(Get("/silent"), WinHttpHr(ERROR_WINHTTP_TIMEOUT));

    FakeService closed;
    // The address is taken while the service runs and used after it has stopped, which gives a
    // port that was just valid and on which nobody listens any more.
    std::u16string url = closed.UrlW("/");
    closed.Stop();
    ASSERT_EQ(engine.Open(u"GET", url, false), S_OK);
    EXPECT_EQ(engine.Send({}), WinHttpHr(ERROR_WINHTTP_CANNOT_CONNECT));

    // The .invalid domain is reserved and does not resolve, so the failure does not depend on the
    // network the test runs in.
    ASSERT_EQ(engine.Open(u"GET", u"http://name.invalid/", false), S_OK);
    EXPECT_EQ(engine.Send({}), WinHttpHr(ERROR_WINHTTP_NAME_NOT_RESOLVED));
}

TEST(HttpEngine, RefusesAnUntrustedCertificate) {
    FakeService service(FakeScheme::kHttps);
    service.Route("GET", "/x", FakeResponse{});
    Recorder events;
    HttpEngine engine(&events);
    ASSERT_EQ(engine.Open(u"GET", service.UrlW("/x"), false), S_OK);
    // The handshake is where this fails, before the request is written, so the service's log must
    // stay empty.
    EXPECT_EQ(engine.Send({}), WinHttpHr(ERROR_WINHTTP_SECURE_FAILURE));
    EXPECT_TRUE(service.Requests().empty());
}

// The test certificate named in the environment is trusted, and only for a loopback host.
TEST(HttpEngine, TrustsTheTestCertificateForLoopbackHostsOnly) {
    FakeService service(FakeScheme::kHttps);
    service.Route("GET", "/x", FakeResponse{});
    char path[] = "/tmp/http-test-cert-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string pem = service.CertificatePem();
    ASSERT_EQ(write(fd, pem.data(), pem.size()), static_cast<ssize_t>(pem.size()));
    close(fd);
    // The request that follows is the same as in RefusesAnUntrustedCertificate; this variable
    // makes the difference between failure and success.
    setenv("VIREOLA_HTTP_TEST_CERT", path, 1);
    Recorder events;
    HttpEngine engine(&events);
    ASSERT_EQ(engine.Open(u"GET", service.UrlW("/x"), false), S_OK);
    EXPECT_EQ(engine.Send({}), S_OK);
    EXPECT_EQ(service.Requests().size(), 1u);
    // Under another name of the host the certificate is not trusted (it names 127.0.0.1 only).
    const std::u16string other =
        u"https://localhost:" + vireola::Utf8ToUtf16(std::to_string(service.Port())) + u"/x";
    ASSERT_EQ(engine.Open(u"GET", other, false), S_OK);
    EXPECT_EQ(engine.Send({}), WinHttpHr(ERROR_WINHTTP_SECURE_FAILURE));
    // Removed again because the environment is shared by all the tests in the process, and another
    // test expects this kind of certificate to be refused.
    unsetenv("VIREOLA_HTTP_TEST_CERT");
    unlink(path);
}

TEST_F(HttpEngineTest, UsesTheEnvironmentsProxyUnlessToldDirect) {
    // Sets the variable for the length of the test and removes it in the destructor, so a failed
    // ASSERT, which returns early, does not leave the proxy behind for other tests.
    struct ProxyVariable {
        explicit ProxyVariable(const std::string& url) { setenv("http_proxy", url.c_str(), 1); }
        ~ProxyVariable() { unsetenv("http_proxy"); }
    } proxy(service.Url(""));

    // The name cannot be resolved, so an answer of any kind proves that the request went to the
    // proxy, which here is the fake service itself.
    ASSERT_EQ(engine.Open(u"GET", u"http://music.invalid/a", false), S_OK);
    ASSERT_EQ(engine.Send({}), S_OK);  // the service answers 404 for the unknown route
    auto log = service.Requests();
    ASSERT_EQ(log.size(), 1u);
    // The Host header names the server asked for, not the proxy that carries the request.
    EXPECT_EQ(log[0].Header("Host"), "music.invalid");

    // The variable is still set, so the failure to resolve the same name shows that the direct
    // mode overrides the environment. The service's log stays at one request.
    ASSERT_EQ(engine.SetProxy(HttpProxyMode::kDirect, {}, {}), S_OK);
    ASSERT_EQ(engine.Open(u"GET", u"http://music.invalid/a", false), S_OK);
    EXPECT_EQ(engine.Send({}), WinHttpHr(ERROR_WINHTTP_NAME_NOT_RESOLVED));
    EXPECT_EQ(service.Requests().size(), 1u);
}

TEST_F(HttpEngineTest, ServesByteRanges) {
    FakeResponse file;
    file.body = "0123456789";
    file.ranges = true;
    service.Route("GET", "/file", file);
    // Both ends of a range are included: "bytes=2-3" gives two bytes, and "bytes=4-" runs to the
    // last index, 9. Index 10 lies just past the ten bytes, so it is answered with 416 and the
    // total size alone.
    struct Case {
        const char16_t* range;
        LONG status;
        const char* contentRange;
        const char* body;
    } cases[] = {
        {u"bytes=0-", 206, "bytes 0-9/10", "0123456789"},
        {u"bytes=4-", 206, "bytes 4-9/10", "456789"},
        {u"bytes=2-3", 206, "bytes 2-3/10", "23"},
        {u"bytes=10-", 416, "bytes */10", ""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(engine.Open(u"GET", service.UrlW("/file"), false), S_OK);
        // Set again in every round, after Open, since headers belong to the request that was
        // opened.
        ASSERT_EQ(engine.SetRequestHeader(u"Range", c.range), S_OK);
        // A 416 is still a complete answer, so Send succeeds and the status tells the outcome.
        ASSERT_EQ(engine.Send({}), S_OK);
        LONG status = 0;
        std::u16string contentRange;
        std::string body;
        EXPECT_EQ(engine.GetStatus(&status), S_OK);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(engine.GetResponseHeader(u"Content-Range", &contentRange), S_OK);
        EXPECT_EQ(Utf16ToUtf8(contentRange), c.contentRange);
        EXPECT_EQ(engine.GetResponseBody(&body), S_OK);
        EXPECT_EQ(body, c.body);
    }
}

TEST(DecodeResponseText, FollowsBomThenCharsetThenUtf8) {
    // A byte order mark decides before the charset, and an unknown charset name, or one shaped
    // like a path, falls back to UTF-8. Bytes that cannot be decoded become U+FFFD and the text
    // goes on after them. Some literals are split after a \x escape because a following hex digit
    // such as "a" would be taken into it. The UTF-16 bodies contain a zero byte, so their length
    // of 4 is given explicitly.
    struct Case {
        std::string body;
        const char* contentType;
        std::u16string text;
    } cases[] = {
        {"caf\xC3\xA9", "text/plain", u"caf\u00e9"},
        {"caf\xC3\xA9", "text/plain; charset=UTF-8", u"caf\u00e9"},
        {"\xEF\xBB\xBF"
         "a",
         "text/plain; charset=iso-8859-1", u"a"},  // the BOM wins
        {std::string("\xFF\xFE"
                     "a\0",
                     4),
         "", u"a"},
        {std::string("\xFE\xFF\0a", 4), "", u"a"},
        {"caf\xE9", "text/html; charset=\"ISO-8859-1\"", u"caf\u00e9"},
        {"\xD6\xD0\xCE\xC4", "text/plain;charset=gb2312", u"\u4e2d\u6587"},
        {"\xC4\xE3\xBA\xC3", "text/plain; charset=GBK", u"\u4f60\u597d"},
        {"\xCF\xF0", "text/plain; charset=windows-1251", u"\u041f\u0440"},
        {"caf\xC3\xA9", "text/plain; charset=no-such-charset", u"caf\u00e9"},
        {"caf\xC3\xA9", "text/plain; charset=../../x", u"caf\u00e9"},
        {"a\xFF"
         "b",
         "",
         u"a\uFFFD"
         u"b"},
        {"a\x81", "text/plain; charset=gbk", u"a\uFFFD"},  // cut double-byte character
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeResponseText(c.body, c.contentType), c.text) << c.body << " / " << c.contentType;
}

// Checks that the charset of the answer's Content-Type reaches the decoder: the four bytes are two
// GBK characters, whereas read as UTF-8 they would not be valid.
TEST_F(HttpEngineTest, ResponseTextUsesTheAnswersCharset) {
    service.Route("GET", "/gbk", FakeResponse{200, "text/plain; charset=gbk", {}, "\xD6\xD0\xCE\xC4"});
    ASSERT_EQ(Get("/gbk"), S_OK);
    std::u16string text;
    EXPECT_EQ(engine.GetResponseText(&text), S_OK);
    EXPECT_EQ(text, u"\u4e2d\u6587");
}

}  // namespace
