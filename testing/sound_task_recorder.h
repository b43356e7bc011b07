// For end-to-end tests: a listener of a play manager's or sound task's events, activation by class
// identifier through the program's manifest, an online song, and a play manager playing one song.
#pragma once

#include <string>

#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"
#include "testing/recording_sink.h"

namespace vireola::testing {

// Notes "playing", "caching", "idle", "other" and "error N"; it only notes, never calls back.
class SoundTaskRecorder : public RecordingSink<ISoundTaskEvents> {
public:
    HRESULT OnSoundTaskStateChange(SoundTaskState state) override {
        return Note(state == SOUNDTASK_PLAYING   ? "playing"
                    : state == SOUNDTASK_CACHING ? "caching"
                    : state == SOUNDTASK_INITED  ? "idle"
                                                 : "other");
    }
    HRESULT OnError(LONG code) override { return Note("error " + std::to_string(code)); }
};

template <class I>
CComPtr<I> CreateByClass(REFCLSID clsid) {
    CComPtr<I> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(&object));
    return object;
}

// A song of the online service (an mp3) as a list holds it before its link is asked for.
inline CComPtr<ISongInfo> OnlineSongInfo(const char16_t* songId, const char16_t* fileId) {
    CComPtr<ISongInfo> song = CreateByClass<ISongInfo>(CLSID_SongInfo);
    if (song) {
        song->put_SongFileSource(FILE_SOURCE_HTTP);
        song->put_SongID(songId);
        song->put_SongFileID(fileId);
        song->put_FileFormat(u"mp3");
    }
    return song;
}

// The program's list manager with one song in its default list, and its play manager playing that
// song with the recorder advised for the sound task's events. Stop ends the play, then the events, then
// the lists; Release lets the objects go (both also at the end of the scope).
class PlayingOneSong {
public:
    PlayingOneSong() = default;
    PlayingOneSong(const PlayingOneSong&) = delete;
    PlayingOneSong& operator=(const PlayingOneSong&) = delete;
    ~PlayingOneSong() {
        Stop();
        Release();
    }

    // S_OK when every step up to the start of the play succeeded.
    HRESULT Start(ISongInfo* song) {
        lists = CreateByClass<IListManager>(CLSID_ListManager);
        if (!lists || !song)
            return E_FAIL;
        lists->Init();
        lists->SetPlayMode(PLAYLIST_MODE_NEXT);
        HRESULT hr = lists->CreateSongList(u"3C37D126-2F68-4C6D-9135-CF65A837CAFC", &list);
        if (hr == S_OK)
            hr = list->AddSong(song, nullptr, nullptr);
        if (hr != S_OK)
            return hr;
        player = CreateByClass<IPlayManager>(CLSID_PlayManager);
        if (!player)
            return E_FAIL;
        hr = AtlAdvise(player, &recorder, __uuidof(ISoundTaskEvents), &cookie_);
        if (hr == S_OK)
            hr = player->Init(nullptr);
        return hr == S_OK ? player->Play() : hr;
    }
    void Stop() {
        if (stopped_)
            return;
        stopped_ = true;
        if (player)
            player->Uninit();
        if (cookie_)
            AtlUnadvise(player, __uuidof(ISoundTaskEvents), cookie_);
        if (lists)
            lists->Uninit();
    }
    void Release() {
        list.Release();
        lists.Release();
        player.Release();
    }

    SoundTaskRecorder recorder;
    CComPtr<IListManager> lists;
    CComPtr<ISongList> list;
    CComPtr<IPlayManager> player;

private:
    DWORD cookie_ = 0;
    bool stopped_ = false;
};

}  // namespace vireola::testing
