// The Player type library: play lists (SongList), the list manager (ListManager), the play manager
// (PlayManager) with its sound tasks, and the play report (PlayFeedbacker).
//
// Texts coming out are allocated with CoTaskMemAlloc and freed by the caller. Song keys are LONG;
// -1 means "no song" everywhere and no song ever has the key 0. Arrays are one-dimensional
// SAFEARRAYs: songs as VT_UNKNOWN, keys as VT_I4.
#pragma once

#include "interfaces/bedrock.h"
#include "interfaces/playback.h"
#include "platform/com/oleauto.h"
#include "platform/com/unknwn.h"

typedef enum PlayMode : LONG {
    PLAYLIST_MODE_SINGLE = 0,
    PLAYLIST_MODE_SINGLECIRCLE = 1,
    PLAYLIST_MODE_NEXT = 2,
    PLAYLIST_MODE_CIRCLE = 3,
    PLAYLIST_MODE_RAND = 4,
} PlayMode;

typedef enum LISTACTIOMTYPE : LONG {
    LIST_ADD_NOTTAIL_ACTION = 0,
    LIST_ADD_TAIL_ACTION = 1,
    LIST_REMOVE_ACTION = 2,
    LIST_SWAP_ACTION = 3,
} LISTACTIOMTYPE;

// Events of a list; fired synchronously on the changing thread while the list's lock is held.
struct ISongListEvents : IUnknown {
    virtual HRESULT OnSongCountChange(LISTACTIOMTYPE action) = 0;
    virtual HRESULT OnSongChange(LONG songKey) = 0;
};

// One named play list. Every song is the list's own clone of the record given.
struct ISongList : IUnknown {
    virtual HRESULT _InitListKey(LPCWSTR listKey) = 0;
    virtual HRESULT GetListKey(LPWSTR* listKey) = 0;
    // E_FAIL when nothing was inserted (null song, index outside 0..count).
    virtual HRESULT AddSong(ISongInfo* newSong, LONG* songKey, ISongInfo** outNewSong) = 0;
    virtual HRESULT AddSongToIndex(ISongInfo* newSong, LONG indexDes, LONG* songKey,
                                   ISongInfo** outNewSong) = 0;
    virtual HRESULT AddSongs(SAFEARRAY* infos, LONG* songKey) = 0;
    virtual HRESULT AddSongsToIndex(SAFEARRAY* infos, LONG indexDes, LONG* songKey) = 0;
    virtual HRESULT AddNoDuplicateSongs(SAFEARRAY* infos, LONG* songKey) = 0;
    virtual HRESULT AddNoDuplicateSongsToIndex(SAFEARRAY* infos, LONG indexDes, LONG* songKey) = 0;
    virtual HRESULT RemoveSongByKey(LONG songKey, ISongInfo** outOldSong) = 0;
    // The first argument is an index.
    virtual HRESULT RemoveSongByIndex(LONG songIndex, ISongInfo** outOldSong) = 0;
    virtual HRESULT RemoveSongsByKey(SAFEARRAY* songKeys) = 0;
    virtual HRESULT RemoveAll() = 0;
    virtual HRESULT RemoveErrorSongs() = 0;
    virtual HRESULT RemoveDuplicateSongs() = 0;
    virtual HRESULT GetCount(LONG* count) = 0;
    virtual HRESULT GetSongByKey(LONG songKey, LONG* songIndex, ISongInfo** outSong) = 0;
    virtual HRESULT GetSongByIndex(LONG songIndex, LONG* songKey, ISongInfo** outSong) = 0;
    // Nothing is written for an empty list.
    virtual HRESULT GetAllSongs(SAFEARRAY** songInfos, SAFEARRAY** keys) = 0;
    virtual HRESULT MoveSongToAfterKey(LONG keySrc, LONG keyDes) = 0;
    virtual HRESULT MoveSongToBeforeKey(LONG keySrc, LONG keyDes) = 0;
    virtual HRESULT MoveSongsToAfterKey(SAFEARRAY* songKeys, LONG keyDes) = 0;
    virtual HRESULT MoveSongsToBeforeKey(SAFEARRAY* songKeys, LONG keyDes) = 0;
    // bAuto counts as automatic only when it is exactly 1. E_FAIL when the mode gives no song.
    virtual HRESULT GetNextSong(LONG bAuto, PlayMode mode, LONG songKey, LONG* outSongKey,
                                ISongInfo** outSong) = 0;
    virtual HRESULT GetPrevSong(LONG bAuto, PlayMode mode, LONG songKey, LONG* outSongKey,
                                ISongInfo** outSong) = 0;
    virtual HRESULT IsSongExsit(ISongInfo* song, LONG* outSongKey, LONG* bExsit) = 0;
    virtual HRESULT _OnUpdataSong(LONG songKey) = 0;
};

