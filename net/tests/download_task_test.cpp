// Download tasks against the loopback service, with the song cache, the song-link request and the
// report sender activated through the manifest: the states of a download from start to end, its
// file beside others of the same name, a full disk, hostile answers, misuse, and StopTask racing
// the poll.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/bedrock.h"
#include "net/cache_task.h"
#include "net/download_task.h"
#include "net/net_text.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "testing/fake_online_service.h"
#include "testing/sound_task_recorder.h"
#include "testing/temp_folder.h"

namespace vireola::net {
namespace {

using namespace std::chrono_literals;
using vireola::testing::CreateByClass;
using vireola::testing::Fault;
using vireola::testing::ReadBytes;
using vireola::testing::WriteBytes;

// mt19937 is fully specified, so the same size and seed give the same bytes in every run, while
// different seeds let a test tell whose bytes ended up in a file.
std::string Bytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// The process's file-size limit while it lives: writes past it fail as on a full disk.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit drops, because its default action ends the process; once
    // ignored, a write past the limit fails with an error that the code under test has to handle.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Only the soft limit is lowered. With the hard limit untouched, the destructor can raise
        // the soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back before the signal does: in the other order, a write by another thread in
    // between could kill the process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, SIG_DFL);
    }

private:
    rlimit old_;
};

class DownloadTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            setenv(name, home_.path().c_str(), 1);
        setenv("VIREOLA_SERVICE_URL", online_.BaseUrl().c_str(), 1);
        std::filesystem::create_directory(home_ / "Music");
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        cache_ = CreateByClass<ICacheMgr>(CLSID_CacheMgr);
        ASSERT_TRUE(cache_);
        ASSERT_EQ(cache_->Init(const_cast<LPWSTR>(home_.Wide("Cache").c_str()), 64), S_OK);
        reports_ = CreateByClass<IFeedbackMgr>(CLSID_FeedbackMgr);
        ASSERT_TRUE(reports_);
        // The URL ends in "?", so what the sender appends arrives as the query, which is where
        // SentReport looks.
        reports_->ConfigFeedbackUrl(Utf8ToUtf16(service_.Url("/report?")).c_str());
    }
    // The pointers are released by hand because the fixture's destructor, which would otherwise do
    // it, runs only after CoUninitialize.
    void TearDown() override {
        reports_->ConfigFeedbackUrl(nullptr);
        reports_.Release();
        cache_.Release();
        service_.Stop();
        CoUninitialize();
    }

    // A song record of the service; its link stays valid for `linkSeconds` (0: expired).
    CComPtr<ISongInfo> Song(const std::string& songId, const std::string& fileId, const std::string& dest,
                            ULONG linkSeconds = 0) {
        CComPtr<ISongInfo> song = CreateByClass<ISongInfo>(CLSID_SongInfo);
        song->put_SongFileSource(FILE_SOURCE_HTTP);
        song->put_SongID(Utf8ToUtf16(songId).c_str());
        song->put_SongFileID(Utf8ToUtf16(fileId).c_str());
        song->put_SongURL(Utf8ToUtf16(online_.SongUrl(fileId)).c_str());
        song->put_FileFormat(u"mp3");
        song->put_SongTitle(u"Title");
        song->put_LocalFilePath(home_.Wide("Music/" + dest).c_str());
        // The time-out is an absolute time in seconds since the epoch. 600 outlasts a whole Run,
        // so the given link is used as it is; 0 makes the task ask for a new link and pass through
        // DOWN_TASK_SELECTING first.
        song->put_TimeOutTime(linkSeconds ? static_cast<ULONG>(time(nullptr)) + linkSeconds : 0);
        return song;
    }
    static CComPtr<IDownloadTask> NewTask() { return CreateByClass<IDownloadTask>(CLSID_DownloadTask); }

    // Starts the task and notes every state it passes through until it rests in an end state; `during`
    // sees every sample before the end. The limit only guards against a hang.
    static std::vector<LONG> Run(IDownloadTask* task, ISongInfo* song,
                                 const std::function<void(LONG)>& during = {}) {
        std::vector<LONG> states;
        EXPECT_EQ(task->InitDownloadTask(song), S_OK);
        EXPECT_EQ(task->PreStartTask(), S_OK);
        // Taken before StartTask2 can move the task on, so the waiting state is noted for certain
        // and states.back() below always has an element.
        states.push_back(task->GetState());
        EXPECT_EQ(task->StartTask2(const_cast<LPWSTR>(u"u1")), S_OK);
        for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
            const LONG state = task->GetState();
            // Repeats collapse into one entry: samples of waiting, downloading, downloading,
            // completed leave three. A state that lasts less than the 2 ms between samples can be
            // missed, so a test that expects a short one has to slow the service down.
            if (state != states.back())
                states.push_back(state);
            // The end state is already in the list here, so callers can read the outcome from
            // states.back(). If the time runs out, the last entry is some other state and their
            // comparison fails.
            if (state == DOWN_TASK_ERROR || state == DOWN_TASK_STOPPED || state == DOWN_TASK_COMPLETED)
                break;
            if (during)
                during(state);
            std::this_thread::sleep_for(2ms);
        }
        return states;
    }
    static std::string Reason(IDownloadTask* task) { return Utf16ToUtf8(TakeText(task->GetErrorReason())); }
    // Asks the task for its song rather than using the record the test passed in, because the task
    // may have chosen another file name, such as Same(1).mp3 for Same.mp3. Gives "" if either call
    // fails.
    static std::string LocalPath(IDownloadTask* task) {
        CComPtr<ISongInfo> song;
        LPWSTR path = nullptr;
        if (FAILED(task->GetDownloadSongInfo(&song)) || FAILED(song->get_LocalFilePath(&path)))
            return "";
        return Utf16ToUtf8(TakeText(path));
    }
    // The download report the sender sent for the file, or "" after the limit.
    std::string SentReport(const std::string& fileId) {
        // The report may reach the service some time after the task shows its end state, hence the
        // polling.
        for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
            // The "&" on both sides of the id keeps f1 from matching a report for f10. The search
            // covers all requests since the service started, so cases that share a service need
            // file ids of their own.
            for (const auto& request : service_.Requests())
                if (request.path == "/report" &&
                    request.query.find("&songfileid=" + fileId + "&") != std::string::npos)
                    return request.query;
            std::this_thread::sleep_for(20ms);
        }
        return "";
    }
    std::vector<std::string> MusicFiles() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home_ / "Music"))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified. Sorted by bytes, "(" comes before ".", so Same(1).mp3
        // stands ahead of Same.mp3 in expected lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    vireola::testing::TempFolder home_;
    // Declared before online_, which is built on it, and therefore also destroyed after it.
    vireola::testing::FakeService service_;
    vireola::testing::FakeOnlineService online_{service_};
    CComPtr<ICacheMgr> cache_;
    CComPtr<IFeedbackMgr> reports_;
};

