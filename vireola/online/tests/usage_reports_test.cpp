// The main program's usage reports: their query fragments, every value escaped, and the queueing
// functions handing them to the report sender, which sends them to the service.
#include "vireola/online/usage_reports.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "testing/fake_service.h"
#include "vireola/tests/list_db_fixtures.h"

using namespace vireolatest;
using vireola::Utf16ToUtf8;

namespace {

// Builds a report of the given class, lets the caller fill it and returns its query fragment as
// UTF-8. The checks are EXPECT rather than ASSERT because a function that returns a value cannot
// use ASSERT, so a failed check is recorded and the code runs on.
template <class Report>
std::string ContentOf(const std::function<void(Report*)>& fill) {
    CComObject<Report>* report = nullptr;
    EXPECT_EQ(CComObject<Report>::CreateInstance(&report), S_OK);
    // CreateInstance hands back an object whose count is still zero. This pointer takes the first
    // reference before the report is filled, and releasing it on return destroys the report.
    CComPtr<IFeedbacker> held(report);
    fill(report);
    EXPECT_EQ(held->IsReadyToCommitFeedbackContent(), 1);
    LPWSTR content = nullptr;
    EXPECT_EQ(held->GetFeedbackContent(&content), S_OK);
    return Utf16ToUtf8(Take(content));
}

CComPtr<ISongInfo> SongWithId(const std::u16string& id) {
    CComPtr<ISongInfo> song = NewSong(u"Song");
    song->put_SongID(id.c_str());
    return song;
}

// Each value is escaped on its own, so it cannot end its field or start another: & becomes %26, =
// becomes %3d and ? becomes %3f, while the colon, slashes and dots of an address stay. The
// fragments are built while the table is initialised, before the comparing loop starts.
TEST(UsageReports, FragmentsCarryEveryValueEscaped) {
    const std::string os = Utf16ToUtf8(GetOSVersionString());
    // The version string depends on the build's pointer size, so the start-up case below appends
    // the computed string instead of a fixed one.
    EXPECT_EQ(os, sizeof(void*) == 8 ? "10.0_x64_" : "10.0_x86_");
    struct Case {
        const char* name;
        std::string content, expected;
    } cases[] = {
        {"advert", ContentOf<CADInfoFeedbacker>([](CADInfoFeedbacker* r) {
             // A space becomes %20 and é becomes its two UTF-8 bytes, %c3%a9. The %41 in the
             // second address is not taken as already escaped: its percent sign is escaped too,
             // giving %2541.
             r->InitFeedbacker(u"IMAGE", u"Show", u"http://a.example/x.png?a=1&b=2 é",
                               u"http://go.example/%41");
         }),
         "&type=adinfo&adType=IMAGE&actionType=Show&adInfo=http://a.example/x.png%3fa%3d1%26b%3d2%20%c3%a9"
         "&adUrl=http://go.example/%2541"},
        {"advert with values that would add keys", ContentOf<CADInfoFeedbacker>([](CADInfoFeedbacker* r) {
             // Null strings leave their keys in place with empty values.
             r->InitFeedbacker(u"TEXT&sign=0", u"Click", nullptr, nullptr);
         }),
         "&type=adinfo&adType=TEXT%26sign%3d0&actionType=Click&adInfo=&adUrl="},
        {"start-up", ContentOf<CBootFeedbacker>([](CBootFeedbacker*) {}), "&type=startup&os=" + os},
        {"empty lyric", ContentOf<CEmptyLyricFeedbacker>([](CEmptyLyricFeedbacker* r) {
             r->InitFeedbacker(SongWithId(u"s 1&type=x"));
         }),
         "&type=empty_lyric&songid=s%201%26type%3dx"},
        {"empty lyric without a song",
         ContentOf<CEmptyLyricFeedbacker>([](CEmptyLyricFeedbacker* r) { r->InitFeedbacker(nullptr); }),
         "&type=empty_lyric&songid="},
        {"shared song", ContentOf<CShareSongFeedbacker>([](CShareSongFeedbacker* r) {
             r->InitFeedbacker(SongWithId(u"42"));
         }),
         "&type=share_song&songid=42"},
        {"automatic login", ContentOf<CUserLogInFeedbacker>([](CUserLogInFeedbacker* r) {
             // The third argument comes out as blogin and the fourth as bauto, the reverse of
             // their order in the fragment. The next case passes 1, 0 and gets bauto=0&blogin=1,
             // which tells the two apart.
             r->InitFeedbacker(const_cast<LPWSTR>(u"u=1"), const_cast<LPWSTR>(u"test"), 1, 1);
         }),
         "&type=login&uid=u%3d1&utype=test&bauto=1&blogin=1"},
        {"login by the listener", ContentOf<CUserLogInFeedbacker>([](CUserLogInFeedbacker* r) {
             r->InitFeedbacker(const_cast<LPWSTR>(u"7"), const_cast<LPWSTR>(u"demo"), 1, 0);
         }),
         "&type=login&uid=7&utype=demo&bauto=0&blogin=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.content, c.expected) << c.name;
}

// Queues one report of each kind and waits until the fake service has received them, in the order
// they were queued.
TEST(UsageReports, QueuedReportsReachTheService) {
    vireola::testing::FakeService service;
    CComPtr<IFeedbackMgr> sender;
    ASSERT_EQ(sender.CoCreateInstance(CLSID_FeedbackMgr, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    ASSERT_EQ(sender->ConfigFeedbackUrl(vireola::Utf8ToUtf16(service.Url("/report?")).c_str()), S_OK);

    // A shared song without a song is turned down with S_FALSE and must send nothing, so the
    // expected list has no entry for it. An empty lyric without a song is accepted below and
    // arrives with an empty songid.
    EXPECT_EQ(SendShareSongFeedback(nullptr), S_FALSE);
    EXPECT_EQ(SendBootFeedback(), S_OK);
    EXPECT_EQ(SendAdInfoFeedback(u"PROMOPANE", u"Show", u"", u""), S_OK);
    EXPECT_EQ(SendEmptyLyricFeedback(nullptr), S_OK);
    EXPECT_EQ(SendShareSongFeedback(SongWithId(u"9")), S_OK);
    EXPECT_EQ(SendUserLogInFeedback(u"u1", u"test", 0), S_OK);
    const std::vector<std::string> expected = {
        "&type=startup&os=", "&type=adinfo&adType=PROMOPANE&actionType=Show&adInfo=&adUrl=",
        "&type=empty_lyric&songid=", "&type=share_song&songid=9",
        "&type=login&uid=u1&utype=test&bauto=0&blogin=1"};
    // One report per turn of the sender; the limit only guards against a hang.
    std::vector<std::string> sent;
    // Waits at most 600 times 50 ms, about 30 seconds, and stops as soon as enough requests have
    // come in. The list is rebuilt from all requests on each pass, so none is counted twice.
    for (int i = 0; i < 600 && sent.size() < expected.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sent.clear();
        for (const auto& request : service.Requests())
            sent.push_back(request.query);
    }
    // Must stop the test on a mismatch, since the loop below indexes sent by the positions of
    // expected.
    ASSERT_EQ(sent.size(), expected.size());
    // Looks for the fragment inside the query, so other text around it is allowed. That is also
    // why the start-up entry can end at os= without naming the version.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(sent[i].find(expected[i]), std::string::npos) << sent[i];
    sender->ConfigFeedbackUrl(nullptr);
}

}  // namespace