struct IListManagerEvents : IUnknown {
    virtual HRESULT OnPlayingSoundChange(LPCWSTR listName, LONG songKey, LONG songIndex) = 0;
    virtual HRESULT OnPlayModeChange(PlayMode mode) = 0;
    virtual HRESULT OnListChange() = 0;
};

// The process-wide keeper of the named lists, the playing entry and the play mode.
struct IListManager : IUnknown {
    virtual HRESULT Init() = 0;
    virtual HRESULT Uninit() = 0;
    virtual HRESULT IsValidName(LPCWSTR name, LONG* bValid) = 0;
    virtual HRESULT CreateSongList(LPCWSTR name, ISongList** newSongList) = 0;
    virtual HRESULT CreateAloneSongList(ISongList** newSongList) = 0;
    virtual HRESULT AddSongList(ISongList* newSongList) = 0;
    virtual HRESULT RemoveList(LPCWSTR name) = 0;
    virtual HRESULT RemoveAll() = 0;
    virtual HRESULT ReNameList(LPCWSTR oldName, LPCWSTR newName) = 0;
    virtual HRESULT GetSongList(LPCWSTR name, ISongList** outSongList) = 0;
    virtual HRESULT GetSongListByIndex(LONG index, LPWSTR* name, ISongList** outSongList) = 0;
    virtual HRESULT GetCount(LONG* count) = 0;
    virtual HRESULT _SetPlayingSongByKey(LPCWSTR name, LONG songKey) = 0;
    virtual HRESULT GetPlayingSongKey(LPWSTR* name, LONG* songKey) = 0;
    virtual HRESULT GetPlayingSongIndex(LPWSTR* name, LONG* songIndex) = 0;
    virtual HRESULT SetPlayMode(PlayMode mode) = 0;
    virtual HRESULT GetPlayMode(PlayMode* mode) = 0;
    virtual HRESULT GetNextSong(LONG bAuto, LPWSTR* listName, LONG* songKey, ISongInfo** outSong) = 0;
    virtual HRESULT GetPrevSong(LONG bAuto, LPWSTR* listName, LONG* songKey, ISongInfo** outSong) = 0;
    virtual HRESULT GetSpecSong(LPCWSTR listName, LONG songKey, ISongInfo** outSong) = 0;
    virtual HRESULT GetSpecSongByIndex(LPCWSTR listName, LONG songIndex, LONG* songKey,
                                       ISongInfo** outSong) = 0;
    virtual HRESULT GetDefaultSong(LPWSTR* listName, LONG* songKey, ISongInfo** outSong) = 0;
    // S_FALSE when the playing entry names no song of an existing list.
    virtual HRESULT _GetCurSong(LPWSTR* listName, LONG* songKey, ISongInfo** outSong) = 0;
    virtual HRESULT _UpdataKeyAndIndex(LPCWSTR name) = 0;
    virtual HRESULT _OnUpdataSong() = 0;
};

// Fed by a sound task while its song plays; read as IFeedbacker by the usage-report sender.
struct IPlayFeedbacker : IUnknown {
    virtual HRESULT InitFeedbacker(ISongInfo* songinfo, LPCWSTR userId) = 0;
    virtual HRESULT SetEQState(LONG isEQOpened) = 0;
    virtual HRESULT SetSongLinkTimeInfo(DWORD dwMillisec, LONG suc) = 0;
    virtual HRESULT ConnectSongStarted() = 0;  // E_NOTIMPL
    virtual HRESULT FirstBufferStarted(LONG isCached, LONG isResuming, LONG isLocal) = 0;
    virtual HRESULT PlayStarted() = 0;
    virtual HRESULT BufferStarted() = 0;
    virtual HRESULT PlayingPaused() = 0;
    virtual HRESULT PlayCompleted() = 0;
    virtual HRESULT PlayError(LPCWSTR reason) = 0;
    virtual HRESULT ErrorUrl(LPCWSTR url) = 0;
};

typedef enum SoundTaskState : LONG {
    SOUNDTASK_INITED = 0,
    SOUNDTASK_PAUSED = 1,
    SOUNDTASK_PLAYING = 2,
    SOUNDTASK_STOPPED = 3,
    SOUNDTASK_CACHING = 4,
} SoundTaskState;

