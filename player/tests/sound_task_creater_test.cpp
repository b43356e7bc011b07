// The sound-task creator's choice between a local task, a streamed task and a link renewal, over a
// fake song cache and a scripted song-link request.
#include "player/sound_task_creater.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/cache.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "player/com_text.h"
#include "player/play_feedbacker.h"
#include "player/tests/fake_cache_task.h"
#include "player/tests/fake_song_link_request.h"
#include "testing/fixed_class_object.h"
#include "testing/recording_sink.h"

namespace vireola::player {
namespace {

using testing::CFakeSongLinkRequest;
using testing::FakeCacheMgr;
using testing::FakeCacheTask;
using testing::ScopedFixedClass;

// Atomic because the test moves the clock while an answer to a link request may be under way on
// another thread.
std::atomic<DWORD> g_ticks{0};
DWORD ManualTicks() {
    return g_ticks;
}

class Listener : public vireola::testing::RecordingSink<ICreaterListener> {
public:
    // Record turns the call into text, so success after 250 ticks is kept as "OnTaskCreated(1,
    // 250)".
    HRESULT OnTaskCreated(LONG bSuc, DWORD dwMillise) override {
        return Record("OnTaskCreated", bSuc, dwMillise);
    }
    // The reports once `count` have come.
    std::vector<std::string> Reports(size_t count) {
        // The wait ends at count or more, so the returned list can be longer than asked for.
        // Comparing the whole list therefore also catches a surplus report.
        WaitUntil([&](const std::vector<std::string>& calls) { return calls.size() >= count; });
        return Calls();
    }
};

ULONG Now() {
    return static_cast<ULONG>(std::time(nullptr));
}

class CreatorTest : public ::testing::Test {
protected:
    // Puts the fake request behind CLSID_SongLinkRequest before a test calls Init, which is when
    // the creator makes its request object. The cache class is left out here; tests that need one
    // call Cache.
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/player-creator-XXXXXX";
        dir_ = mkdtemp(pattern);
        CComObject<CSoundTaskCreater>* object = nullptr;
        ASSERT_EQ(CComObject<CSoundTaskCreater>::CreateInstance(&object), S_OK);
        creator_ = object;
        CComObject<CFakeSongLinkRequest>* request = nullptr;
        ASSERT_EQ(CComObject<CFakeSongLinkRequest>::CreateInstance(&request), S_OK);
        request_ = request;
        // The raw request_ pointer reaches the fake's own methods, while this reference keeps the
        // object alive as long as the fixture.
        requestHolder_ = request;
        requestClass_ = std::make_unique<ScopedFixedClass>(CLSID_SongLinkRequest, requestHolder_);
    }
    // Uninit comes first so that late answers no longer reach listener_, then Join waits for
    // requests still running before the clock and the directory go. This also runs after tests
    // that never called Init or have already called Uninit, so Uninit must bear both.
    void TearDown() override {
        creator_->Uninit();
        request_->Join();
        SetFeedbackClock(nullptr);
        std::filesystem::remove_all(dir_);
    }

    // Serves a cache whose task holds `arrived` of `size` bytes of the song.
    void Cache(size_t size, size_t arrived) {
        cacheClass_.reset();  // holds the old manager
        cache_ = std::make_unique<FakeCacheTask>(dir_ + "/song.cache", std::vector<BYTE>(size, 1));
        cache_->GrowTo(arrived);
        manager_ = std::make_unique<FakeCacheMgr>(cache_.get());
        cacheClass_ = std::make_unique<ScopedFixedClass>(CLSID_CacheMgr, manager_.get());
    }