TEST_F(DownloadTaskTest, StatesFromStartToEnd) {
    const std::string bytes = Bytes(300000, 1);
    online_.AddSong({.songId = "1", .fileId = "f1", .body = bytes});
    // In pieces of 4096 bytes sent 100 ms apart, 300000 bytes take 74 pieces, or about seven
    // seconds: ample time for the stop case to act before the transfer can complete.
    online_.AddSong({.songId = "2", .fileId = "f2", .body = bytes}, 4096, 100ms);
    online_.AddSong({.songId = "4", .fileId = "f4", .body = bytes});
    online_.SetDelay("/song/info", 200ms);  // so the link request's state is seen
    // `states` is the exact sequence Run must see, and `report` a fragment that the sent query
    // must contain, "" where none is looked for. Song 3 of the transfer case is deliberately not
    // added to the service, so its file answers 404.
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::string songId, fileId;
        ULONG linkSeconds;
        bool stopWhenDownloading;
        std::vector<LONG> states;
        std::string reason, report;
    } cases[] = {
        {"success after a new link",
         [] {},
         "1",
         "f1",
         0,
         false,
         {DOWN_TASK_WAITING, DOWN_TASK_SELECTING, DOWN_TASK_DOWNLOADING, DOWN_TASK_COMPLETED},
         "",
         "&iserror=0&issonglinkerror=0&songlinktime="},
        {"link failure",
         [this] { online_.SetFault("/song/info", Fault::kHtmlError); },
         "4",
         "f4",
         0,
         false,
         {DOWN_TASK_WAITING, DOWN_TASK_SELECTING, DOWN_TASK_ERROR},
         "song link select error",
         "&iserror=1&issonglinkerror=1&songlinktime="},
        {"transfer failure",
         [] {},
         "3",
         "missing",
         600,
         false,
         {DOWN_TASK_WAITING, DOWN_TASK_DOWNLOADING, DOWN_TASK_ERROR},
         "Http server 404",
         "&iserror=1&errorreason=Http%20server%20404"},
        {"stop",
         [] {},
         "2",
         "f2",
         600,
         true,
         {DOWN_TASK_WAITING, DOWN_TASK_DOWNLOADING, DOWN_TASK_STOPPED},
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one service, so the fault set by the link failure case has to be cleared
        // before the next case's own setup runs.
        online_.SetFault("/song/info", Fault::kNone);
        c.setup();
        CComPtr<IDownloadTask> task = NewTask();
        ASSERT_TRUE(task);
        CComPtr<ISongInfo> song = Song(c.songId, c.fileId, c.fileId + ".mp3", c.linkSeconds);
        ULONG highest = 0;
        EXPECT_EQ(Run(task, song,
                      [&](LONG state) {
                          // The task may end between two reads: a percentage counts only when the
                          // state read after it still says the task has not completed.
                          const ULONG percentage = task->GetDownloadPercentage();
                          if (task->GetState() != DOWN_TASK_COMPLETED)
                              highest = std::max(highest, percentage);
                          // Stops at the first sample that shows a transfer. Run's next sample
                          // should then find the stopped state and end the loop.
                          if (state == DOWN_TASK_DOWNLOADING && c.stopWhenDownloading) {
                              EXPECT_EQ(task->StopTask(), S_OK);
                          }
                      }),
                  c.states);
        EXPECT_EQ(Reason(task), c.reason);
        const bool done = c.states.back() == DOWN_TASK_COMPLETED;
        // A task that failed or was stopped reports 0 again, however far it got, and together with
        // the check below this means that 100 is seen only on a completed task.
        EXPECT_EQ(task->GetDownloadPercentage(), done ? 100u : 0u);
        EXPECT_LE(highest, 99u);
        EXPECT_EQ(std::filesystem::exists(home_ / "Music" / (c.fileId + ".mp3")), done);
        if (done) {
            EXPECT_EQ(ReadBytes(home_ / "Music/f1.mp3"), bytes);
            EXPECT_EQ(LocalPath(task), (home_ / "Music/f1.mp3").string());
        }
        // Skipping the lookup saves the stop case from waiting out SentReport's 20 seconds.
        if (!c.report.empty()) {
            const std::string report = SentReport(c.fileId);
            EXPECT_NE(report.find(c.report), std::string::npos) << report;
        }
    }
}

