// The resuming downloader against the loopback service: resumes after dropped connections, and
// every kind of bad answer ends in a failure or a complete file, never a corrupt one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "net/http_downloader.h"
#include "net/net_text.h"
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

// Notes "connect", "complete N" and "failed N". Counted: the downloaders of a test fire on their request
// threads, which may still be letting go of it when the test ends.
class DownloadRecorder : public vireola::com::Object<IHttpDownloaderEvents>,
                         public vireola::testing::CallLog {
public:
    void OnDownloadComplete(LONG status) override { Note("complete " + std::to_string(status)); }
    void OnDownloadFailed(LONG errNum, LPWSTR text) override {
        {
            std::lock_guard lock(reasonMutex_);
            reason_ = text ? Utf16ToUtf8(text) : "";
        }
        Note("failed " + std::to_string(errNum));
    }
    void OnDownloadConnect() override { Note("connect"); }
    void OnProgressChanged(ULONG current, ULONG total) override {
        lastTotal_ = total;
        std::lock_guard lock(bytesMutex_);
        bytes_ = current;
        bytesChanged_.notify_all();
    }
    // Waits until a download has `count` bytes; false once the waits are let go (or after a bound
    // that only guards against a hang).
    bool WaitForBytes(ULONG count) {
        std::unique_lock lock(bytesMutex_);
        return bytesChanged_.wait_for(lock, std::chrono::seconds(30), [&] {
            return bytes_ >= count || letGo_;
        }) && !letGo_;
    }
    void LetWaitsGo() {
        std::lock_guard lock(bytesMutex_);
        letGo_ = true;
        bytesChanged_.notify_all();
    }
    void ForgetBytes() {
        std::lock_guard lock(bytesMutex_);
        bytes_ = 0;
        letGo_ = false;
    }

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
    // The text of the last failure.
    std::string reason() {
        std::lock_guard lock(reasonMutex_);
        return reason_;
    }

private:
    size_t ended_ = 0;
    std::mutex reasonMutex_;
    std::string reason_;
    std::mutex bytesMutex_;
    std::condition_variable bytesChanged_;
    ULONG bytes_ = 0;
    bool letGo_ = false;
    std::atomic<ULONG> lastTotal_{0};
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What an earlier download left: its bytes, the validator of the answer they came from ("" none) and
// the full size that answer gave ("" none).
void LeaveFile(const std::string& path, const std::string& bytes, const std::string& validator,
               const std::string& total = "") {
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
    removexattr(path.c_str(), kValidatorAttribute);
    removexattr(path.c_str(), kTotalAttribute);
    if (!validator.empty()) {
        ASSERT_EQ(setxattr(path.c_str(), kValidatorAttribute, validator.data(), validator.size(), 0), 0);
    }
    if (!total.empty()) {
        ASSERT_EQ(setxattr(path.c_str(), kTotalAttribute, total.data(), total.size(), 0), 0);
    }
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
    ~DownloaderTest() override { recorderRef_->Release(); }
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
    // A downloader of its own for `route`, reporting to the recorder; its advice ends with it.
    CComPtr<IHttpDownloader> Fresh(const std::string& route) {
        CComPtr<IHttpDownloader> downloader;
        CHttpDownloader::CreateInstance(&downloader);
        CComQIPtr<IConnectionPointContainer> container(downloader);
        CComPtr<IConnectionPoint> point;
        container->FindConnectionPoint(__uuidof(IHttpDownloaderEvents), &point);
        DWORD cookie = 0;
        point->Advise(static_cast<IHttpDownloaderEvents*>(&recorder_), &cookie);
        downloader->Init(const_cast<LPWSTR>(service_.UrlW(route).c_str()),
                         const_cast<LPWSTR>(Utf8ToUtf16(path_).c_str()));
        return downloader;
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
    DownloadRecorder* recorderRef_ = new DownloadRecorder;  // one reference, the fixture's
    DownloadRecorder& recorder_ = *recorderRef_;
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
        std::string local;  // bytes already in the file, from an answer with the validator "v"
        FakeResponse answer;
        std::string ending;
        std::string file;  // the file afterwards
    };
    const std::vector<std::pair<std::string, std::string>> tag = {{"ETag", "\"v\""}};
    FakeResponse whole;  // 200 with the whole file, whatever was asked
    whole.body = source_;
    FakeResponse wrongRange;
    wrongRange.status = 206;
    wrongRange.headers = {{"Content-Range", "bytes 0-199999/200000"}, tag[0]};
    wrongRange.body = source_;
    FakeResponse shortBody;  // announces 200000 bytes but the exchange ends cleanly after 1000
    shortBody.status = 206;
    shortBody.headers = {{"Content-Range", "bytes 1000-1999/200000"}, tag[0]};
    shortBody.body = source_.substr(1000, 1000);
    FakeResponse longBody;  // announces 1000 bytes and sends 3 MB
    longBody.status = 206;
    longBody.headers = {{"Content-Range", "bytes 0-999/1000"}};
    longBody.body = std::string(3 << 20, 'x');
    FakeResponse longOpenRange = longBody;  // the same with the full size unknown
    longOpenRange.headers = {{"Content-Range", "bytes 0-999/*"}};
    FakeResponse huge;  // sizes are 32-bit
    huge.status = 206;
    huge.headers = {{"Content-Range", "bytes 0-999/5000000000"}};
    huge.body = std::string(1000, 'x');
    FakeResponse otherFile;  // a 206 for a validator other than the one sent
    otherFile.status = 206;
    otherFile.headers = {{"Content-Range", "bytes 1000-199999/200000"}, {"ETag", "\"w\""}};
    otherFile.body = source_.substr(1000);
    FakeResponse missing;
    missing.status = 404;
    missing.body = "not here";
    FakeResponse busy;  // the server fails a resumed request
    busy.status = 500;
    busy.body = "busy";
    FakeResponse redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", "ftp://127.0.0.1/song"}};
    const std::string head = source_.substr(0, 1000);
    const Case cases[] = {
        {"200 for a ranged request", "garbage!!", whole, "complete 200", source_},
        {"206 from another offset", head, wrongRange, "failed", head},
        {"body shorter than announced", head, shortBody, "failed", source_.substr(0, 2000)},
        {"body longer than announced", "", longBody, "failed 13", std::string(1000, 'x')},
        {"body longer than announced, size unknown", "", longOpenRange, "failed 13", std::string(1000, 'x')},
        {"4 GiB or more", "", huge, "failed 13", ""},
        {"206 of another file", head, otherFile, "failed 13", head},
        {"404 with a body", "", missing, "failed 13", ""},
        {"500 to a resumed request", head, busy, "failed 13", head},
        {"redirect to another scheme", "", redirect, "failed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LeaveFile(path_, c.local, c.local.empty() ? "" : "\"v\"");
        service_.Route("GET", "/bad", c.answer);
        CComPtr<IHttpDownloader> downloader = Fresh("/bad");
        downloader->StartDownload();
        EXPECT_EQ(recorder_.WaitForEnd().rfind(c.ending, 0), 0u) << c.ending;
        EXPECT_EQ(ReadFile(path_), c.file);
    }
}

// A file is continued only when the server still has the file its bytes came from: a changed file is
// fetched whole, never spliced onto the old bytes.
TEST_F(DownloaderTest, ResumesOnlyTheSameFileOfTheServer) {
    const std::string head = source_.substr(0, 1000), date = "Tue, 15 Nov 1994 08:12:31 GMT";
    FakeResponse dated{
        .headers = {{"Last-Modified", date}}, .body = source_, .ranges = true, .validator = false};
    FakeResponse weak = dated;
    weak.headers.push_back({"ETag", "W/\"weak\""});
    FakeResponse untagged{.body = source_, .ranges = true, .validator = false};
    FakeResponse tagged{.headers = {{"ETag", "\"v2\""}}, .body = source_, .ranges = true};
    // Servers that answer every range with a 206, whatever If-Range says: one without validators, and
    // one whose validator stays when the file changes.
    FakeResponse deaf{.body = source_, .ranges = true, .validator = false, .ignoresIfRange = true};
    FakeResponse sameTag{
        .headers = {{"ETag", "\"v1\""}}, .body = source_, .ranges = true, .ignoresIfRange = true};
    const std::string old(1000, '!');  // the first bytes of the file the server had before
    using Asked = std::vector<std::pair<std::string, std::string>>;  // Range and If-Range of each request
    const Asked resumed = {{"bytes=1000-", "\"v1\""}};
    struct Case {
        const char* what;
        std::string local, validator, total;  // what is here, and what is kept with it ("" none)
        FakeResponse answer;
        Asked asked;
        std::string ending;
        std::string kept;  // the validator kept afterwards
    } cases[] = {
        {"the same file",
         head,
         "\"v2\"",
         "200000",
         tagged,
         {{"bytes=1000-", "\"v2\""}},
         "complete 206",
         "\"v2\""},
        {"a changed file", old, "\"v1\"", "", tagged, resumed, "complete 200", "\"v2\""},
        {"bytes of no known answer", old, "", "", tagged, {{"bytes=0-", ""}}, "complete 206", "\"v2\""},
        {"the same file by date", head, date, "", dated, {{"bytes=1000-", date}}, "complete 206", date},
        {"a weak tag counts for nothing", old, "\"v1\"", "", weak, resumed, "complete 200", date},
        {"a server without validators", old, "\"v1\"", "", untagged, resumed, "complete 200", ""},
        // A 206 is taken as the rest of these bytes only with the validator that was sent and the full
        // size they were part of; else the file is fetched from its first byte at once.
        {"a 206 without the validator",
         old,
         "\"v1\"",
         "",
         deaf,
         {resumed[0], {"bytes=0-", ""}},
         "complete 206",
         ""},
        {"a 206 of another full size",
         old,
         "\"v1\"",
         "300000",
         sameTag,
         {resumed[0], {"bytes=0-", ""}},
         "complete 206",
         "\"v1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LeaveFile(path_, c.local, c.validator, c.total);
        service_.ClearRequests();
        service_.Route("GET", "/song", c.answer);
        CComPtr<IHttpDownloader> downloader = Fresh("/song");
        EXPECT_EQ(downloader->IsResumingDownload(), c.validator.empty() ? 0 : 1);
        downloader->StartDownload();
        EXPECT_EQ(recorder_.WaitForEnd(), c.ending);
        EXPECT_EQ(ReadFile(path_), source_);
        Asked asked;
        for (const FakeRequest& r : service_.Requests())
            asked.push_back({r.Header("Range"), r.Header("If-Range")});
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(FileValidator(Utf8ToUtf16(path_)), c.kept);
    }

    // Without a validator an interrupted download cannot be continued: it starts again from 0.
    FakeResponse dropped = untagged;
    dropped.dropAfter = 60000;
    service_.Route("GET", "/song", dropped);
    service_.ClearRequests();
    LeaveFile(path_, "", "");
    CComPtr<IHttpDownloader> downloader = Fresh("/song");
    downloader->StartDownload();
    EXPECT_EQ(recorder_.WaitForEnd().rfind("failed", 0), 0u);
    service_.Route("GET", "/song", untagged);
    downloader->StartDownload();
    EXPECT_EQ(recorder_.WaitForEnd(), "complete 206");
    EXPECT_EQ(ReadFile(path_), source_);
    ASSERT_EQ(service_.Requests().size(), 2u);
    EXPECT_EQ(service_.Requests()[1].Header("Range"), "bytes=0-");
}

// Offsets are 64-bit: a file that already holds more than 2 GiB (sparse here) is continued.
TEST_F(DownloaderTest, ContinuesAFileBeyondTwoGiB) {
    const unsigned long long held = (1ull << 31) + 100, total = held + 1000;
    LeaveFile(path_, "", "\"big\"");
    ASSERT_EQ(truncate(path_.c_str(), static_cast<off_t>(held)), 0);
    const std::string tail = source_.substr(0, 1000);
    service_.Route("GET", "/big", [=](const FakeRequest& request) {
        FakeResponse answer{.status = 416};
        if (request.Header("Range") == "bytes=" + std::to_string(held) + "-" &&
            request.Header("If-Range") == "\"big\"") {
            answer.status = 206;
            answer.headers = {{"Content-Range", "bytes " + std::to_string(held) + "-" +
                                                    std::to_string(total - 1) + "/" + std::to_string(total)},
                              {"ETag", "\"big\""}};
            answer.body = tail;
        }
        return answer;
    });
    CComPtr<IHttpDownloader> downloader = Fresh("/big");
    EXPECT_EQ(downloader->GetDownloadedSize(), held);
    downloader->StartDownload();
    EXPECT_EQ(recorder_.WaitForEnd(), "complete 206");
    EXPECT_EQ(downloader->GetDownloadedSize(), total);
    EXPECT_EQ(downloader->GetTotalFileSize(), total);
    EXPECT_EQ(std::filesystem::file_size(path_), total);
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(held));
    std::string written(1000, '\0');
    in.read(written.data(), 1000);
    EXPECT_EQ(written, tail);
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

// The downloader's clock, moved by the tests below.
std::atomic<DWORD> g_ticks{1000};
DWORD Ticks() {
    return g_ticks;
}

// A download that brings too little in a window of time fails with the reason, whether the bytes
// trickle or nothing comes at all; a steady slow one passes. Time moves only when the
// server sends a piece (or when the test moves it), so the rule is seen at exact moments.
TEST_F(DownloaderTest, ADownloadSlowerThanTheLeastRateFailsWithItsReason) {
    SetNetTickSource(&Ticks);
    struct RealClockAtEnd {
        ~RealClockAtEnd() { SetNetTickSource(nullptr); }
    } realClockAtEnd;
    struct Case {
        const char* what;
        size_t piece;  // bytes sent per second of the clock; 0: nothing is sent
        std::string ending;
        std::string reason;  // the start of the failure's text
    } cases[] = {
        {"2 bytes a second", 2, "failed -2147012894", "the server sent only "},
        {"4 KiB a second", 4096, "complete 206", ""},
        // Last: the answer that never comes holds its thread of the service until the test ends.
        {"no byte at all", 0, "failed -2147012894", "the server sent only 0 bytes in 30 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LeaveFile(path_, "", "");
        FakeResponse answer{.body = source_, .ranges = true};
        // Each piece is sent a second after the one before, once that one is written; only this case's
        // answer moves the clock (a failed one may still be writing a while).
        auto live = std::make_shared<std::atomic<bool>>(true);
        recorder_.ForgetBytes();
        if (c.piece) {
            answer.chunkSize = c.piece;
            answer.beforeChunk = [this, live](size_t offset) {
                if (*live && recorder_.WaitForBytes(static_cast<ULONG>(offset)) && *live)
                    g_ticks += 1000;
            };
        } else {
            answer.delay = std::chrono::minutes(5);  // not even the headers come
        }
        service_.Route("GET", "/slow", answer);
        CComPtr<IHttpDownloader> downloader = Fresh("/slow");
        downloader->StartDownload();
        if (!c.piece)
            g_ticks += kRateWindowMs;
        EXPECT_EQ(recorder_.WaitForEnd(), c.ending);
        *live = false;
        recorder_.LetWaitsGo();
        if (!c.reason.empty()) {
            EXPECT_EQ(recorder_.reason().rfind(c.reason, 0), 0u) << recorder_.reason();
        } else {
            EXPECT_TRUE(ReadFile(path_) == source_) << recorder_.reason();
        }
    }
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
