// Sound tasks and a list of three local files played through the Player and Playback shared objects,
// reached by class identifier through the manifest, on the null sound backend at fast pace.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/dsound/dsound_test.h"
#include "platform/kernel/synch.h"
#include "testing/recording_sink.h"
#include "testing/sound_task_recorder.h"

namespace {

// Records both event streams in one sequence; sinks only note and notify, never call back.
class Recorder : public vireola::testing::RecordingSink<ISoundTaskEvents, IListManagerEvents> {
public:
    // A state outside the four named ones is noted by number, so an unexpected one shows up in the
    // recorded sequence instead of being lost.
    HRESULT OnSoundTaskStateChange(SoundTaskState state) override {
        return Note(state == SOUNDTASK_PLAYING   ? "playing"
                    : state == SOUNDTASK_STOPPED ? "stopped"
                    : state == SOUNDTASK_PAUSED  ? "paused"
                    : state == SOUNDTASK_INITED  ? "idle"
                                                 : "state " + std::to_string(state));
    }
    HRESULT OnError(LONG code) override { return Note("error " + std::to_string(code)); }
    // A key of -1 means that no entry is current. Otherwise the index is noted, not the key, so
    // the expected text follows the order of the list.
    HRESULT OnPlayingSoundChange(LPCWSTR, LONG key, LONG index) override {
        return Note(key == -1 ? "entry none" : "entry " + std::to_string(index));
    }
    // Mode and list changes are left out of the record, so the expected sequence holds only
    // entries, states and errors.
    HRESULT OnPlayModeChange(PlayMode) override { return S_OK; }
    HRESULT OnListChange() override { return S_OK; }
};

using vireola::testing::CreateByClass;

// Returns 0 when the source has no connection point for `iid` or the advise fails, which lets a
// caller test the cookie for success.
DWORD Advise(IUnknown* source, REFIID iid, IUnknown* sink) {
    CComQIPtr<IConnectionPointContainer> container(source);
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (container && SUCCEEDED(container->FindConnectionPoint(iid, &point)))
        point->Advise(sink, &cookie);
    return cookie;
}

TEST(PlayerEndToEnd, ThreeLocalSongsPlayInOrder) {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/player-e2e-XXXXXX";
    std::string home = mkdtemp(pattern);
    // Set before the first object is created, so that whatever is stored under this directory
    // lands in the temporary one removed at the end.
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    vireola::dsound::SetBackend("null", vireola::dsound::Pace::Fast);

    CComPtr<IListManager> lists = CreateByClass<IListManager>(CLSID_ListManager);
    ASSERT_TRUE(lists);
    lists->Init();
    lists->SetPlayMode(PLAYLIST_MODE_NEXT);
    const char16_t* kDefault = u"3C37D126-2F68-4C6D-9135-CF65A837CAFC";
    CComPtr<ISongList> list;
    ASSERT_EQ(lists->CreateSongList(kDefault, &list), S_OK);
    for (const char* name : {"cbr_id3.mp3", "vbr_xing.mp3", "mpeg25_8k.mp3"}) {
        CComPtr<ISongInfo> song = CreateByClass<ISongInfo>(CLSID_SongInfo);
        ASSERT_TRUE(song);
        song->put_SongFileSource(FILE_SOURCE_LOCAL);
        song->put_LocalFilePath(vireola::Utf8ToUtf16(std::string(VIREOLA_TEST_DATA) + "/" + name).c_str());
        song->put_FileFormat(u"mp3");
        ASSERT_EQ(list->AddSong(song, nullptr, nullptr), S_OK);
    }

    Recorder recorder;
    // Both sinks are advised before Init and Play, because the very first event, "entry 0", is
    // part of the expected sequence.
    DWORD listCookie =
        Advise(lists, __uuidof(IListManagerEvents), static_cast<IListManagerEvents*>(&recorder));
    CComPtr<IPlayManager> player = CreateByClass<IPlayManager>(CLSID_PlayManager);
    ASSERT_TRUE(player);
    DWORD playCookie = Advise(player, __uuidof(ISoundTaskEvents), static_cast<ISoundTaskEvents*>(&recorder));
    ASSERT_TRUE(listCookie && playCookie);
    ASSERT_EQ(player->Init(nullptr), S_OK);
    ASSERT_EQ(player->Play(), S_OK);

    // After the last song in PLAYLIST_MODE_NEXT playback rests.
    EXPECT_TRUE(recorder.WaitFor("idle"));
    // The calls are compared only after both objects are shut down, so a stray event recorded
    // during shutdown fails the test as well.
    player->Uninit();
    lists->Uninit();
    // Three events for each of the three songs, then "entry none" and "idle", make eleven. The
    // comparison is exact, so a repeated "playing" or a missing "stopped" fails it.
    std::vector<std::string> expected = {"entry 0", "playing", "stopped", "entry 1",    "playing", "stopped",
                                         "entry 2", "playing", "stopped", "entry none", "idle"};
    EXPECT_EQ(recorder.Calls(), expected);
    std::filesystem::remove_all(home);
}

// The `source` argument lets a test build an online song that also has a file on disk.
CComPtr<ISongInfo> LocalSong(const std::string& path, SongFileSourceEnum source = FILE_SOURCE_LOCAL) {
    CComPtr<ISongInfo> song = CreateByClass<ISongInfo>(CLSID_SongInfo);
    song->put_SongFileSource(source);
    song->put_LocalFilePath(vireola::Utf8ToUtf16(path).c_str());
    song->put_FileFormat(u"mp3");
    return song;
}

// Runs single sound tasks without a play manager. The creator is deliberately usable before Init,
// since local songs need neither its listener nor its link request.
class SoundTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        vireola::dsound::SetBackend("null", vireola::dsound::Pace::Manual);
        // Moves the reference out of the temporary into the member without changing the count.
        creator.Attach(CreateByClass<ISoundTaskCreater>(CLSID_SoundTaskCreater).Detach());
        ASSERT_TRUE(creator);
    }
    // A started task of `song`, with the recorder advised.
    CComPtr<ISoundTask> Start(ISongInfo* song) {
        CComPtr<ISoundTask> task;
        EXPECT_EQ(creator->CreateSoundTask(nullptr, song, &task), S_OK);
        if (task) {
            // CreateSoundTask has already initialised the task. Advising between that and
            // StartTask ensures that events caused by starting, such as an early error, are
            // recorded.
            Advise(task, __uuidof(ISoundTaskEvents), static_cast<ISoundTaskEvents*>(&recorder));
            task->StartTask();
        }
        return task;
    }

    CComPtr<ISoundTaskCreater> creator;
    Recorder recorder;
};