// The three tasks are all initialised and prestarted before the first one starts, so their
// transfers overlap while they compete for one name that is already taken on disk.
TEST_F(DownloadTaskTest, DownloadsResolvingToOneNameAllSurvive) {
    WriteBytes(home_ / "Music/Same.mp3", "the listener's own file");
    std::vector<std::string> bodies;
    std::vector<CComPtr<IDownloadTask>> tasks;
    for (int i = 0; i < 3; ++i) {
        const std::string id = std::to_string(10 + i);
        // Both size and seed differ (100000, 100001 and 100002 bytes), so a body stored under
        // another task's path is noticed.
        bodies.push_back(Bytes(100000 + i, 10 + i));
        online_.AddSong({.songId = id, .fileId = "f" + id, .body = bodies.back()});
        tasks.push_back(NewTask());
        CComPtr<ISongInfo> song = Song(id, "f" + id, "Same.mp3", 600);
        ASSERT_EQ(tasks.back()->InitDownloadTask(song), S_OK);
        ASSERT_EQ(tasks.back()->PreStartTask(), S_OK);
    }
    for (auto& task : tasks)
        task->StartTask2(const_cast<LPWSTR>(u"u1"));
    std::set<std::string> paths;
    for (size_t i = 0; i < tasks.size(); ++i) {
        // Waits at most 30 seconds per task. The links are still valid, so StartTask2 goes
        // straight to downloading and any other state means the task has ended.
        for (int wait = 0; wait < 3000 && tasks[i]->GetState() == DOWN_TASK_DOWNLOADING; ++wait)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(tasks[i]->GetState(), DOWN_TASK_COMPLETED) << Reason(tasks[i]);
        const std::string path = LocalPath(tasks[i]);
        EXPECT_EQ(ReadBytes(path), bodies[i]);
        paths.insert(path);
    }
    // The set drops duplicates, so three entries prove three distinct paths. Which task gets which
    // number depends on timing and is left open.
    EXPECT_EQ(paths.size(), 3u);
    EXPECT_EQ(ReadBytes(home_ / "Music/Same.mp3"), "the listener's own file");
    // The full listing also shows that no partial or temporary file stays behind in Music.
    EXPECT_EQ(MusicFiles(),
              (std::vector<std::string>{"Same(1).mp3", "Same(2).mp3", "Same(3).mp3", "Same.mp3"}));
}

TEST_F(DownloadTaskTest, ASongAlreadyCachedIsCopiedWithoutATransfer) {
    const std::string bytes = Bytes(50000, 2);
    // Placed under the name the cache itself uses for this id and format. The song is not added to
    // the service, so a task that tried a transfer could not complete.
    WriteBytes(home_ / "Cache" / Utf16ToUtf8(CacheFileName(u"f5", u"mp3")), bytes);
    CComPtr<IDownloadTask> task = NewTask();
    CComPtr<ISongInfo> song = Song("5", "f5", "five.mp3", 600);
    EXPECT_EQ(Run(task, song),
              (std::vector<LONG>{DOWN_TASK_WAITING, DOWN_TASK_DOWNLOADING, DOWN_TASK_COMPLETED}));
    EXPECT_EQ(task->IsCachedFileExist(), 1);
    EXPECT_EQ(ReadBytes(home_ / "Music/five.mp3"), bytes);
    for (const auto& request : service_.Requests()) {
        EXPECT_NE(request.path, "/file/f5");
    }
    EXPECT_NE(SentReport("f5").find("&iscached=1&isresuming=0&iserror=0"), std::string::npos);
}

