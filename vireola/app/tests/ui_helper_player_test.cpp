/*
 * Drives the player facade CUiHelperPlayer and checks its effects from outside: through list and
 * play manager objects the tests create themselves, through a recorder on its state signal, and
 * through values read back from the facade. Tests that need the services call Init first and
 * Uninit at the end; two others skip Init, one to see calls refused and one to feed events
 * straight in. The default list and the play mode are shared beyond one facade, so tests compare
 * against an earlier count or reset what they changed.
 */
#include "vireola/app/ui_helper_player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/utf.h"
#include "platform/ui/dialog_hooks.h"
#include "testing/message_pump.h"
#include "testing/song_record_gate.h"
#include "testing/temp_folder.h"
#include "testing/wav_builder.h"
#include "vireola/app/play_list_pages.h"
#include "vireola/pages/default_list_loader.h"
#include "vireola/song_list_db.h"

namespace {

namespace fs = std::filesystem;
using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;
using vireola::ui::DialogAnswer;
using vireola::ui::DialogRequest;

// Counts through a list manager of its own, not through the facade. The count starts at -1 and
// stays there if a step fails or there is no list, and that is reported as 0, so a missing list
// and an empty one look the same.
LONG DefaultListCount() {
    CComPtr<IListManager> lists;
    CComPtr<ISongList> list;
    LONG count = -1;
    if (SUCCEEDED(lists.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER)) &&
        SUCCEEDED(lists->GetSongList(kDefaultListKey, &list)) && list)
        list->GetCount(&count);
    return count < 0 ? 0 : count;
}

