#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "platform/atl/atlbase.h"
#include "platform/base/utf.h"
#include "platform/winhttp/httprequest.h"
#include "platform/winhttp/tests/winhttp_hr.h"
#include "testing/fake_service.h"
#include "testing/recording_sink.h"

using vireola::Utf16ToUtf8;
using vireola::testing::FakeResponse;
using vireola::testing::FakeService;

namespace {

std::string Bytes(SAFEARRAY* psa) {
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(psa, 1, &lower);
    SafeArrayGetUBound(psa, 1, &upper);
    void* data = nullptr;
    if (upper < lower || FAILED(SafeArrayAccessData(psa, &data)))
        return {};
    std::string out(static_cast<const char*>(data), size_t(upper - lower) + 1);
    SafeArrayUnaccessData(psa);
    return out;
}

// A sink that records the events as text lines, the body's bytes apart, and signals the last one.
// It lives in the fixture; WaitReleased tells when no one else holds it any more.
class Sink : public vireola::testing::RecordingSink<IWinHttpRequestEvents> {
public:
    ULONG Release() override {
        return ChangeAndWake([this] { return RecordingSink::Release(); });
    }
    void WaitReleased() {
        WaitUntil([this](const std::vector<std::string>&) { return References() == 1; });
    }

    void OnResponseStart(LONG status, BSTR contentType) override {
        Note("start " + std::to_string(status) + " " + Utf16ToUtf8(contentType));
    }
    void OnResponseDataAvailable(SAFEARRAY** data) override {
        VARTYPE vt = VT_EMPTY;
        SafeArrayGetVartype(*data, &vt);
        EXPECT_EQ(vt, VT_UI1);
        std::lock_guard lock(bodyMutex_);
        body += Bytes(*data);
    }
    void OnResponseFinished() override { Last("finished"); }
    void OnError(LONG number, BSTR description) override {
        EXPECT_GT(SysStringLen(description), 0u);
        char hex[16];
        snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(number));
        Last(std::string("error ") + hex);
    }

    void WaitDone() {
        WaitUntil([this](const std::vector<std::string>&) { return done_.load(); });
    }

    std::string body;
    std::function<void()> onFinished;

private:
    void Last(std::string e) {
        Note(std::move(e));
        if (onFinished)
            onFinished();
        ChangeAndWake([this] { done_ = true; });
    }

    std::mutex bodyMutex_;
    std::atomic<bool> done_{false};
};

class RequestObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_WinHttpRequest, nullptr, CLSCTX_INPROC_SERVER, IID_IWinHttpRequest,
                                   reinterpret_cast<void**>(&request)),
                  S_OK);
    }
    HRESULT Open(const char* path, bool async) {
        return request->Open(CComBSTR(u"GET"), CComBSTR(service.UrlW(path).c_str()), CComVariant(async));
    }

    FakeService service;
    Sink sink;  // outlives the request, which may still hold it
    CComPtr<IWinHttpRequest> request;
};

TEST_F(RequestObjectTest, SynchronousAnswerReadsAsTextBodyAndStream) {
    service.Route("GET", "/song",
                  FakeResponse{200, "text/xml; charset=utf-8", {{"X-A", "1"}}, "<r>\xC3\xA9</r>"});
    ASSERT_EQ(Open("/song", false), S_OK);
    ASSERT_EQ(request->Send(CComVariant()), S_OK);

    LONG status = 0;
    EXPECT_EQ(request->get_Status(&status), S_OK);
    EXPECT_EQ(status, 200);
    CComBSTR text, header, statusText;
    EXPECT_EQ(request->get_ResponseText(&text), S_OK);
    EXPECT_EQ(std::u16string(text.m_str), u"<r>\u00e9</r>");
    EXPECT_EQ(request->GetResponseHeader(CComBSTR(u"x-a"), &header), S_OK);
    EXPECT_EQ(std::u16string(header.m_str), u"1");
    EXPECT_EQ(request->get_StatusText(&statusText), S_OK);
    EXPECT_EQ(std::u16string(statusText.m_str), u"OK");

    CComVariant body;
    ASSERT_EQ(request->get_ResponseBody(&body), S_OK);
    ASSERT_EQ(body.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(Bytes(body.parray), "<r>\xC3\xA9</r>");

    CComVariant streamVariant;
    ASSERT_EQ(request->get_ResponseStream(&streamVariant), S_OK);
    ASSERT_EQ(streamVariant.vt, VT_UNKNOWN);
    CComPtr<IStream> stream;
    ASSERT_EQ(streamVariant.punkVal->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)), S_OK);
    char buffer[64] = {};
    ULONG read = 0;
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_FALSE);  // short read at the end
    EXPECT_EQ(std::string(buffer, read), "<r>\xC3\xA9</r>");
    STATSTG stat;
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 9u);
    EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
}