TEST_F(DownloadTaskTest, AFullDiskFailsTheTaskWithAReason) {
    const std::string bytes = Bytes(300000, 3);
    online_.AddSong({.songId = "6", .fileId = "f6", .body = bytes});
    struct Case {
        const char* name;
        bool cachedBefore;  // the transfer is done; the copy meets the full disk
    } cases[] = {{"transfer", false}, {"copy", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty cache, so that nothing the transfer case stored can serve
        // the copy case; Init then runs again on the new folder.
        std::filesystem::remove_all(home_ / "Cache");
        std::filesystem::create_directory(home_ / "Cache");
        ASSERT_EQ(cache_->Init(const_cast<LPWSTR>(home_.Wide("Cache").c_str()), 64), S_OK);
        // Written before the limit applies, since 300000 bytes would not fit under it.
        if (c.cachedBefore)
            WriteBytes(home_ / "Cache" / Utf16ToUtf8(CacheFileName(u"f6", u"mp3")), bytes);
        CComPtr<IDownloadTask> task = NewTask();
        CComPtr<ISongInfo> song = Song("6", "f6", "six.mp3", 600);
        std::vector<LONG> states;
        {
            // The limit holds for the whole process, so the block ends it as soon as Run returns.
            // At 100000 bytes, a third of the song fits: the failure comes in the middle of the
            // writing, not at its start.
            FileSizeLimit full(100000);
            states = Run(task, song);
        }
        EXPECT_EQ(states.back(), DOWN_TASK_ERROR);
        EXPECT_FALSE(Reason(task).empty());
        EXPECT_LT(task->GetDownloadPercentage(), 100u);
        // A copy that broke off must not remain under the song's name, where it would look like a
        // finished download.
        EXPECT_TRUE(MusicFiles().empty());
        task.Release();
    }
}

TEST_F(DownloadTaskTest, AFormatThatIsNoPlainExtensionIsRefused) {
    online_.AddSong({.songId = "7", .fileId = "f7", .body = "x", .format = "mp3/../../../escape"});
    CComPtr<IDownloadTask> task = NewTask();
    // With no valid link the task has to ask for one, and the service's answer carries the bad
    // format, although the record itself says mp3. The refusal must come before the file is
    // requested.
    CComPtr<ISongInfo> song = Song("7", "f7", "seven.mp3");
    EXPECT_EQ(Run(task, song).back(), DOWN_TASK_ERROR);
    EXPECT_EQ(Reason(task), "invalid song ext");
    EXPECT_TRUE(MusicFiles().empty());
    for (const auto& request : service_.Requests()) {
        EXPECT_NE(request.path, "/file/f7");
    }
}

TEST_F(DownloadTaskTest, MisusedCallsFailWithTheirReason) {
    // GetErrorInfo hands over the calling thread's error object and clears it, so this has to run
    // on the thread that made the failing call, and reads each error once. No error object gives
    // "".
    auto errorText = [] {
        CComPtr<IErrorInfo> info;
        BSTR text = nullptr;
        if (GetErrorInfo(0, &info) != S_OK || FAILED(info->GetDescription(&text)))
            return std::string();
        std::string result = text ? Utf16ToUtf8(text) : "";
        SysFreeString(text);
        return result;
    };
    // One record serves all the cases, and the last one empties its format. A case that needs the
    // format has to stand before it.
    CComPtr<ISongInfo> song = Song("8", "f8", "eight.mp3", 600);
    CComPtr<ISongInfo> anonymous = Song("9", "", "nine.mp3");
    using Call = std::function<HRESULT(IDownloadTask*)>;
    // `before` brings a fresh task into the state in which `call` is misused; only the result and
    // error text of `call` are checked.
    struct Case {
        const char* name;
        Call before, call;
        HRESULT result;
        std::string text;
    } cases[] = {
        {"init without an id", [](IDownloadTask*) { return S_OK; },
         [&](IDownloadTask* t) { return t->InitDownloadTask(anonymous); }, E_INVALIDARG,
         "empty song file id"},
        {"prestart without an id", [&](IDownloadTask* t) { return t->InitDownloadTask(anonymous); },
         [](IDownloadTask* t) { return t->PreStartTask(); }, E_INVALIDARG, "empty song file id"},
        {"init while waiting",
         [&](IDownloadTask* t) {
             t->InitDownloadTask(song);
             return t->PreStartTask();
         },
         [&](IDownloadTask* t) { return t->InitDownloadTask(song); }, E_FAIL,
         "can't init task when downloading"},
        {"prestart twice",
         [&](IDownloadTask* t) {
             t->InitDownloadTask(song);
             return t->PreStartTask();
         },
         [](IDownloadTask* t) { return t->PreStartTask(); }, E_FAIL, "can't prestart when downloading"},
        {"start without prestart", [&](IDownloadTask* t) { return t->InitDownloadTask(song); },
         [](IDownloadTask* t) {
             // Nothing needs to listen at this address, as the call is refused for the missing
             // PreStartTask.
             return t->StartTask(const_cast<LPWSTR>(u"http://127.0.0.1:1/x"), const_cast<LPWSTR>(u"f8"),
                                 nullptr);
         },
         E_FAIL, "start task requires prestart first"},
        {"start without a url",
         [&](IDownloadTask* t) {
             t->InitDownloadTask(song);
             return t->PreStartTask();
         },
         [](IDownloadTask* t) {
             // PreStartTask has run here, so the call gets past that check and fails on the empty
             // url.
             return t->StartTask(const_cast<LPWSTR>(u""), const_cast<LPWSTR>(u"f8"), nullptr);
         },
         E_FAIL, "empty url"},
        {"stop in error",
         [&](IDownloadTask* t) {
             t->InitDownloadTask(song);
             t->PreStartTask();
             // Without a format StartTask2 fails at once, which puts the task into the error state
             // without any transfer.
             song->put_FileFormat(u"");
             return t->StartTask2(nullptr);
         },
         [](IDownloadTask* t) { return t->StopTask(); }, E_FAIL, "task is in error state"},
    };
    for (const Case& c : cases) {
        CComPtr<IDownloadTask> task = NewTask();
        // The result is ignored because one of these preparations is itself a failing
        // InitDownloadTask.
        c.before(task);
        EXPECT_EQ(c.call(task), c.result) << c.name;
        EXPECT_EQ(errorText(), c.text) << c.name;
    }
}

TEST_F(DownloadTaskTest, StopTaskDuringAPollNeverDeadlocks) {
    // Polls every millisecond over a transfer that goes on for the whole test.
    CDownloadTask::SetPollPeriod(1);
    // 400000 bytes in pieces of 512, 200 ms apart, take about 156 seconds, so no round's transfer
    // completes before its stop.
    online_.AddSong({.songId = "20", .fileId = "f20", .body = Bytes(400000, 20)}, 512, 200ms);
    CComPtr<ISongInfo> song = Song("20", "f20", "twenty.mp3", 600);
    for (int i = 0; i < 500; ++i) {
        // CreateInstance returns an object without a reference; the CComPtr below takes the first
        // one and deletes the object when the round ends.
        CComObject<CDownloadTask>* object = nullptr;
        ASSERT_EQ(CComObject<CDownloadTask>::CreateInstance(&object), S_OK);
        CComPtr<IDownloadTask> task(object);
        ASSERT_EQ(task->InitDownloadTask(song), S_OK);
        ASSERT_EQ(task->PreStartTask(), S_OK);
        task->StartTask2(const_cast<LPWSTR>(u"u1"));
        ASSERT_EQ(task->GetState(), DOWN_TASK_DOWNLOADING) << Reason(task);
        // Delays of 0 to 1800 microseconds in steps of 300 (round 8 waits 300) spread the stops
        // over almost two poll periods, so that they land before, inside and after a poll.
        std::this_thread::sleep_for(std::chrono::microseconds(i % 7 * 300));
        // StopTask runs on a thread of its own so that this one can notice when it hangs.
        auto stopped = std::async(std::launch::async, [&] { return task->StopTask(); });
        if (stopped.wait_for(30s) != std::future_status::ready) {
            fprintf(stderr, "StopTask did not return (round %d)\n", i);
            // A plain test failure would hang too: the destructor of a future from std::async
            // waits for its thread, which a deadlocked StopTask never ends.
            abort();
        }
        EXPECT_EQ(stopped.get(), S_OK);
        EXPECT_EQ(task->GetState(), DOWN_TASK_STOPPED);
    }
    // The period is static and outlives this test, so it is set back for the tasks of later tests
    // in the same process.
    CDownloadTask::SetPollPeriod(500);
}

}  // namespace
}  // namespace vireola::net
