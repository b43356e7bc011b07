// The resuming downloader against the loopback service: resumes after dropped connections, and
// every kind of bad answer ends in a failure or a complete file, never a corrupt one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "net/http_downloader.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/winhttp/http_engine.h"
#include "testing/fake_service.h"
#include "testing/recording_sink.h"

namespace vireola::net {
namespace {

using vireola::testing::FakeRequest;
using vireola::testing::FakeResponse;
using vireola::testing::FakeService;

// Notes "connect", "complete N" and "failed N".
class DownloadRecorder : public vireola::testing::RecordingSink<IHttpDownloaderEvents> {
public:
    void OnDownloadComplete(LONG status) override { Note("complete " + std::to_string(status)); }
    void OnDownloadFailed(LONG errNum, LPWSTR) override { Note("failed " + std::to_string(errNum)); }
    void OnDownloadConnect() override { Note("connect"); }
    void OnProgressChanged(ULONG, ULONG total) override { lastTotal_ = total; }

    // The next ending ("complete N" or "failed N"); the limit only guards against a hang.
    std::string WaitForEnd() {
        std::vector<std::string> endings;
        WaitUntil([&](const std::vector<std::string>& calls) {
            endings.clear();
            for (const std::string& call : calls)
                if (call != "connect")
                    endings.push_back(call);
            return ended_ < endings.size();
        });
        return ended_ < endings.size() ? endings[ended_++] : "none";
    }
    int connects() { return Count("connect"); }
    ULONG lastTotal() const { return lastTotal_; }

private:
    size_t ended_ = 0;
    std::atomic<ULONG> lastTotal_{0};
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/net-download-XXXXXX";
        dir_ = mkdtemp(pattern);
        path_ = dir_ + "/song.tmp";
        std::mt19937 random(7);
        source_.resize(200000);
        for (char& c : source_)
            c = static_cast<char>(random());
        ASSERT_EQ(CHttpDownloader::CreateInstance(&downloader_), S_OK);
        CComQIPtr<IConnectionPointContainer> container(downloader_);
        CComPtr<IConnectionPoint> point;
        container->FindConnectionPoint(__uuidof(IHttpDownloaderEvents), &point);
        point->Advise(static_cast<IHttpDownloaderEvents*>(&recorder_), &cookie_);
    }
    void TearDown() override {
        downloader_->StopDownload();
        downloader_.Release();
        service_.Stop();
        std::filesystem::remove_all(dir_);
    }
    void Init(const std::string& route) {
        downloader_->Init(const_cast<LPWSTR>(service_.UrlW(route).c_str()),
                          const_cast<LPWSTR>(Utf8ToUtf16(path_).c_str()));
    }
    std::vector<std::string> Ranges() {
        std::vector<std::string> ranges;
        for (const FakeRequest& r : service_.Requests())
            ranges.push_back(r.Header("Range"));
        return ranges;
    }

