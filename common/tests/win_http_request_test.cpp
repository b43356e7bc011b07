#include "common/win_http_request.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "common/hresult_message.h"
#include "platform/base/utf.h"
#include "platform/kernel/error.h"
#include "testing/fake_service.h"
#include "testing/recording_sink.h"

using vireola::Utf16ToUtf8;
using vireola::testing::FakeResponse;
using vireola::testing::FakeService;

namespace {

// A code no system table knows, so its text is the "HRESULT 0x..." form.
constexpr HRESULT kUnknownCode = HRESULT(0x80041234);

// A request object whose every call answers `hr` (and whose stream is `stream`).
class StandInRequest : public vireola::com::ScopedObject<IWinHttpRequest> {
public:
    // Shared by the request methods and by FindConnectionPoint, so one assignment switches the
    // object between failure and success.
    HRESULT hr = kUnknownCode;
    VARIANT stream{};            // what get_ResponseStream hands out when hr succeeds
    // Advise takes from the back, so {20, 10, 30} is handed out as 30, 10, 20. There must be an
    // entry for each Advise call, since back() on an empty vector is undefined.
    std::vector<DWORD> cookies;  // handed out by Advise, last first
    std::vector<DWORD> unadvised;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // Answered whatever hr says, so for AdviseEvent a failing hr shows up one step later, in
        // FindConnectionPoint.
        if (ppv && riid == __uuidof(IConnectionPointContainer)) {
            *ppv = &container_;
            return S_OK;
        }
        return vireola::com::ScopedObject<IWinHttpRequest>::QueryInterface(riid, ppv);
    }
    HRESULT GetTypeInfoCount(UINT*) override { return hr; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return hr; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return hr; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return hr;
    }
    HRESULT SetProxy(HTTPREQUEST_PROXY_SETTING, VARIANT, VARIANT) override { return hr; }
    HRESULT SetCredentials(BSTR, BSTR, HTTPREQUEST_SETCREDENTIALS_FLAGS) override { return hr; }
    HRESULT Open(BSTR, BSTR, VARIANT) override { return hr; }
    HRESULT SetRequestHeader(BSTR, BSTR) override { return hr; }
    HRESULT GetResponseHeader(BSTR, BSTR*) override { return hr; }
    HRESULT GetAllResponseHeaders(BSTR*) override { return hr; }
    HRESULT Send(VARIANT) override { return hr; }
    HRESULT get_Status(LONG*) override { return hr; }
    HRESULT get_StatusText(BSTR*) override { return hr; }
    HRESULT get_ResponseText(BSTR*) override { return hr; }
    HRESULT get_ResponseBody(VARIANT*) override { return hr; }
    HRESULT get_ResponseStream(VARIANT* body) override {
        // On failure the caller's VARIANT is left untouched.
        if (SUCCEEDED(hr))
            *body = stream;
        return hr;
    }
    HRESULT get_Option(WinHttpRequestOption, VARIANT*) override { return hr; }
    HRESULT put_Option(WinHttpRequestOption, VARIANT) override { return hr; }
    HRESULT WaitForResponse(VARIANT, VARIANT_BOOL* succeeded) override {
        *succeeded = VARIANT_FALSE;
        return hr;
    }
    HRESULT Abort() override { return hr; }
    HRESULT SetTimeouts(LONG, LONG, LONG, LONG) override { return hr; }
    HRESULT SetClientCertificate(BSTR) override { return hr; }
    HRESULT SetAutoLogonPolicy(WinHttpRequestAutoLogonPolicy) override { return hr; }

private:
    // Records what is unadvised; each Unadvise answers "no connection", which must be ignored.
    struct Point : vireola::com::ScopedObject<IConnectionPoint> {
        StandInRequest* owner = nullptr;
        HRESULT GetConnectionInterface(IID*) override { return E_NOTIMPL; }
        HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
        HRESULT Advise(IUnknown*, DWORD* cookie) override {
            *cookie = owner->cookies.back();
            owner->cookies.pop_back();
            return S_OK;
        }
        HRESULT Unadvise(DWORD cookie) override {
            // Recorded before the failure is returned, so the list shows attempts rather than
            // successes.
            owner->unadvised.push_back(cookie);
            return CONNECT_E_NOCONNECTION;
        }
        HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
    };
    struct Container : vireola::com::ScopedObject<IConnectionPointContainer> {
        // The point needs its owner because it reads the cookie lists, and the container reads hr,
        // from the enclosing request.
        explicit Container(StandInRequest* owner) { point.owner = owner; }
        Point point;
        HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
        HRESULT FindConnectionPoint(REFIID, IConnectionPoint** cp) override {
            *cp = SUCCEEDED(point.owner->hr) ? &point : nullptr;
            return point.owner->hr;
        }
    };
    // The container just stores this pointer; nothing reads through it during construction.
    Container container_{this};
};