// Events of a sound task; the error code is a SongFileStatusEnum value (0: playable again).
struct ISoundTaskEvents : IUnknown {
    virtual HRESULT OnSoundTaskStateChange(SoundTaskState state) = 0;
    virtual HRESULT OnError(LONG errorCode) = 0;
};

// Plays one song from start to stop.
struct ISoundTask : IUnknown {
    // E_FAIL when a song was set already.
    virtual HRESULT InitTask(HWND hwnd, ISongInfo* songinfo) = 0;
    virtual HRESULT StartTask() = 0;
    virtual LONG CanStartTaskWithCurSongInfo() = 0;
    virtual HRESULT Play() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT SetVolume(LONG nVolume) = 0;
    virtual HRESULT SetBalance(LONG nBalance) = 0;
    virtual HRESULT SetPosition(DWORD dwMillisec) = 0;
    virtual HRESULT SetEQ(BOOL bEnable, const EQ_DATA* pEQ) = 0;
    virtual HRESULT GetPosition(DWORD* pdwMillisec) = 0;
    virtual HRESULT GetDuration(DWORD* pdwMillisec) = 0;
    virtual HRESULT GetBufferPos(DWORD* pdwProcess) = 0;  // percent
    virtual SoundTaskState GetState() = 0;
};

// How long the link request of a streamed task took, and whether it succeeded.
struct ISongLinkTimer : IUnknown {
    virtual HRESULT SetMiSecondsCount(DWORD dwMillisec, LONG suc) = 0;
    virtual HRESULT GetMiSecondsCount(DWORD* dwMillisec) = 0;  // E_NOTIMPL
};

// The play manager as the creator's listener: the link of a pending song has arrived (or not).
struct ICreaterListener : IUnknown {
    virtual HRESULT OnTaskCreated(LONG bSuc, DWORD dwMillise) = 0;
};

struct ISoundTaskCreater : IUnknown {
    // S_OK with an initialised task, or E_PENDING with a task to initialise once the listener hears
    // OnTaskCreated.
    virtual HRESULT CreateSoundTask(HWND hwnd, ISongInfo* songinfo, ISoundTask** songTask) = 0;
    virtual HRESULT Init(ICreaterListener* listener) = 0;  // E_FAIL the second time
    virtual HRESULT Uninit() = 0;
};

// Decides what plays now; fires ISoundTaskEvents to its listeners.
struct IPlayManager : IUnknown {
    virtual HRESULT Init(HWND hwnd) = 0;
    virtual HRESULT Uninit() = 0;
    virtual HRESULT Play() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT PlayPrev(LONG bAuto) = 0;
    virtual HRESULT PlayNext(LONG bAuto) = 0;
    virtual HRESULT AddSongsAndPlay(LPCWSTR listName, SAFEARRAY* infos, LONG bPlay) = 0;
    virtual HRESULT SetSilent(LONG bSilent) = 0;
    virtual HRESULT SetVolume(LONG nVolume) = 0;
    virtual HRESULT SetBalance(LONG nBalance) = 0;
    virtual HRESULT SetPosition(DWORD dwMillisec) = 0;
    virtual HRESULT SetEqualizer(BOOL bEnable, const EQ_DATA* pEQ) = 0;
    virtual HRESULT GetCurPlayingState(SoundTaskState* state) = 0;
    virtual HRESULT GetCurPlayingSong(ISongInfo** songinfo) = 0;
    virtual HRESULT PlaySongByIndex(LPCWSTR listName, LONG songIndex) = 0;
    virtual HRESULT PlaySongByKey(LPCWSTR listName, LONG songKey) = 0;
    virtual HRESULT GetEQState(BOOL* bEnable) = 0;
    virtual HRESULT GetSilent(LONG* bSilent) = 0;
    virtual HRESULT GetVolume(LONG* nVolume) = 0;
    virtual HRESULT GetPosition(DWORD* pdwMillisec) = 0;
    virtual HRESULT GetDuration(DWORD* pdwMillisec) = 0;
    virtual HRESULT GetBufferPos(DWORD* pdwProcess) = 0;
    virtual HRESULT _OnTaskDone() = 0;
};

