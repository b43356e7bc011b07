/*
 * Drives a feedback sender through its COM interface against a fake HTTP service and checks what
 * reaches that service. The usual path is to attach an inbox to a service path, configure the
 * sender's URL, add reporters, and wait for arrivals. Reports arrive asynchronously, so a test
 * must wait for the expected count before it indexes the arrivals. Releasing the sender stops its
 * worker, which makes later counts final.
 */
#include "bedrock/feedback_mgr.h"

#include <gtest/gtest.h>

#include <future>

#include "bedrock/tests/feedback_reporter.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"

namespace vireola::bedrock {
namespace {

using testing::CTestReporter;
using testing::ReportInbox;
using vireola::testing::FakeService;

// EXPECT is used because gtest's ASSERT macros return without a value and so need a void function.
// The returned pointer takes the reference that keeps the new object alive.
CComPtr<IFeedbackMgr> NewSender() {
    CComObject<CFeedbackMgr>* object = nullptr;
    EXPECT_EQ(CComObject<CFeedbackMgr>::CreateInstance(&object), S_OK);
    return CComPtr<IFeedbackMgr>(object);
}

// The leading "&" on both strings lets the first key match and keeps "n" from matching the end of
// a longer key. For "a=1&n=late" and "n", the pattern is found at 4, the value starts at 7, and
// the result is "late".
std::string QueryValue(const std::string& query, const std::string& key) {
    std::string pattern = "&" + key + "=";
    std::string text = "&" + query;
    size_t at = text.find(pattern);
    if (at == std::string::npos)
        return "<missing>";
    at += pattern.size();
    // For the last key, find gives npos; npos - at is still larger than what remains, so substr
    // stops at the end of the text.
    return text.substr(at, text.find('&', at) - at);
}

TEST(FeedbackMgrTest, ReportersBeforeTheUrlIsConfiguredAreNeverKeptOrSent) {
    FakeService service;
    ReportInbox inbox;
    inbox.Attach(service, "/report");
    CComPtr<IFeedbackMgr> sender = NewSender();

    CTestReporter* early = nullptr;
    CComPtr<IFeedbacker> earlyReport = CTestReporter::Make(u"&n=early", true, &early);
    // Taken as a baseline because the test's own pointer already holds a reference; only a change
    // would show that the sender kept one.
    LONG before = early->References();
    EXPECT_EQ(sender->AddFeedbackObject(earlyReport), S_OK);
    EXPECT_EQ(early->References(), before);  // not kept

    ASSERT_EQ(sender->ConfigFeedbackUrl(vireola::Utf8ToUtf16(service.Url("/report?")).c_str()), S_OK);
    EXPECT_EQ(sender->AddFeedbackObject(CTestReporter::Make(u"&n=late", true)), S_OK);
    ASSERT_TRUE(inbox.WaitFor(1));
    sender.Release();  // stops the worker: nothing else can arrive after this
    auto arrivals = inbox.Arrivals();
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(QueryValue(arrivals[0].request.query, "n"), "late");
}

TEST(FeedbackMgrTest, ReadyReportsGoOutInOrderOnePerRoundPastOneNeverReady) {
    FakeService service;
    ReportInbox inbox;
    inbox.Attach(service, "/report");
    CComPtr<IFeedbackMgr> sender = NewSender();
    ASSERT_EQ(sender->ConfigFeedbackUrl(vireola::Utf8ToUtf16(service.Url("/report?")).c_str()), S_OK);

    // A raw pointer for looking inside the reporter; `never` keeps it valid after the sender lets
    // go.
    CTestReporter* waiting = nullptr;
    CComPtr<IFeedbacker> never = CTestReporter::Make(u"&n=never", false, &waiting);
    ASSERT_EQ(sender->AddFeedbackObject(never), S_OK);
    ASSERT_EQ(sender->AddFeedbackObject(CTestReporter::Make(u"&n=first", true)), S_OK);
    ASSERT_EQ(sender->AddFeedbackObject(CTestReporter::Make(u"&n=second", true)), S_OK);
    ASSERT_TRUE(inbox.WaitFor(2));

    auto arrivals = inbox.Arrivals();
    EXPECT_EQ(QueryValue(arrivals[0].request.query, "n"), "first");
    EXPECT_EQ(QueryValue(arrivals[1].request.query, "n"), "second");
    // One report per round: the second cannot come before a whole round has passed.
    EXPECT_GE(arrivals[1].at - arrivals[0].at, std::chrono::milliseconds(CFeedbackMgr::kRoundMs - 50));
    // It was added first, so it was asked again in later rounds without holding up the two behind
    // it.
    EXPECT_GE(waiting->asked.load(), 2);

    // The URL shape as the service sees it: the common keys, then the report's own.
    const std::string& query = arrivals[0].request.query;
    EXPECT_EQ(arrivals[0].request.path, "/report");
    EXPECT_EQ(query.rfind("pid=20000&url=&cht=", 0), 0u) << query;
    EXPECT_EQ(QueryValue(query, "ver"), "1.0.6.40");
    EXPECT_EQ(QueryValue(query, "ref"), "client");
    // "&n=first" is 8 characters, so this checks that the report's own part ends the query.
    EXPECT_EQ(query.substr(query.size() - 8), "&n=first");

    // The reporter that never became ready is still held, and is let go with the sender.
    LONG held = waiting->References();
    sender.Release();
    EXPECT_EQ(waiting->References(), held - 1);
    EXPECT_EQ(inbox.Arrivals().size(), 2u);
}

TEST(FeedbackMgrTest, ShutdownDoesNotWaitForASlowAnswer) {
    FakeService service;
    ReportInbox inbox;
    inbox.Attach(service, "/slow", std::chrono::seconds(120));
    CComPtr<IFeedbackMgr> sender = NewSender();
    ASSERT_EQ(sender->ConfigFeedbackUrl(vireola::Utf8ToUtf16(service.Url("/slow?")).c_str()), S_OK);
    ASSERT_EQ(sender->AddFeedbackObject(CTestReporter::Make(u"&n=slow", true)), S_OK);
    // The request must have reached the service before the release, or no answer would be
    // outstanding.
    ASSERT_TRUE(inbox.WaitFor(1));

    // Far less than the answer's delay: a sender that waited for the answer would miss this bound.
    auto released = std::async(std::launch::async, [&] { sender.Release(); });
    EXPECT_EQ(released.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Comes before `released` is destroyed, since the destructor of a std::async future blocks
    // until its task ends.
    service.Stop();
}

TEST(FeedbackMgrTest, TemplateIsTheConfiguredBaseWithTheCommonKeys) {
    CComPtr<IFeedbackMgr> sender = NewSender();
    ASSERT_EQ(sender->ConfigFeedbackUrl(u"https://svc.example/r?"), S_OK);
    LPWSTR url = nullptr;
    ASSERT_EQ(sender->GetFeedbackTemplate(&url), S_OK);
    std::string text = vireola::Utf16ToUtf8(url);
    CoTaskMemFree(url);
    EXPECT_EQ(text.rfind("https://svc.example/r?pid=20000&url=&cht=", 0), 0u) << text;
    // QueryValue expects the query without its "?". An absent key would give "<missing>", 9
    // characters, and fail too.
    EXPECT_EQ(QueryValue(text.substr(text.find('?') + 1), "ci").size(), 32u);
    EXPECT_EQ(sender->GetFeedbackTemplate(nullptr), E_POINTER);
    EXPECT_EQ(sender->AddFeedbackObject(nullptr), E_POINTER);
}

}  // namespace
}  // namespace vireola::bedrock