TEST_F(SoundTaskTest, SongsThatCannotPlayAreReportedAndNeverStart) {
    // The process id keeps test processes running at the same time from sharing the file.
    const std::string notAudio = ::testing::TempDir() + "not_audio_" + std::to_string(getpid()) + ".mp3";
    std::ofstream(notAudio, std::ios::binary) << std::string(100000, 'x');  // no codec accepts it
    const struct {
        std::string path;
        const char* event;
        SongFileStatusEnum status;
    } cases[] = {
        {"/nonexistent/song.mp3", "error 2", FILE_STATUS_LOCAL_FILE_NOT_FOUND},
        {notAudio, "error 1", FILE_STATUS_FORMAT_CANNOT_PLAY},
    };
    // Both cases share one recorder. Their event texts differ, so the second wait cannot be
    // satisfied by the error of the first case.
    for (const auto& c : cases) {
        CComPtr<ISongInfo> song = LocalSong(c.path);
        CComPtr<ISoundTask> task = Start(song);
        ASSERT_TRUE(task);
        // The failure is reported after StartTask, so the song's status is read only once the
        // error has arrived.
        ASSERT_TRUE(recorder.WaitFor(c.event));
        // Starts as a value neither case expects, so a getter that writes nothing cannot pass.
        SongFileStatusEnum status = FILE_STATUS_OK;
        song->get_SongFileStatus(&status);
        EXPECT_EQ(status, c.status) << c.path;
        // A failed task stays in its initial state, has no buffer position to give and refuses a
        // second InitTask.
        EXPECT_EQ(task->GetState(), SOUNDTASK_INITED);
        DWORD percent = 0;
        EXPECT_EQ(task->GetBufferPos(&percent), E_FAIL);
        EXPECT_EQ(task->InitTask(nullptr, song), E_FAIL);
    }
    std::remove(notAudio.c_str());
}

