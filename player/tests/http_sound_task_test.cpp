// The streamed sound task and its cache stream, over a download the test grows by hand, played by
// the real sound core (through the manifest) into a WAV file on the fast sound backend.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/bedrock.h"
#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dsound/dsound_test.h"
#include "player/cache_stream.h"
#include "player/http_sound_task.h"
#include "player/tests/fake_cache_task.h"
#include "player/tests/fake_song_link_request.h"
#include "testing/fixed_class_object.h"
#include "testing/sound_task_recorder.h"

using vireola::player::CCacheStream;
using vireola::player::CHttpSoundTask;
using vireola::player::testing::CFakeSongLinkRequest;
using vireola::player::testing::FakeCacheMgr;
using vireola::player::testing::FakeCacheTask;
using vireola::player::testing::ScopedFixedClass;

namespace {

std::vector<BYTE> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t TagSize(const std::vector<BYTE>& f) {
    if (f.size() < 10 || f[0] != 'I' || f[1] != 'D' || f[2] != '3')
        return 0;
    return 10 + ((f[6] << 21) | (f[7] << 14) | (f[8] << 7) | f[9]);
}

// A long constant-rate song: the frames of the tone fixture repeated, behind an ID3v2 tag of
// `tagBody` bytes (none for 0).
std::vector<BYTE> MakeSong(int repeats, size_t tagBody) {
    std::vector<BYTE> fixture = ReadAll(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3");
    std::vector<BYTE> frames(fixture.begin() + static_cast<long>(TagSize(fixture)), fixture.end());
    std::vector<BYTE> song;
    if (tagBody) {
        song = {'I',
                'D',
                '3',
                3,
                0,
                0,
                BYTE((tagBody >> 21) & 0x7f),
                BYTE((tagBody >> 14) & 0x7f),
                BYTE((tagBody >> 7) & 0x7f),
                BYTE(tagBody & 0x7f)};
        song.resize(10 + tagBody, 0);  // padding only
    }
    for (int i = 0; i < repeats; ++i)
        song.insert(song.end(), frames.begin(), frames.end());
    return song;
}

using Recorder = vireola::testing::SoundTaskRecorder;

class HttpSoundTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        char pattern[] = "/tmp/player-http-XXXXXX";
        dir_ = mkdtemp(pattern);
        wav_ = dir_ + "/out.wav";
        vireola::dsound::SetBackend("wav:" + wav_, vireola::dsound::Pace::Fast);
    }
    void TearDown() override {
        task_.Release();
        CoUninitialize();
    }