TEST_F(RequestObjectTest, PostSendsStringAndByteBodies) {
    service.Route("POST", "/post", FakeResponse{});
    ASSERT_EQ(request->Open(CComBSTR(u"POST"), CComBSTR(service.UrlW("/post").c_str()), CComVariant(false)),
              S_OK);
    ASSERT_EQ(
        request->SetRequestHeader(CComBSTR(u"Content-Type"), CComBSTR(u"application/x-www-form-urlencoded")),
        S_OK);
    ASSERT_EQ(request->Send(CComVariant(u"content=%3c\u00e9")), S_OK);

    CComVariant bytes;
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(bytes.parray, &data), S_OK);
    memcpy(data, "a\0b", 3);
    SafeArrayUnaccessData(bytes.parray);
    ASSERT_EQ(request->Open(CComBSTR(u"POST"), CComBSTR(service.UrlW("/post").c_str()), CComVariant(false)),
              S_OK);
    ASSERT_EQ(request->Send(bytes), S_OK);

    // A null string is no body at all.
    ASSERT_EQ(request->Open(CComBSTR(u"POST"), CComBSTR(service.UrlW("/post").c_str()), CComVariant(false)),
              S_OK);
    CComVariant nullText;
    nullText.vt = VT_BSTR;
    nullText.bstrVal = nullptr;
    ASSERT_EQ(request->Send(nullText), S_OK);

    auto log = service.Requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].body, "content=%3c\xC3\xA9");
    EXPECT_EQ(log[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(log[1].body, std::string("a\0b", 3));
    EXPECT_EQ(log[2].body, "");
    EXPECT_EQ(log[2].Header("Content-Length"), "0");
}

TEST_F(RequestObjectTest, AsynchronousEventsReachTheAdvisedSink) {
    FakeResponse answer;
    answer.body = std::string(200, 'a') + std::string(200, 'b');
    answer.chunkSize = 100;
    answer.chunkInterval = std::chrono::milliseconds(5);
    service.Route("GET", "/data", answer);
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(request, &sink, IID_IWinHttpRequestEvents, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);

    ASSERT_EQ(Open("/data", true), S_OK);
    ASSERT_EQ(request->Send(CComVariant()), S_OK);
    VARIANT_BOOL succeeded = VARIANT_FALSE;
    EXPECT_EQ(request->WaitForResponse(CComVariant(-1L), &succeeded), S_OK);
    EXPECT_EQ(succeeded, VARIANT_TRUE);
    sink.WaitDone();
    EXPECT_EQ(sink.Calls(), (std::vector<std::string>{"start 200 text/plain", "finished"}));
    EXPECT_EQ(sink.body, answer.body);

    // After Unadvise the sink hears nothing more and holds no reference.
    ASSERT_EQ(AtlUnadvise(request, IID_IWinHttpRequestEvents, cookie), S_OK);
    EXPECT_EQ(AtlUnadvise(request, IID_IWinHttpRequestEvents, cookie), CONNECT_E_NOCONNECTION);
    sink.WaitReleased();
    ASSERT_EQ(Open("/data", false), S_OK);
    ASSERT_EQ(request->Send(CComVariant()), S_OK);
    EXPECT_EQ(sink.Calls().size(), 2u);
}

TEST_F(RequestObjectTest, AnUnkeptBodyReachesOnlyTheEvents) {
    FakeResponse answer;
    answer.body = std::string(300000, 'x');
    service.Route("GET", "/big", answer);
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(request, &sink, IID_IWinHttpRequestEvents, &cookie), S_OK);
    ASSERT_EQ(request->put_Option(WinHttpRequestOption_KeepResponseBody, CComVariant(false)), S_OK);
    CComVariant keep;
    ASSERT_EQ(request->get_Option(WinHttpRequestOption_KeepResponseBody, &keep), S_OK);
    EXPECT_EQ(keep.boolVal, VARIANT_FALSE);
    ASSERT_EQ(Open("/big", true), S_OK);
    ASSERT_EQ(request->Send(CComVariant()), S_OK);
    sink.WaitDone();
    EXPECT_EQ(sink.body, answer.body);
    CComVariant body;
    ASSERT_EQ(request->get_ResponseBody(&body), S_OK);
    LONG upper = 0;
    SafeArrayGetUBound(body.parray, 1, &upper);
    EXPECT_EQ(upper, -1);
}