TEST_F(SoundTaskTest, APlayingTaskPausesAndStops) {
    CComPtr<ISongInfo> song = LocalSong(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3");
    CComPtr<ISoundTask> task = Start(song);
    ASSERT_TRUE(task);
    // Posted straight after StartTask, without waiting for the file to be opened; the task has to
    // keep the command until it can play.
    task->Play();
    ASSERT_TRUE(recorder.WaitFor("playing"));
    ASSERT_EQ(task->Pause(), S_OK);
    ASSERT_TRUE(recorder.WaitFor("paused"));
    EXPECT_EQ(task->GetState(), SOUNDTASK_PAUSED);
    ASSERT_EQ(task->Stop(), S_OK);
    // No wait is needed, because Stop fires the event on the calling thread before it posts the
    // command.
    EXPECT_EQ(recorder.Calls().back(), "stopped");  // told at once; the worker stops the sound after
    // GetState changes only when the worker reaches the command, so it is polled: 6000 rounds of 5
    // ms allow about 30 seconds, and the loop ends as soon as the state is right.
    for (int i = 0; i < 6000 && task->GetState() != SOUNDTASK_STOPPED; ++i)
        Sleep(5);
    EXPECT_EQ(task->GetState(), SOUNDTASK_STOPPED);
}

TEST_F(SoundTaskTest, SongThatFailedBeforeIsMarkedPlayableAgain) {
    CComPtr<ISongInfo> song = LocalSong(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3");
    // Puts the song in the state an earlier failed attempt would leave, although its file is
    // playable.
    song->put_SongFileStatus(FILE_STATUS_FORMAT_CANNOT_PLAY);
    CComPtr<ISoundTask> task = Start(song);
    ASSERT_TRUE(task);
    // Code 0 tells listeners that the earlier failure no longer holds; it comes without Play
    // having been called.
    ASSERT_TRUE(recorder.WaitFor("error 0"));
    task->Play();
    ASSERT_TRUE(recorder.WaitFor("playing"));
    SongFileStatusEnum status = FILE_STATUS_UNKNOWN_ERROR;
    song->get_SongFileStatus(&status);
    EXPECT_EQ(status, FILE_STATUS_OK);
    DWORD percent = 0;
    EXPECT_EQ(task->GetBufferPos(&percent), S_OK);
    // A local file has nothing to download, so it reads as fully buffered.
    EXPECT_EQ(percent, 100u);
    task->Stop();
    EXPECT_EQ(recorder.Calls().back(), "stopped");
}

TEST_F(SoundTaskTest, CreatorChoosesTheLocalFileOfAnOnlineSong) {
    CComPtr<ISoundTask> task;
    // The source is online but the file exists, so the creator takes the local branch and looks at
    // neither cache nor link.
    CComPtr<ISongInfo> downloaded =
        LocalSong(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", FILE_SOURCE_HTTP);
    EXPECT_EQ(creator->CreateSoundTask(nullptr, downloaded, &task), S_OK);
    EXPECT_TRUE(task);
    // Without a song cache and a link request an online song to stream has nothing to play from.
    CComPtr<ISoundTask> streamed;
    // The empty path rules out the local branch, and the creator, not yet initialised, holds no
    // link request to fall back on.
    EXPECT_TRUE(FAILED(creator->CreateSoundTask(nullptr, LocalSong("", FILE_SOURCE_HTTP), &streamed)));
    EXPECT_EQ(streamed, nullptr);
    EXPECT_EQ(creator->Init(nullptr), S_OK);
    // A second Init is refused until Uninit has run. The listener itself may be null, as the first
    // call shows.
    EXPECT_EQ(creator->Init(nullptr), E_FAIL);
    creator->Uninit();
}

}  // namespace
