// The download's usage report: the query fragment for completions and failures, the escaping of its
// values, and which calls a report accepts in which order.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "interfaces/bedrock.h"
#include "net/download_feedbacker.h"
#include "net/net_text.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "testing/sound_task_recorder.h"

namespace vireola::net {
namespace {

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        song_ = vireola::testing::CreateByClass<ISongInfo>(CLSID_SongInfo);
        ASSERT_TRUE(song_);
        song_->put_SongID(u"11");
        song_->put_SongFileID(u"f11");
        song_->put_SongArtists(u"AC$DC");
        song_->put_SongTitle(u"Rock & Roll");
        song_->put_SongAlbum(u"Live");
        song_->put_SongVersion(u"");
        song_->put_SourcePage(u"online");
        song_->put_Bitrate(320);
    }
    void TearDown() override {
        song_.Release();
        CoUninitialize();
    }
    CComPtr<IDownloadFeedbacker> NewReport() {
        CComObject<CDownloadFeedbacker>* object = nullptr;
        EXPECT_EQ(CComObject<CDownloadFeedbacker>::CreateInstance(&object), S_OK);
        CComPtr<IDownloadFeedbacker> report(object);
        report->InitFeedbacker(song_);
        return report;
    }
    // The content with its start time replaced by "<time>"; "" while not ready.
    static std::string Content(IDownloadFeedbacker* report) {
        CComQIPtr<IFeedbacker> sendable(report);
        LPWSTR text = nullptr;
        if (!sendable->IsReadyToCommitFeedbackContent() || FAILED(sendable->GetFeedbackContent(&text)))
            return "";
        std::string content = Utf16ToUtf8(TakeText(text));
        const size_t at = content.find("&starttime=") + 11, end = content.find('&', at);
        const std::string time = content.substr(at, end - at);
        // "HH:MM:SS" once started, "00:00" before.
        const bool clock = time.size() == 8 && time[2] == ':' && time[5] == ':';
        if (clock || time == "00:00")
            content.replace(at, end - at, "<time>");
        return content;
    }

    CComPtr<ISongInfo> song_;
};

TEST_F(ReportTest, ContentTellsHowTheDownloadWent) {
    const std::string head =
        "&type=download&userid=u%201&songid=11&songfileid=f11&artist=AC%5eDC&title=Rock%20%26%20Roll"
        "&album=Live&songver=&colume=online&bitrate=320&starttime=<time>";
    using Steps = std::function<void(IDownloadFeedbacker*)>;
    struct Case {
        const char* name;
        Steps steps;
        std::string content;
    } cases[] = {
        {"complete from the cache",
         [](IDownloadFeedbacker* r) {
             r->FeedbackDownloadStarted(1, 0, const_cast<LPWSTR>(u"u 1"));
             r->FeedbackDownloadComplete();
         },
         head + "&iscached=1&isresuming=0&iserror=0"},
        {"link after 1500 ms, then a failure",
         [](IDownloadFeedbacker* r) {
             r->SetSongLinkTimeInfo(1500, 1);
             r->FeedbackDownloadStarted(0, 1, const_cast<LPWSTR>(u"u 1"));
             r->FeedbackDownloadError(const_cast<LPWSTR>(u"disk full: 100%"));
         },
         head + "&iscached=0&isresuming=1&iserror=1&issonglinkerror=0&songlinktime=1500"
                "&errorreason=disk%20full:%20100%25"},
        {"link failure without a start",
         [](IDownloadFeedbacker* r) {
             r->SetSongLinkTimeInfo(20, 0);
             r->FeedbackDownloadError(const_cast<LPWSTR>(u"song link select error"));
         },
         "&type=download&userid=&songid=11&songfileid=f11&artist=AC%5eDC&title=Rock%20%26%20Roll&album=Live"
         "&songver=&colume=online&bitrate=320&starttime=<time>&iscached=0&isresuming=0&iserror=1"
         "&issonglinkerror=1&songlinktime=20&errorreason=song%20link%20select%20error"},
        {"a long reason is cut to 512 characters",
         [](IDownloadFeedbacker* r) {
             r->FeedbackDownloadStarted(0, 0, const_cast<LPWSTR>(u"u 1"));
             r->FeedbackDownloadError(const_cast<LPWSTR>((std::u16string(510, u'x') + u"é€abc").c_str()));
         },
         head + "&iscached=0&isresuming=0&iserror=1&errorreason=" + std::string(510, 'x') +
             "%c3%a9%e2%82%ac"},
        {"a completion after an error changes nothing",
         [](IDownloadFeedbacker* r) {
             r->FeedbackDownloadStarted(0, 0, const_cast<LPWSTR>(u"u 1"));
             r->FeedbackDownloadError(const_cast<LPWSTR>(u"x"));
             EXPECT_EQ(r->FeedbackDownloadComplete(), E_FAIL);
             EXPECT_EQ(r->FeedbackDownloadError(const_cast<LPWSTR>(u"y")), E_FAIL);
         },
         head + "&iscached=0&isresuming=0&iserror=1&errorreason=x"},
        {"a second start is refused",
         [](IDownloadFeedbacker* r) {
             r->FeedbackDownloadStarted(0, 0, const_cast<LPWSTR>(u"u 1"));
             EXPECT_EQ(r->FeedbackDownloadStarted(1, 1, const_cast<LPWSTR>(u"other")), E_FAIL);
             r->FeedbackDownloadComplete();
         },
         head + "&iscached=0&isresuming=0&iserror=0"},
        {"no start, no report",
         [](IDownloadFeedbacker* r) { EXPECT_EQ(r->FeedbackDownloadComplete(), E_FAIL); }, ""},
    };
    for (const Case& c : cases) {
        CComPtr<IDownloadFeedbacker> report = NewReport();
        c.steps(report);
        EXPECT_EQ(Content(report), c.content) << c.name;
    }
}

// Identifiers come from service answers and pages: one holding "&" or "=" must not add a field.
TEST_F(ReportTest, IdentifiersAreEscapedLikeEveryOtherValue) {
    song_->put_SongID(u"11&userid=x");
    song_->put_SongFileID(u"f 1=2#%");
    CComPtr<IDownloadFeedbacker> report = NewReport();
    report->FeedbackDownloadError(const_cast<LPWSTR>(u"x"));
    const std::string content = Content(report);
    EXPECT_NE(content.find("&userid=&songid=11%26userid%3dx&songfileid=f%201%3d2%23%25&artist="),
              std::string::npos)
        << content;
}

TEST_F(ReportTest, ContentIsHandedOutOnlyWhenReady) {
    CComPtr<IDownloadFeedbacker> report = NewReport();
    CComQIPtr<IFeedbacker> sendable(report);
    LPWSTR text = nullptr;
    EXPECT_EQ(sendable->GetFeedbackContent(&text), E_FAIL);
    report->FeedbackDownloadError(const_cast<LPWSTR>(u"x"));
    EXPECT_EQ(sendable->GetFeedbackContent(nullptr), E_INVALIDARG);
    EXPECT_EQ(sendable->GetFeedbackContent(&text), S_OK);
    EXPECT_TRUE(Utf16ToUtf8(TakeText(text)).starts_with("&type=download&"));
}

}  // namespace
}  // namespace vireola::net