    // A started task on `song`, whose cache file holds `first` bytes.
    void Start(std::vector<BYTE> song, size_t first, DWORD firstPoll = CHttpSoundTask::kFirstPoll) {
        registered_.reset();  // holds the old manager
        task_.Release();
        cache_ = std::make_unique<FakeCacheTask>(dir_ + "/song.cache", std::move(song));
        manager_ = std::make_unique<FakeCacheMgr>(cache_.get());
        registered_ = std::make_unique<ScopedFixedClass>(CLSID_CacheMgr, manager_.get());
        cache_->GrowTo(first);
        CComObject<CHttpSoundTask>* object = nullptr;
        ASSERT_EQ(CComObject<CHttpSoundTask>::CreateInstance(&object), S_OK);
        object->SetFirstBufferPoll(firstPoll);
        task_ = object;
        CComQIPtr<IConnectionPointContainer> container(task_);
        CComPtr<IConnectionPoint> point;
        DWORD cookie = 0;
        ASSERT_TRUE(container &&
                    SUCCEEDED(container->FindConnectionPoint(__uuidof(ISoundTaskEvents), &point)));
        ASSERT_EQ(point->Advise(static_cast<ISoundTaskEvents*>(&events_), &cookie), S_OK);
        CComPtr<ISongInfo> info;
        ASSERT_EQ(CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ISongInfo),
                                   reinterpret_cast<void**>(&info)),
                  S_OK);
        info->put_SongFileSource(FILE_SOURCE_HTTP);
        info->put_SongFileID(u"f1");
        info->put_SongURL(u"http://songs.example/1.mp3");
        info->put_FileFormat(u"mp3");
        song_ = info;
        ASSERT_EQ(task_->InitTask(nullptr, info), S_OK);
        ASSERT_EQ(task_->StartTask(), S_OK);
    }

    // Sounding frames of `song` played from a complete cache file.
    size_t PlayedWhole(std::vector<BYTE> song) {
        wav_ = dir_ + "/whole.wav";
        vireola::dsound::SetBackend("wav:" + wav_, vireola::dsound::Pace::Fast);
        const size_t size = song.size();
        Start(std::move(song), size);
        if (!events_.WaitFor("error 0", 2) || task_->Play() != S_OK || !WaitForEnd())
            return 0;
        return SoundingFrames();
    }

    // Waits until the core has played the song to its end.
    bool WaitForEnd() {
        for (int i = 0; i < 12000; ++i) {
            if (task_->GetState() == SOUNDTASK_STOPPED)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Sample frames (16-bit stereo) of the sound played that are not silent. A pause for caching
    // adds silence; a song whose rest went silent lacks the sound.
    size_t SoundingFrames() {
        task_.Release();  // closes the sound buffer and with it the WAV file
        std::vector<BYTE> wav = ReadAll(wav_);
        size_t at = 12;
        while (at + 8 <= wav.size() &&
               std::string(wav.begin() + long(at), wav.begin() + long(at) + 4) != "data")
            at += 8 + (wav[at + 4] | (wav[at + 5] << 8) | (wav[at + 6] << 16) | (size_t(wav[at + 7]) << 24));
        size_t sounding = 0;
        for (size_t i = at + 8; i + 4 <= wav.size(); i += 4)
            sounding += wav[i] || wav[i + 1] || wav[i + 2] || wav[i + 3];
        return sounding;
    }

    std::string dir_, wav_;
    Recorder events_;
    std::unique_ptr<FakeCacheTask> cache_;
    std::unique_ptr<FakeCacheMgr> manager_;
    std::unique_ptr<ScopedFixedClass> registered_;
    CComPtr<ISoundTask> task_;
    CComPtr<ISongInfo> song_;
};

TEST_F(HttpSoundTaskTest, CacheStreamReadsOnlyWhatArrived) {
    FakeCacheTask cache(std::string(testing::TempDir()) + "/stream.cache", std::vector<BYTE>(1000, 7));
    cache.Grow(300);
    auto* object = new CCacheStream;
    CComPtr<IStream> stream;
    stream.Attach(object);
    ASSERT_EQ(object->Open(&cache), S_OK);

    BYTE buf[600] = {};
    ULONG got = 99;
    EXPECT_EQ(stream->Read(buf, 200, &got), S_OK);
    EXPECT_EQ(got, 200u);
    EXPECT_EQ(stream->Read(buf, 200, &got), S_OK);  // the part that is there
    EXPECT_EQ(got, 100u);
    EXPECT_EQ(stream->Read(buf, 200, &got), E_PENDING);  // not yet, and not the end
    EXPECT_EQ(got, 0u);

    LARGE_INTEGER move;
    ULARGE_INTEGER now = {};
    struct {
        LONGLONG move;
        DWORD origin;
        HRESULT expected;
    } seeks[] = {{400, STREAM_SEEK_SET, E_OUTOFMEMORY},
                 {1001, STREAM_SEEK_SET, E_INVALIDARG},
                 {0, 7, E_INVALIDARG},
                 {-800, STREAM_SEEK_END, S_OK},
                 {-300, STREAM_SEEK_CUR, E_INVALIDARG}};
    for (const auto& s : seeks) {
        move.QuadPart = s.move;
        EXPECT_EQ(stream->Seek(move, s.origin, &now), s.expected) << s.move << " from " << s.origin;
    }
    EXPECT_EQ(now.QuadPart, 200u);

    cache.Grow(700);
    move.QuadPart = 0;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_END, &now), S_OK);
    EXPECT_EQ(stream->Read(buf, 10, &got), S_FALSE);  // the real end
    EXPECT_EQ(got, 0u);

    STATSTG stat = {};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 1000u);
    EXPECT_EQ(std::u16string(stat.pwcsName), u"http://songs.example/1.mp3");
    CoTaskMemFree(stat.pwcsName);

    cache.Fail(u"gone");
    move.QuadPart = 900;
    stream->Seek(move, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(stream->Read(buf, 200, &got), S_OK);  // arrived bytes stay readable
    EXPECT_EQ(stream->Write(buf, 1, &got), STG_E_ACCESSDENIED);
}

TEST_F(HttpSoundTaskTest, SlowDownloadCachesWithGrowingPreBufferAndPlaysEverySample) {
    Start(MakeSong(30, 0), 90000);
    ASSERT_TRUE(events_.WaitFor("error 0"));
    ASSERT_EQ(task_->Play(), S_OK);
    ASSERT_TRUE(events_.WaitFor("playing"));
    // Playback catches up with the download and waits for it.
    ASSERT_TRUE(events_.WaitFor("caching"));
    EXPECT_EQ(task_->GetState(), SOUNDTASK_CACHING);
    DWORD percent = 0;
    EXPECT_EQ(task_->GetBufferPos(&percent), S_OK);
    EXPECT_EQ(percent, 90000u * 100 / cache_->size());

    // The pre-buffer is doubled now: 100 KB more are not enough to go on, 170 KB are.
    cache_->Grow(100000);
    ASSERT_TRUE(cache_->WaitForProgressReads(4));
    EXPECT_EQ(task_->GetState(), SOUNDTASK_CACHING);
    cache_->Grow(70000);
    ASSERT_TRUE(events_.WaitFor("playing", 2));
    ASSERT_TRUE(events_.WaitFor("caching", 2));

    cache_->Grow(cache_->size());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(task_->GetBufferPos(&percent), S_OK);
    EXPECT_EQ(percent, 100u);
    // Each pause can cost at most what the render buffer held (three seconds of a streamed song, at
    // 44100 Hz), however fast the machine fed it; a song whose rest went silent at the download edge
    // would lack most of its sound.
    size_t pauses = 0;
    for (const auto& e : events_.Calls())
        pauses += e == "caching";
    const size_t sounding = SoundingFrames();
    const size_t whole = PlayedWhole(MakeSong(30, 0));
    EXPECT_GE(sounding + pauses * (3 * 44100 + 4608), whole) << "part of the song was not played";
}