    // timeOut is an absolute time in seconds, the same scale as Now(), so 0 is a link that expired
    // long ago. An empty path means the song has no downloaded file.
    CComPtr<ISongInfo> OnlineSong(ULONG timeOut, std::u16string path = u"") {
        CComPtr<ISongInfo> song;
        CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ISongInfo),
                         reinterpret_cast<void**>(&song));
        if (song) {
            song->put_SongFileSource(FILE_SOURCE_HTTP);
            // The two ids differ on purpose: link requests are recorded under "42", cache removals
            // under "f42", so a mix-up shows in the expectations.
            song->put_SongID(u"42");
            song->put_SongFileID(u"f42");
            song->put_SongURL(u"http://songs.example/old.mp3");
            song->put_FileFormat(u"mp3");
            song->put_LocalFilePath(path.c_str());
            song->put_TimeOutTime(timeOut);
        }
        return song;
    }

    std::string dir_;
    CComPtr<ISoundTaskCreater> creator_;
    CFakeSongLinkRequest* request_ = nullptr;
    CComPtr<ISongLinkRequest> requestHolder_;
    std::unique_ptr<ScopedFixedClass> requestClass_;
    // Declared in order of dependence. Destruction runs backwards, so the class registration goes
    // before the manager it serves, and the manager before the task it points to.
    std::unique_ptr<FakeCacheTask> cache_;
    std::unique_ptr<FakeCacheMgr> manager_;
    std::unique_ptr<ScopedFixedClass> cacheClass_;
    Listener listener_;
};

TEST_F(CreatorTest, ChoosesTheTaskBySourceFileCacheAndLink) {
    // An empty file is enough, since the choice of a local task depends on the path existing and
    // not on its content.
    const std::string existing = dir_ + "/downloaded.mp3";
    std::FILE* f = std::fopen(existing.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
    // The kind is read off the finished task: a local one has no ISongLinkTimer, and an
    // uninitialised one still accepts InitTask.
    enum Kind { kLocal, kStreamed, kStreamedUninitialised };
    struct Case {
        const char* what;
        SongFileSourceEnum source;
        bool pathExists;
        size_t cacheSize, cacheArrived;
        long linkLeft;  // seconds the link stays valid
        HRESULT result;
        Kind kind;
        bool removed;
    };
    // The rows pin the order of the checks. A downloaded file wins even with an expired link. A
    // complete cache of 81921 bytes needs no valid link, but at 81920 bytes it counts as a stub:
    // with 3600 seconds left it is removed and streamed anew, with 120 left the link is renewed
    // first and the stub stays. A partial cache is kept when the link is valid.
    const Case cases[] = {
        {"local song without its file", FILE_SOURCE_LOCAL, false, 0, 0, 0, S_OK, kLocal, false},
        {"downloaded online song", FILE_SOURCE_HTTP, true, 0, 0, 0, S_OK, kLocal, false},
        {"complete cache, expired link", FILE_SOURCE_HTTP, false, 81921, 81921, 0, S_OK, kStreamed, false},
        {"complete stub, valid link", FILE_SOURCE_HTTP, false, 81920, 81920, 3600, S_OK, kStreamed, true},
        {"partial cache, valid link", FILE_SOURCE_HTTP, false, 200000, 90000, 3600, S_OK, kStreamed, false},
        {"stub, link valid two more minutes only", FILE_SOURCE_HTTP, false, 81920, 81920, 120, E_PENDING,
         kStreamedUninitialised, false},
    };
    // Init has to come before the rows, because the last one needs the request object for its
    // renewal.
    ASSERT_EQ(creator_->Init(&listener_), S_OK);
    size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh manager for each row, so removed() starts empty and shows this row's removals
        // alone.
        Cache(c.cacheSize, c.cacheArrived);
        CComPtr<ISongInfo> song = OnlineSong(Now() + c.linkLeft, c.pathExists ? Utf8ToUtf16(existing) : u"");
        song->put_SongFileSource(c.source);
        CComPtr<ISoundTask> task;
        // E_PENDING is a failure code, yet the task is handed out with it, so the pointer is
        // checked for that row as well.
        ASSERT_EQ(creator_->CreateSoundTask(nullptr, song, &task), c.result);
        ASSERT_TRUE(task);
        EXPECT_EQ(CComQIPtr<ISongLinkTimer>(task) != nullptr, c.kind != kLocal);
        // A second InitTask fails only on a task that was initialised already.
        EXPECT_EQ(task->InitTask(nullptr, song), c.kind == kStreamedUninitialised ? S_OK : E_FAIL);
        EXPECT_EQ(manager_->removed(),
                  c.removed ? std::vector<std::u16string>{u"f42"} : std::vector<std::u16string>{});
        // The fake request lives through all rows, so its list is compared with a running total: 0
        // up to the fifth row, 1 after the last.
        requests += c.result == E_PENDING;
        EXPECT_EQ(request_->requests().size(), requests);
    }
}