VIREOLA_DEFINE_UUID(ISoundTaskEvents, "df530fb7-328c-4f21-8636-ffd2c8fcf5d8");
VIREOLA_DEFINE_UUID(ISoundTask, "637ad4bc-4cf7-4b71-b7e1-b797343ecb92");
VIREOLA_DEFINE_UUID(ISongLinkTimer, "b8d225bb-fd76-43a9-ab91-d057a110eb4d");
VIREOLA_DEFINE_UUID(ICreaterListener, "d9651498-8deb-40b7-baf2-f01cac60bded");
VIREOLA_DEFINE_UUID(ISoundTaskCreater, "116874cb-2820-4ffb-8c3b-6498784995df");
VIREOLA_DEFINE_UUID(IPlayManager, "5f0c6a1e-2b8d-4e37-9c41-7a3d2e6b9f10");
VIREOLA_DEFINE_UUID(ISongListEvents, "06c32453-dc77-4cac-845e-2413b2807ed7");
VIREOLA_DEFINE_UUID(ISongList, "904db70a-3616-4b23-abef-d694f04e7e0a");
VIREOLA_DEFINE_UUID(IListManagerEvents, "7529bdb9-1d02-4138-9a9a-bb4968d95965");
VIREOLA_DEFINE_UUID(IListManager, "9e1e4a79-40aa-4596-8813-559db3be42bf");
VIREOLA_DEFINE_UUID(IPlayFeedbacker, "0be81bdd-c748-4231-b9a8-50449832ba9c");

// A list's text in UTF-8 (IPersistXMLUtf8's) read in pieces, so that a long one, megabytes, need not
// be held whole: the list takes the head and whole songs of each piece, and the caller gives what it
// did not take again at the head of the next piece.
struct IPersistXMLPiecesUtf8 : IUnknown {
    // `first`: the text starts here (a reading begun before is dropped); `last`: nothing follows.
    // S_OK: `used` bytes were taken (none when the piece holds too little to take anything: the next
    // one should be longer); after the last piece the list holds the text's songs. S_FALSE: the text
    // is not in the list's own form, and nothing changed: the caller gives the whole text to
    // IPersistXMLUtf8 instead. Nothing changes either until the last piece is taken.
    virtual HRESULT LoadPieceFromXMLUtf8(const char* text, ULONG length, BOOL first, BOOL last,
                                         ULONG* used) = 0;
};
VIREOLA_DEFINE_UUID(IPersistXMLPiecesUtf8, "683cce1e-e1a8-4422-9d44-b54dca086ad6");

struct SongList;
struct ListManager;
struct PlayFeedbacker;
struct PlayManager;
struct SoundTaskCreater;
struct LocalSoundTask;
struct HttpSoundTask;
VIREOLA_DEFINE_UUID(PlayManager, "753f24b5-1aa9-41c2-9d86-3f2a3dee097c");
VIREOLA_DEFINE_UUID(SoundTaskCreater, "c8b2e4f6-1a3d-4c5e-9f7a-2b4d6e8f0a12");
VIREOLA_DEFINE_UUID(SongList, "bc0d8c1c-1320-4fe5-a351-16c360832c1b");
VIREOLA_DEFINE_UUID(ListManager, "666f6e47-1352-4c2b-9601-33f1cd161a6e");
VIREOLA_DEFINE_UUID(PlayFeedbacker, "7fd998ec-be72-47ac-abc5-5d36eaefb840");

VIREOLA_GUID_CONST(LIBID_QuilPlayer, "da1941fa-82d2-46c0-aad8-a58e3ad747d1");
VIREOLA_GUID_CONST(CLSID_SongList, "bc0d8c1c-1320-4fe5-a351-16c360832c1b");
VIREOLA_GUID_CONST(CLSID_ListManager, "666f6e47-1352-4c2b-9601-33f1cd161a6e");
VIREOLA_GUID_CONST(CLSID_PlayManager, "753f24b5-1aa9-41c2-9d86-3f2a3dee097c");
VIREOLA_GUID_CONST(CLSID_SoundTaskCreater, "c8b2e4f6-1a3d-4c5e-9f7a-2b4d6e8f0a12");
VIREOLA_GUID_CONST(CLSID_PlayFeedbacker, "7fd998ec-be72-47ac-abc5-5d36eaefb840");
VIREOLA_DEFINE_UUID(LocalSoundTask, "bdc51605-9da3-4fa9-850a-c0b43ff525e8");
VIREOLA_DEFINE_UUID(HttpSoundTask, "dd02c5da-1031-4e4d-bdc7-f81d5e6655e6");
VIREOLA_GUID_CONST(CLSID_LocalSoundTask, "bdc51605-9da3-4fa9-850a-c0b43ff525e8");
VIREOLA_GUID_CONST(CLSID_HttpSoundTask, "dd02c5da-1031-4e4d-bdc7-f81d5e6655e6");