TEST_F(HttpSoundTaskTest, CompleteFilePlaysAtOnceAndSeeksAnywhere) {
    std::vector<BYTE> song = MakeSong(6, 0);
    const size_t size = song.size();
    Start(std::move(song), size);
    ASSERT_TRUE(events_.WaitFor("error 0"));
    ASSERT_EQ(task_->Play(), S_OK);
    ASSERT_TRUE(events_.WaitFor("playing"));
    EXPECT_EQ(task_->SetPosition(4000), S_OK);
    ASSERT_TRUE(WaitForEnd());
    for (const auto& e : events_.Calls())
        EXPECT_NE(e, "caching");
    ULONG fileSize = 0;
    song_->get_FileSize(&fileSize);
    EXPECT_EQ(fileSize, size);
}

TEST_F(HttpSoundTaskTest, StartingAgainDoesNotWaitForTheWorkerOnceMore) {
    std::vector<BYTE> song = MakeSong(6, 0);
    const size_t size = song.size();
    Start(std::move(song), size);
    ASSERT_TRUE(events_.WaitFor("error 0"));
    ASSERT_EQ(task_->StartTask(), S_OK);  // the worker is ready long since: no second ready signal
    ASSERT_EQ(task_->Play(), S_OK);
    EXPECT_TRUE(events_.WaitFor("playing"));
}

TEST_F(HttpSoundTaskTest, LargeLeadingTagIsWaitedForBeforeOpening) {
    const size_t tag = 120000;
    Start(MakeSong(6, tag), 100000);
    // The first 80 KB are there but lie inside the tag: the task keeps waiting instead of failing.
    ASSERT_TRUE(cache_->WaitForProgressReads(3));
    EXPECT_TRUE(events_.Calls().empty());
    EXPECT_EQ(task_->GetState(), SOUNDTASK_INITED);
    cache_->GrowTo(10 + tag + 81920);
    ASSERT_TRUE(events_.WaitFor("error 0"));
    ASSERT_EQ(task_->Play(), S_OK);
    EXPECT_TRUE(events_.WaitFor("playing"));
}

TEST_F(HttpSoundTaskTest, FailuresReachTheListeners) {
    Start(MakeSong(6, 0), 50000);
    ASSERT_TRUE(cache_->WaitForProgressReads(1));
    cache_->Fail(u"connection reset");
    ASSERT_TRUE(events_.WaitFor("error 4"));
    SongFileStatusEnum status = FILE_STATUS_OK;
    song_->get_SongFileStatus(&status);
    EXPECT_EQ(status, FILE_STATUS_NET_FILE_CANNOT_CONNECT_NOT80KB);
    DWORD percent = 0;
    EXPECT_EQ(task_->GetBufferPos(&percent), E_FAIL);  // no core
    EXPECT_EQ(task_->SetPosition(0), E_FAIL);

    CComQIPtr<ISongLinkTimer> timer(task_);
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->SetMiSecondsCount(120, 0), S_OK);
    EXPECT_TRUE(events_.WaitFor("error 4", 2));
    EXPECT_EQ(timer->GetMiSecondsCount(nullptr), E_NOTIMPL);
}

TEST_F(HttpSoundTaskTest, ADownloadFailingWhilePlayingMarksTheSongOnce) {
    Start(MakeSong(30, 0), 90000);
    ASSERT_TRUE(events_.WaitFor("error 0"));
    ASSERT_EQ(task_->Play(), S_OK);
    ASSERT_TRUE(events_.WaitFor("playing"));
    cache_->Fail(u"connection reset");
    ASSERT_TRUE(events_.WaitFor("error 3"));
    SongFileStatusEnum status = FILE_STATUS_OK;
    song_->get_SongFileStatus(&status);
    EXPECT_EQ(status, FILE_STATUS_NET_FILE_CANNOT_CONNECT);
    // The watch goes on looking at the failed download, but tells of it only once.
    ASSERT_TRUE(cache_->WaitForProgressReads(3));
    const auto events = events_.Calls();
    EXPECT_EQ(std::count(events.begin(), events.end(), "error 3"), 1);
}