    FakeService service_;
    std::string dir_, path_, source_;
    CComPtr<IHttpDownloader> downloader_;
    DownloadRecorder recorder_;
    DWORD cookie_ = 0;
};

TEST_F(DownloaderTest, DroppedConnectionsResumeWhereTheFileEnds) {
    // The first three answers break off at 30 %, 60 % and 99 % of the file.
    const size_t drops[] = {60000, 120000, 198000};
    int answered = 0;
    std::mutex mutex;
    service_.Route("GET", "/song", [&](const FakeRequest& request) {
        FakeResponse answer;
        answer.body = source_;
        answer.ranges = true;
        answer.chunkSize = 8192;
        std::lock_guard lock(mutex);
        if (answered < 3) {
            const size_t start = std::stoul(request.Header("Range").substr(6));
            answer.dropAfter = drops[answered] - start;
        }
        ++answered;
        return answer;
    });
    Init("/song");
    for (const char* expected : {"failed", "failed", "failed", "complete 206"}) {
        downloader_->StartDownload();
        EXPECT_EQ(recorder_.WaitForEnd().rfind(expected, 0), 0u) << expected;
    }
    EXPECT_EQ(ReadFile(path_), source_);
    EXPECT_EQ(Ranges(),
              (std::vector<std::string>{"bytes=0-", "bytes=60000-", "bytes=120000-", "bytes=198000-"}));
    EXPECT_EQ(recorder_.connects(), 1);
    EXPECT_EQ(downloader_->GetTotalFileSize(), 200000u);

    // A new downloader over the finished file resumes at its end.
    CComPtr<IHttpDownloader> again;
    CHttpDownloader::CreateInstance(&again);
    again->Init(const_cast<LPWSTR>(service_.UrlW("/song").c_str()),
                const_cast<LPWSTR>(Utf8ToUtf16(path_).c_str()));
    EXPECT_EQ(again->IsResumingDownload(), 1);
    EXPECT_EQ(again->GetDownloadedSize(), 200000u);
}

TEST_F(DownloaderTest, BadAnswersFailOrStartAgainButNeverCorrupt) {
    struct Case {
        const char* what;
        std::string local;  // bytes already in the file
        FakeResponse answer;
        std::string ending;
        std::string file;  // the file afterwards
    };
    FakeResponse whole;  // 200 with the whole file, whatever was asked
    whole.body = source_;
    FakeResponse wrongRange;
    wrongRange.status = 206;
    wrongRange.headers = {{"Content-Range", "bytes 0-199999/200000"}};
    wrongRange.body = source_;
    FakeResponse shortBody;  // announces 200000 bytes but the exchange ends cleanly after 1000
    shortBody.status = 206;
    shortBody.headers = {{"Content-Range", "bytes 1000-1999/200000"}};
    shortBody.body = source_.substr(1000, 1000);
    FakeResponse missing;
    missing.status = 404;
    missing.body = "not here";
    FakeResponse redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", "ftp://127.0.0.1/song"}};
    const std::string head = source_.substr(0, 1000);
    const Case cases[] = {
        {"200 for a ranged request", "garbage!!", whole, "complete 200", source_},
        {"206 from another offset", head, wrongRange, "failed", head},
        {"body shorter than announced", head, shortBody, "failed", source_.substr(0, 2000)},
        {"404 with a body", "", missing, "complete 404", ""},
        {"redirect to another scheme", "", redirect, "failed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        { std::ofstream(path_, std::ios::binary | std::ios::trunc) << c.local; }
        service_.Route("GET", "/bad", c.answer);
        CComPtr<IHttpDownloader> downloader;
        CHttpDownloader::CreateInstance(&downloader);
        CComQIPtr<IConnectionPointContainer> container(downloader);
        CComPtr<IConnectionPoint> point;
        container->FindConnectionPoint(__uuidof(IHttpDownloaderEvents), &point);
        DWORD cookie = 0;
        point->Advise(static_cast<IHttpDownloaderEvents*>(&recorder_), &cookie);
        downloader->Init(const_cast<LPWSTR>(service_.UrlW("/bad").c_str()),
                         const_cast<LPWSTR>(Utf8ToUtf16(path_).c_str()));
        downloader->StartDownload();
        EXPECT_EQ(recorder_.WaitForEnd().rfind(c.ending, 0), 0u) << c.ending;
        EXPECT_EQ(ReadFile(path_), c.file);
        point->Unadvise(cookie);
    }
}

TEST_F(DownloaderTest, FullDiskFailsTheDownload) {
    service_.Route("GET", "/song", FakeResponse{.body = source_, .ranges = true});
    ASSERT_EQ(symlink("/dev/full", path_.c_str()), 0);
    Init("/song");
    downloader_->StartDownload();
    EXPECT_EQ(recorder_.WaitForEnd(), "failed 30");
    EXPECT_EQ(downloader_->GetDownloadedSize(), 0u);
}

TEST_F(DownloaderTest, AStalledAnswerFailsAfterTheTimeOutAndTheNextStartResumes) {
    // The first answer sends one piece and then nothing for a minute.
    int answered = 0;
    std::mutex mutex;
    service_.Route("GET", "/song", [&](const FakeRequest&) {
        FakeResponse answer{.body = source_, .ranges = true};
        std::lock_guard lock(mutex);
        if (answered++ == 0) {
            answer.chunkSize = 8192;
            answer.chunkInterval = std::chrono::seconds(60);
        }
        return answer;
    });
    const winhttp::HttpTimeouts saved = winhttp::DefaultHttpTimeouts();
    winhttp::SetDefaultHttpTimeouts({0, 60000, 1000, 1000});
    Init("/song");
    downloader_->StartDownload();
    EXPECT_EQ(recorder_.WaitForEnd().rfind("failed", 0), 0u);
    EXPECT_EQ(downloader_->GetDownloadedSize(), 8192u);
    downloader_->StartDownload();
    EXPECT_EQ(recorder_.WaitForEnd(), "complete 206");
    winhttp::SetDefaultHttpTimeouts(saved);
    EXPECT_EQ(ReadFile(path_), source_);
    EXPECT_EQ(Ranges(), (std::vector<std::string>{"bytes=0-", "bytes=8192-"}));
}

TEST_F(DownloaderTest, StopEndsTheEventsAndStartContinues) {
    service_.Route("GET", "/song",
                   FakeResponse{.body = source_,
                                .ranges = true,
                                .chunkSize = 4096,
                                .chunkInterval = std::chrono::milliseconds(20)});
    Init("/song");
    for (int i = 0; i < 20; ++i) {
        downloader_->StartDownload();
        downloader_->StopDownload();
    }
    downloader_->StartDownload();
    EXPECT_EQ(recorder_.WaitForEnd(), "complete 206");
    EXPECT_EQ(ReadFile(path_), source_);
    EXPECT_LE(recorder_.connects(), 1);
    EXPECT_EQ(recorder_.lastTotal(), 200000u);
}

}  // namespace
}  // namespace vireola::net