TEST_F(CreatorTest, ValidLinkWithoutTheSongCacheFailsWithItsText) {
    // The program serves a cache manager; this process's class makes none.
    cacheClass_ = std::make_unique<ScopedFixedClass>(CLSID_CacheMgr, requestHolder_);
    CComPtr<ISoundTask> task;
    // The link is still good for an hour, so the creator goes straight to the cache, and Init is
    // not needed to get that far.
    HRESULT hr = creator_->CreateSoundTask(nullptr, OnlineSong(Now() + 3600), &task);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(task, nullptr);
    CComPtr<IErrorInfo> info;
    // GetErrorInfo takes the error object off the calling thread, so it must be read before
    // another COM call replaces or clears it.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    CComBSTR text;
    info->GetDescription(&text);
    // rfind with position 0 tests for a prefix, which leaves the rest of the message open. A null
    // m_str is replaced because a string cannot be built from it.
    EXPECT_EQ(std::u16string(text.m_str ? text.m_str : u"").rfind(u"GetCacheMgr failed: ", 0), 0u);
    // An expired link cannot be renewed before Init has made the request object.
    EXPECT_EQ(creator_->CreateSoundTask(nullptr, OnlineSong(0), &task), E_FAIL);
    EXPECT_EQ(task, nullptr);
}

TEST_F(CreatorTest, LinkAnswersReachTheListenerWithTheTimeTaken) {
    SetFeedbackClock(ManualTicks);
    g_ticks = 1000;
    ASSERT_EQ(creator_->Init(&listener_), S_OK);
    // The refused second Init must not register another sink, or an answer would be reported
    // twice.
    EXPECT_EQ(creator_->Init(&listener_), E_FAIL);
    EXPECT_EQ(request_->sinks(), 1);

    // The closed gate holds the answer back until the clock has moved. Without it the answer could
    // arrive first and report 0 ticks.
    request_->CloseGate();
    CComPtr<ISongInfo> song = OnlineSong(0);
    CComPtr<ISoundTask> task;
    ASSERT_EQ(creator_->CreateSoundTask(nullptr, song, &task), E_PENDING);
    g_ticks += 250;
    request_->OpenGate();
    // Asked at 1000 and answered at 1250 gives 250.
    EXPECT_EQ(listener_.Reports(1), std::vector<std::string>{"OnTaskCreated(1, 250)"});
    LPWSTR url = nullptr;
    // The renewed link is written into the song object the caller passed in, replacing old.mp3.
    song->get_SongURL(&url);
    EXPECT_EQ(TakeTaskText(url), u"http://songs.example/renewed.mp3");
    ULONG timeOut = 0;
    song->get_TimeOutTime(&timeOut);
    // The end time was fixed when the answer came and Now() is read later, so two seconds of slack
    // cover the gap.
    EXPECT_GE(timeOut, Now() + 1200 - 2);
    EXPECT_EQ(request_->requests(), std::vector<std::u16string>{u"42"});

    request_->answer = CFakeSongLinkRequest::Answer::Fail;
    request_->CloseGate();
    // The smart pointer must be empty before its address is passed as an out parameter again.
    task.Release();
    ASSERT_EQ(creator_->CreateSoundTask(nullptr, OnlineSong(Now() + 60), &task), E_PENDING);
    g_ticks += 90;
    request_->OpenGate();
    EXPECT_EQ(listener_.Reports(2).back(), "OnTaskCreated(0, 90)");

    // After Uninit the request no longer holds the creator, and its answers reach no one.
    creator_->Uninit();
    // Join lets requests in flight finish, so the sink count is read when nothing can change it.
    request_->Join();
    EXPECT_EQ(request_->sinks(), 0);
}

}  // namespace
}  // namespace vireola::player