TEST_F(HttpSoundTaskTest, FirstBufferThatNeverArrivesFailsTheSong) {
    Start(MakeSong(6, 0), 50000, 1);
    ASSERT_TRUE(events_.WaitFor("error 4"));
    SongFileStatusEnum status = FILE_STATUS_OK;
    song_->get_SongFileStatus(&status);
    EXPECT_EQ(status, FILE_STATUS_NET_FILE_CANNOT_CONNECT_NOT80KB);
    EXPECT_EQ(task_->GetState(), SOUNDTASK_INITED);
    EXPECT_EQ(task_->Play(), S_OK);  // nothing to play: no core was opened
    EXPECT_EQ(task_->SetPosition(0), E_FAIL);
}

TEST_F(HttpSoundTaskTest, DestroyingAPlayingTaskStopsTheDownload) {
    Start(MakeSong(30, 0), 90000);
    ASSERT_TRUE(events_.WaitFor("error 0"));
    ASSERT_EQ(task_->Play(), S_OK);
    ASSERT_TRUE(events_.WaitFor("playing"));
    task_.Release();
    EXPECT_GE(cache_->stopCalls(), 1);
}

// An online song whose link has run out, played from its list by the play manager of the shared
// object: the link is renewed first, then the song streams from the growing cache file.
TEST(OnlineSong, ExpiredLinkIsRenewedThenTheSongStreams) {
    char pattern[] = "/tmp/player-online-XXXXXX";
    const std::string home = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    vireola::dsound::SetBackend("null", vireola::dsound::Pace::Fast);
    FakeCacheTask cache(home + "/song.cache", MakeSong(6, 0));
    cache.GrowTo(90000);
    FakeCacheMgr manager(&cache);
    ScopedFixedClass cacheClass(CLSID_CacheMgr, &manager);
    CComObject<CFakeSongLinkRequest>* request = nullptr;
    ASSERT_EQ(CComObject<CFakeSongLinkRequest>::CreateInstance(&request), S_OK);
    CComPtr<ISongLinkRequest> requestHolder(request);
    request->link.size = static_cast<ULONG>(cache.size());
    ScopedFixedClass requestClass(CLSID_SongLinkRequest, requestHolder);

    CComPtr<IListManager> lists;
    ASSERT_EQ(CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IListManager),
                               reinterpret_cast<void**>(&lists)),
              S_OK);
    lists->Init();
    lists->SetPlayMode(PLAYLIST_MODE_NEXT);
    CComPtr<ISongList> list;
    ASSERT_EQ(lists->CreateSongList(u"3C37D126-2F68-4C6D-9135-CF65A837CAFC", &list), S_OK);
    CComPtr<ISongInfo> song;
    ASSERT_EQ(CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ISongInfo),
                               reinterpret_cast<void**>(&song)),
              S_OK);
    song->put_SongFileSource(FILE_SOURCE_HTTP);
    song->put_SongID(u"42");
    song->put_SongFileID(u"f42");
    song->put_SongURL(u"http://songs.example/expired.mp3");
    song->put_FileFormat(u"mp3");
    song->put_TimeOutTime(1);  // long expired
    ASSERT_EQ(list->AddSong(song, nullptr, nullptr), S_OK);

    Recorder events;
    CComPtr<IPlayManager> player;
    ASSERT_EQ(CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IPlayManager),
                               reinterpret_cast<void**>(&player)),
              S_OK);
    CComQIPtr<IConnectionPointContainer> container(player);
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    ASSERT_TRUE(container && SUCCEEDED(container->FindConnectionPoint(__uuidof(ISoundTaskEvents), &point)));
    ASSERT_EQ(point->Advise(static_cast<ISoundTaskEvents*>(&events), &cookie), S_OK);
    ASSERT_EQ(player->Init(nullptr), S_OK);
    ASSERT_EQ(player->Play(), S_OK);

    ASSERT_TRUE(events.WaitFor("playing"));
    EXPECT_EQ(request->requests(), std::vector<std::u16string>{u"42"});
    cache.Grow(cache.size());
    // Stopped at the song's end, then idle after the last song of the list.
    EXPECT_TRUE(events.WaitUntil([](const std::vector<std::string>& calls) {
        return std::count_if(calls.begin(), calls.end(),
                             [](const std::string& e) { return e == "other" || e == "idle"; }) >= 2;
    }));
    for (const auto& e : events.Calls())
        EXPECT_EQ(e.rfind("error", 0), std::string::npos) << e;
    player->Uninit();
    point->Unadvise(cookie);
    lists->Uninit();
    request->Join();
    std::filesystem::remove_all(home);
}

}  // namespace