// Turns a thrown text into a value to compare. A call that throws nothing yields "(no error)",
// which matches none of the expected messages; other exception types pass through and fail the
// test.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

// Each case in the table meets the same unknown code, so the whole text is predictable: the
// method's own prefix followed by "HRESULT 0x80041234". A wrong prefix would point a reader of the
// log to the wrong call.
TEST(CWinHttpRequest, FailuresRaiseTheMethodsMessage) {
    StandInRequest stand;
    auto request = CWinHttpRequest::Create(&stand);
    struct Case {
        const char* message;
        std::function<void()> call;
    } cases[] = {
        {"CWinHttpRequest::Open Failed: ", [&] { request->Open(u"GET", u"http://x/", true); }},
        {"CWinHttpRequest::SetRequestHeader Failed: ", [&] { request->SetRequestHeader(u"A", u"b"); }},
        {"CWinHttpRequest::Send Failed: ", [&] { request->Send(nullptr); }},
        {"CWinHttpRequest::GetResponseText Failed: ", [&] { request->GetResponseText(); }},
        {"CWinHttpRequest::GetResponseStream Failed: ", [&] { request->GetResponseStream(); }},
        {"CWinHttpRequest::GetResponseHeader Failed: ",
         [&] { request->GetResponseHeader(u"Content-Range"); }},
        {"CWinHttpRequest::GetStatus Failed: ", [&] { request->GetStatus(); }},
        {"CWinHttpRequest::Abort Failed: ", [&] { request->Abort(); }},
        {"CWinHttpRequest::AdviseEvent Failed: ",
         [&] {
             DWORD cookie = 7;
             request->AdviseEvent(&stand, cookie);
         }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.call), std::string(c.message) + "HRESULT 0x80041234");
    // rfind with position 0 is a starts-with test; what follows the prefix is not fixed here.
    EXPECT_EQ(
        ErrorOf([] { CWinHttpRequest::Create(nullptr); }).rfind("Create WinHttpRequest Object Failed: ", 0),
        0u);
    // A failing wait counts as finished and raises nothing.
    EXPECT_TRUE(request->WaitForResponse(0));
    stand.hr = S_OK;
    EXPECT_FALSE(request->WaitForResponse(0));
}

// The HRESULT is S_OK throughout, so the error must come from examining the VARIANT. A wrong type
// and a VT_UNKNOWN object that is no IStream give the same message.
TEST(CWinHttpRequest, StreamThatIsNoStreamIsAnError) {
    StandInRequest stand;
    stand.hr = S_OK;
    auto request = CWinHttpRequest::Create(&stand);
    const std::string message =
        "CWinHttpRequest::GetResponseStream Failed: Can not convert VARIANT to IStream*!\n";
    EXPECT_EQ(ErrorOf([&] { request->GetResponseStream(); }), message);  // VT_EMPTY
    stand.stream.vt = VT_UNKNOWN;
    stand.stream.punkVal = &stand;  // an object, but not a stream
    EXPECT_EQ(ErrorOf([&] { request->GetResponseStream(); }), message);
}

TEST(CWinHttpRequest, UnadviseTriesEveryCookieAndNeverRaises) {
    StandInRequest stand;
    stand.hr = S_OK;
    stand.cookies = {20, 10, 30};
    {
        auto request = CWinHttpRequest::Create(&stand);
        request->UnadviseAll();  // no cookies: nothing is called
        EXPECT_TRUE(stand.unadvised.empty());
        request->Unadvise(42);  // not recorded: only the system call is tried
        EXPECT_EQ(stand.unadvised, std::vector<DWORD>{42});

        DWORD cookie = 0;
        for (DWORD expected : {30u, 10u, 20u}) {
            request->AdviseEvent(&stand, cookie);
            EXPECT_EQ(cookie, expected);
        }
        request->Unadvise(10);
        stand.unadvised.clear();
    }
    // The destructor unadvises what is left, in ascending order.
    EXPECT_EQ(stand.unadvised, (std::vector<DWORD>{20, 30}));
}

TEST(GetHResultMessage, TrimsLineBreaksOrFallsBackToTheCode) {
    EXPECT_EQ(GetHResultMessage(kUnknownCode), u"HRESULT 0x80041234");

    LPWSTR raw = nullptr;
    // The expected text is read from the system, as its wording can differ between systems. With
    // ALLOCATE_BUFFER the function stores a pointer through the buffer argument, hence the cast,
    // and the caller frees it with LocalFree.
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(E_ACCESSDENIED), 0, reinterpret_cast<LPWSTR>(&raw), 0, nullptr);
    ASSERT_GT(n, 2u);
    std::u16string system(raw, n);
    LocalFree(raw);
    ASSERT_EQ(system.substr(system.size() - 2), u"\r\n");
    // Just the closing line break is dropped; the rest must equal the system's text.
    EXPECT_EQ(GetHResultMessage(E_ACCESSDENIED), system.substr(0, system.size() - 2));
}