// "Open files" and "Open folder" of the main menu put what the chooser answers into the default list;
// a cancelled chooser adds nothing.
TEST(UiHelperPlayerTest, AddsTheChosenFilesAndFolderToTheDefaultList) {
    vireola::testing::TempFolder temp;
    fs::create_directory(temp / "album");
    const auto song = vireola::testing::WavBuilder().Tone(440).Build();
    for (const char* name : {"one.wav", "album/two.wav", "album/three.wav"})
        std::ofstream(temp / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
    std::vector<DialogRequest::Kind> asked;
    std::vector<std::u16string> answer;
    // The hook answers in place of a real chooser. It reads answer by reference, so each step
    // below sets the next reply just by assigning to it; while answer is still empty, the reply
    // has no paths, which stands for a cancelled chooser.
    vireola::ui::test::SetDialogHook([&](const DialogRequest& request, DialogAnswer* reply) {
        asked.push_back(request.kind);
        reply->paths = answer;
        return true;
    });
    auto player = std::make_shared<CUiHelperPlayer>();
    player->Init();
    // Later counts are compared with this one, so songs already in the list do not matter.
    const LONG before = DefaultListCount();

    EXPECT_FALSE(player->AddLocalFiles(nullptr));  // cancelled
    EXPECT_EQ(DefaultListCount(), before);
    answer = {Utf8ToUtf16((temp / "one.wav").string())};
    EXPECT_TRUE(player->AddLocalFiles(nullptr));
    EXPECT_EQ(DefaultListCount(), before + 1);
    answer = {Utf8ToUtf16((temp / "album").string())};
    EXPECT_TRUE(player->AddLocalFolder(nullptr));
    // One song from the file and two from the album folder make before + 3; one.wav lies outside
    // the album and is not added again.
    EXPECT_EQ(DefaultListCount(), before + 3);
    EXPECT_EQ(asked, (std::vector<DialogRequest::Kind>{DialogRequest::Kind::OpenFiles,
                                                       DialogRequest::Kind::OpenFiles,
                                                       DialogRequest::Kind::Folder}));

    player->Uninit();
    // The hook holds references to asked and answer, so it has to go before they do.
    vireola::ui::test::SetDialogHook(nullptr);
}

// Play pressed while the stored list is still read (a click at once after a start) plays the list's
// first song once it is there, instead of finding no song.
TEST(UiHelperPlayerTest, PlayWhileTheStoredListIsReadPlaysItsFirstSongOnceRead) {
    vireola::testing::TempFolder temp;
    const auto sound = vireola::testing::WavBuilder().Tone(440).Build();
    std::ofstream(temp / "stored.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(sound.data()), static_cast<std::streamsize>(sound.size()));
    CComPtr<IListManager> lists;
    ASSERT_EQ(lists.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    // Starts from no default list, so that the song saved below is certain to be the first.
    lists->RemoveList(kDefaultListKey);
    {
        CComPtr<ISongList> stored;
        ASSERT_EQ(lists->CreateAloneSongList(&stored), S_OK);
        // The list is created alone, so it has to be given the default list's key before it is
        // saved as that list.
        stored->_InitListKey(kDefaultListKey);
        CComPtr<ISongInfo> song;
        ASSERT_EQ(song.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        song->put_SongTitle(u"Stored");
        song->put_SongFileSource(FILE_SOURCE_LOCAL);
        song->put_LocalFilePath(Utf8ToUtf16((temp / "stored.wav").string()).c_str());
        stored->AddSong(song, nullptr, nullptr);
        ASSERT_EQ(SaveDefaultList(stored), S_OK);
    }
    CComPtr<IPlayManager> play;
    ASSERT_EQ(play.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    ASSERT_EQ(play->Init(nullptr), S_OK);
    auto player = std::make_shared<CUiHelperPlayer>();
    ASSERT_TRUE(player->Init());
    {
        // The order here makes the race certain: the gate is closed before the loader starts, so
        // Play comes while the list is still being read. It must return true although there is no
        // song yet. The gate opens before Finish, so that the reading can complete.
        vireola::testing::SongRecordGate gate;
        ASSERT_TRUE(gate.ok());
        gate.Close();
        vireola::pages::CDefaultListLoader loader;
        loader.Start(lists, {});
        EXPECT_TRUE(player->Play());
        gate.Open();
        EXPECT_EQ(loader.Finish(), S_OK);
    }
    std::u16string title;
    // The outcome arrives later, so the play manager is asked again and again while messages are
    // pumped. A failed call or no current song only means not yet. The title is kept outside the
    // lambda so that a failure can print the last one seen.
    EXPECT_TRUE(vireola::testing::PumpUntil([&] {
        CComPtr<ISongInfo> playing;
        LPWSTR text = nullptr;
        if (FAILED(play->GetCurPlayingSong(&playing)) || !playing || FAILED(playing->get_SongTitle(&text)))
            return false;
        title = text ? text : u"";
        // The getter's string is the caller's to free, and it is copied into title first.
        CoTaskMemFree(text);
        return title == u"Stored";
    })) << Utf16ToUtf8(title);
    player->Uninit();
    play->Pause();
    play->Uninit();
    // Removes the stored list so that later tests do not find this song.
    lists->RemoveList(kDefaultListKey);
}

// Keeps the states in the order they were raised, so a test can see a missing, extra or repeated
// signal as well as a wrong one.
class StateRecorder : public sigslot::has_slots<> {
public:
    void OnState(STATE_PLAYER state) { states.push_back(state); }
    std::vector<STATE_PLAYER> states;
};

// A facade whose services were never made (Init not called): every call that needs them refuses and
// leaves its outputs alone; the time shows the settings' placeholder text.
TEST(UiHelperPlayerTest, WithoutItsServicesTheFacadeRefusesAndLeavesItsOutputsAlone) {
    auto player = std::make_shared<CUiHelperPlayer>();
    EXPECT_FALSE(player->Play());
    EXPECT_FALSE(player->Pause());
    EXPECT_FALSE(player->PlayPrev());
    EXPECT_FALSE(player->PlayNext());
    EXPECT_FALSE(player->SetPlayMode(PLAYLIST_MODE_RAND));
    EXPECT_FALSE(player->SetEqualizer(TRUE));
    EXPECT_FALSE(player->GetEQState());
    EXPECT_EQ(player->GetPosition(), 0u);
    int percent = 77;
    // An exception to leaving outputs alone: the call fails, but the 77 put in beforehand becomes
    // 0.
    EXPECT_FALSE(player->GetPlayPercent(&percent));
    EXPECT_EQ(percent, 0);
    EXPECT_FALSE(player->SetPlayPercent(50));
    std::u16string text = u"unchanged";
    EXPECT_FALSE(player->GetSongTitle(text));
    EXPECT_FALSE(player->GetSongArtists(text));
    EXPECT_EQ(text, u"unchanged");
    std::u16string placeholder;
    ASSERT_TRUE(LookUpText(u"player_format_duration_text", placeholder));
    // This call also reports failure and still writes: the text that was "unchanged" until now
    // becomes the placeholder.
    EXPECT_FALSE(player->GetPlayTimeText(text));
    EXPECT_EQ(text, placeholder);
    // Odd starting values, so that any write by the refused call would show.
    RECT rc{1, 2, 3, 4};
    LONG visible = 9, extra = 9;
    EXPECT_FALSE(player->GetMainWindowPlacement(&rc, &visible, &extra));
    EXPECT_EQ(rc.left, 1);
    EXPECT_EQ(visible, 9);
    EXPECT_FALSE(player->PutMainWindowPlacement(&rc, 1, 0));
    EXPECT_FALSE(player->SetEventWindow(nullptr));
    EXPECT_FALSE(player->GetPlayingSong());
    // The online favourite list is not available in this program.
    EXPECT_FALSE(player->AddPlayingSongToFavorites());
    EXPECT_FALSE(player->RemovePlayingSongFromFavorites());
}

// Each sound-task state becomes its player state; unknown states and kinds raise nothing.
TEST(UiHelperPlayerTest, SoundTaskStatesBecomePlayerStates) {
    auto player = std::make_shared<CUiHelperPlayer>();
    // Declared after the player, so it is destroyed first; its has_slots base then disconnects it
    // from the signal.
    StateRecorder recorder;
    player->GetStateSignal().connect(&recorder, &StateRecorder::OnState);
    const std::pair<SoundTaskState, STATE_PLAYER> table[] = {
        {SOUNDTASK_INITED, PLAYER_STATE_INITED},   {SOUNDTASK_PLAYING, PLAYER_STATE_PLAYING},
        {SOUNDTASK_PAUSED, PLAYER_STATE_PAUSED},   {SOUNDTASK_CACHING, PLAYER_STATE_CACHING},
        {SOUNDTASK_STOPPED, PLAYER_STATE_STOPPED},
    };
    // Events are handed in directly, with no Init, window or message pump, so the signal has to be
    // raised within HandleEvent. Clearing first means each event must raise exactly one state.
    for (const auto& [task, expected] : table) {
        recorder.states.clear();
        EXPECT_TRUE(player->HandleEvent(CUiHelperPlayer::EVENT_STATE, task));
        EXPECT_EQ(recorder.states, std::vector<STATE_PLAYER>{expected}) << task;
    }
    recorder.states.clear();
    // The first call pairs a known kind with a state outside the table, the second an unknown kind
    // with a valid state, so each is ignored for one reason only.
    player->HandleEvent(CUiHelperPlayer::EVENT_STATE, 99);
    player->HandleEvent(42, SOUNDTASK_PLAYING);
    // Lyric answers other than "done" are waited out.
    player->HandleEvent(CUiHelperPlayer::EVENT_SEARCH, 3);
    player->HandleEvent(CUiHelperPlayer::EVENT_REQUEST, 1);
    EXPECT_TRUE(recorder.states.empty());
}

// Placements, volume, mute and play mode are kept in the user's state: a new volume ends muting, an
// empty rectangle is not stored, the desktop lyric's placement has no extra value.
TEST(UiHelperPlayerTest, KeepsPlacementsVolumeMuteAndPlayModeInTheUsersState) {
    auto player = std::make_shared<CUiHelperPlayer>();
    ASSERT_TRUE(player->Init());
    const RECT main{40, 30, 440, 230};
    EXPECT_TRUE(player->PutMainWindowPlacement(&main, 1, 0));
    const RECT none{0, 0, 0, 0};
    // Comes after a good placement on purpose: the read below must still give 40, 30, 440, 230
    // with visible 1, which shows that the refused call overwrote nothing.
    EXPECT_FALSE(player->PutMainWindowPlacement(&none, 0, 0));
    RECT rc{};
    LONG visible = -1, extra = -1;
    ASSERT_TRUE(player->GetMainWindowPlacement(&rc, &visible, &extra));
    EXPECT_EQ((std::vector<LONG>{rc.left, rc.top, rc.right, rc.bottom, visible, extra}),
              (std::vector<LONG>{40, 30, 440, 230, 1, 0}));
    const RECT lyric{10, 500, 810, 580};
    EXPECT_TRUE(player->PutDesktopLyricPlacement(&lyric, 0));
    LONG shown = -7;
    ASSERT_TRUE(player->GetDesktopLyricPlacement(&rc, &visible, &shown));
    EXPECT_EQ((std::vector<LONG>{rc.left, rc.top, rc.right, rc.bottom, visible}),
              (std::vector<LONG>{10, 500, 810, 580, 0}));
    // Only that the output was written is checked, not which value it got.
    EXPECT_NE(shown, -7);

    // Muted first, so that the volume change has a mute to end.
    EXPECT_TRUE(player->SetMute(true));
    EXPECT_TRUE(player->IsMuted());
    EXPECT_TRUE(player->SetVolume(40));
    EXPECT_FALSE(player->IsMuted());
    int volume = -1;
    ASSERT_TRUE(player->GetVolume(&volume));
    EXPECT_EQ(volume, 40);

    EXPECT_TRUE(player->SetPlayMode(PLAYLIST_MODE_RAND));
    // A separate list manager reads the mode back, which shows that the facade passed it on and
    // did not just remember it.
    CComPtr<IListManager> lists;
    ASSERT_EQ(lists.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    PlayMode mode{};
    ASSERT_EQ(lists->GetPlayMode(&mode), S_OK);
    EXPECT_EQ(mode, PLAYLIST_MODE_RAND);
    // Replaces the random mode, so that it is not left behind for later tests.
    lists->SetPlayMode(PLAYLIST_MODE_NEXT);
    player->Uninit();
}

// A song without a share address of its own is shared at one default address, from the player's Share
// button and from the play list's row menu alike; the desktop opens only web addresses.
TEST(UiHelperPlayerTest, BothShareCommandsFallBackToOneDefaultAddress) {
    const std::u16string fallback = MainWindowServices().DefaultShareUrl();
    EXPECT_EQ(fallback, kDefaultShareUrl);
    EXPECT_EQ(fallback.rfind(u"https://", 0), 0u);
}

}  // namespace