TEST_F(RequestObjectTest, FailuresComeAsWinHttpHresultsAndOnError) {
    service.Route("GET", "/evil", FakeResponse{302, "text/plain", {{"Location", "file:///etc/passwd"}}, ""});
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(request, &sink, IID_IWinHttpRequestEvents, &cookie), S_OK);
    ASSERT_EQ(Open("/evil", true), S_OK);
    ASSERT_EQ(request->Send(CComVariant()), S_OK);
    VARIANT_BOOL succeeded = VARIANT_FALSE;
    EXPECT_EQ(request->WaitForResponse(CComVariant(), &succeeded), HRESULT(0x80072F7C));
    EXPECT_EQ(succeeded, VARIANT_TRUE);
    sink.WaitDone();
    EXPECT_EQ(sink.Calls(), (std::vector<std::string>{"error 80072f7c"}));

    EXPECT_EQ(request->Open(CComBSTR(u"GET"), CComBSTR(u"file:///etc/passwd"), CComVariant()),
              WinHttpHr(ERROR_WINHTTP_UNRECOGNIZED_SCHEME));
    LONG status;
    EXPECT_EQ(request->get_Status(&status), WinHttpHr(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN));
}

TEST_F(RequestObjectTest, OptionsControlRedirectsAndRefuseIgnoringCertificates) {
    service.Route("GET", "/old", FakeResponse{302, "text/plain", {{"Location", "/new"}}, "moved"});
    service.Route("GET", "/new", FakeResponse{200, "text/plain", {}, "new"});

    CComVariant url;
    ASSERT_EQ(Open("/old", false), S_OK);
    ASSERT_EQ(request->Send(CComVariant()), S_OK);
    ASSERT_EQ(request->get_Option(WinHttpRequestOption_URL, &url), S_OK);
    EXPECT_EQ(std::u16string(url.bstrVal), service.UrlW("/new"));

    ASSERT_EQ(request->put_Option(WinHttpRequestOption_EnableRedirects, CComVariant(false)), S_OK);
    ASSERT_EQ(Open("/old", false), S_OK);
    ASSERT_EQ(request->Send(CComVariant()), S_OK);
    LONG status = 0;
    EXPECT_EQ(request->get_Status(&status), S_OK);
    EXPECT_EQ(status, 302);

    EXPECT_EQ(request->put_Option(WinHttpRequestOption_SslErrorIgnoreFlags, CComVariant(0x3300L)),
              E_INVALIDARG);
    EXPECT_EQ(request->put_Option(WinHttpRequestOption_SslErrorIgnoreFlags, CComVariant(0L)), S_OK);
    EXPECT_EQ(request->SetClientCertificate(CComBSTR(u"x")), E_NOTIMPL);
}

TEST_F(RequestObjectTest, OwnerMayReleaseTheObjectFromTheFinishedEvent) {
    service.Route("GET", "/x", FakeResponse{200, "text/plain", {}, "x"});
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(request, &sink, IID_IWinHttpRequestEvents, &cookie), S_OK);
    ASSERT_EQ(Open("/x", true), S_OK);
    IWinHttpRequest* raw = request.Detach();
    sink.onFinished = [raw] { raw->Release(); };  // the last reference goes on the exchange's thread
    ASSERT_EQ(raw->Send(CComVariant()), S_OK);
    sink.WaitDone();
    sink.WaitReleased();
    EXPECT_EQ(sink.Calls().back(), "finished");
}

TEST(RequestObject, ConnectionPointAnswersOnlyForItsEvents) {
    CComPtr<IWinHttpRequest> request;
    ASSERT_EQ(CreateWinHttpRequest(IID_IWinHttpRequest, reinterpret_cast<void**>(&request)), S_OK);
    CComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(request->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
              S_OK);
    CComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &point), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(IID_IWinHttpRequestEvents, &point), S_OK);
    IID iid;
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, IID_IWinHttpRequestEvents);
    // A sink without the events interface cannot connect.
    CComPtr<IWinHttpRequest> notASink;
    ASSERT_EQ(CreateWinHttpRequest(IID_IWinHttpRequest, reinterpret_cast<void**>(&notASink)), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(notASink, &cookie), CONNECT_E_CANNOTCONNECT);
}

}  // namespace