// Escaping works on the UTF-8 bytes: U+00E9 is c3 a9 and becomes "%c3%a9". A percent sign is
// escaped even in text that looks escaped already, so a value must pass through once: "a&b" gives
// "a%26b", and a second pass would give "a%2526b".
TEST(EscapeUrlText, KeepsUnreservedAndEscapesTheRestAsLowerCaseHex) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {nullptr, u""},
        {u"", u""},
        {u"a b&c=d+e?f", u"a%20b%26c%3dd%2be%3ff"},
        {u"Az09/:-._~!'()*", u"Az09/:-._~!'()*"},
        {u"\u00e9", u"%c3%a9"},
        {u"\u4e2d", u"%e4%b8%ad"},
        {u"\x01\t\x7f#\"<>", u"%01%09%7f%23%22%3c%3e"},
        {u"100%", u"100%25"},  // a value with "%" reaches the service as written
        {u"a%26b", u"a%2526b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeUrlText(c.in), c.out) << Utf16ToUtf8(c.in);

    // Each space becomes the three characters "%20", so 400 of them give 1200.
    std::u16string longText(400, u' ');
    EXPECT_EQ(EscapeUrlText(longText.c_str()).size(), 1200u);  // well past any first buffer
}

// The wrapper over the real request object, against the loopback service.
class Sink : public vireola::testing::RecordingSink<IWinHttpRequestEvents> {
public:
    void OnResponseStart(LONG, BSTR) override {}
    void OnResponseDataAvailable(SAFEARRAY**) override {}
    // Of the four events just the two endings are noted, so a non-empty call list means the
    // exchange is over.
    void OnResponseFinished() override { Note("finished"); }
    void OnError(LONG, BSTR) override { Note("error"); }

    // The exchange's ending: "finished" or "error"; "no ending" when none came within the wait's limit.
    std::string Wait() {
        if (!WaitUntil([](const std::vector<std::string>& calls) { return !calls.empty(); }))
            return "no ending";
        return Calls().front();
    }
};

TEST(CWinHttpRequest, AsynchronousExchangeAsTheRequestClassesUseIt) {
    FakeService service;
    FakeResponse file;
    file.body = "0123456789";
    // Makes the service honour the Range header: "bytes=4-" of ten bytes gives status 206 and the
    // six bytes 4 to 9.
    file.ranges = true;
    service.Route("GET", "/file", file);
    Sink sink;

    auto request = CWinHttpRequest::Create();
    request->SetRequestId(5);
    EXPECT_EQ(request->GetRequestId(), 5u);
    request->Open(u"GET", service.UrlW("/file").c_str(), true);
    request->SetRequestHeader(u"Range", u"bytes=4-");
    DWORD cookie = 0;
    // Connected before Send, so that no event of the exchange can come before the sink is
    // listening.
    request->AdviseEvent(&sink, cookie);
    EXPECT_NE(cookie, 0u);
    request->Send(nullptr);
    EXPECT_EQ(sink.Wait(), "finished");
    // Once the finish has been signalled, even a zero wait must report completion.
    EXPECT_TRUE(request->WaitForResponse(0));

    EXPECT_EQ(request->GetStatus(), 206);
    EXPECT_EQ(request->GetResponseHeader(u"Content-Range"), u"bytes 4-9/10");
    EXPECT_EQ(request->GetResponseText(), u"456789");
    // The body was already read as text above; the stream must still deliver it from its first
    // byte.
    CComPtr<IStream> stream = request->GetResponseStream();
    char buffer[16] = {};
    ULONG read = 0;
    stream->Read(buffer, sizeof buffer, &read);
    EXPECT_EQ(std::string(buffer, read), "456789");
    auto log = service.Requests();
    ASSERT_EQ(log.size(), 1u);
    // Send(nullptr) must put no body on the wire.
    EXPECT_EQ(log[0].body, "");
    EXPECT_EQ(log[0].Header("Range"), "bytes=4-");

    // Uses the finished request again: the refused Open throws, and after it the status 206 of the
    // earlier exchange can no longer be read.
    EXPECT_EQ(ErrorOf([&] {
                  request->Open(u"GET", u"file:///etc/passwd", true);
              }).rfind("CWinHttpRequest::Open Failed: ", 0),
              0u);
    EXPECT_EQ(ErrorOf([&] { request->GetStatus(); }).rfind("CWinHttpRequest::GetStatus Failed: ", 0), 0u);
}

}  // namespace
