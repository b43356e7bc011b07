// The Casual type library: the request classes of the online service, served by libcasual.so, and
// their value objects (a radio channel, a favourite list).
//
// Request methods return S_OK whatever happens; the outcome travels as events. Ready states: 1 the
// request started, 2 it was sent, 3 the answer arrived and is about to be read, 4 it was read (for
// some classes also: the exchange failed; see each event interface).
//
// Threads: a request object may be called from any thread and guards its state with one lock, never
// held while a listener is called. Ready states 1 and 2, and the error of a request that cannot be
// sent, reach the listeners on the thread that called the request method; ready states 3 and 4 and
// the errors of an answer reach them on the HTTP layer's thread. A listener may call the object again
// or release it from inside an event. An answer that is already being delivered when a new request
// starts on another thread may still finish its delivery; no other answer of a replaced request
// reaches the listeners.
//
// Texts going in are LPCWSTR or LPWSTR; texts coming out are allocated with CoTaskMemAlloc and freed
// by the caller. Song arrays are one-dimensional SAFEARRAYs of VT_UNKNOWN song records, lower bound 0.
#pragma once

#include "interfaces/bedrock.h"
#include "platform/base/guid.h"
#include "platform/com/oleauto.h"

// One radio channel, with the paging position of its song requests.
struct IQuilChannelInfo : IUnknown {
    virtual HRESULT put_ChannelId(LPCWSTR value) = 0;
    virtual HRESULT get_ChannelId(LPWSTR* value) = 0;
    virtual HRESULT put_ChannelName(LPCWSTR value) = 0;
    virtual HRESULT get_ChannelName(LPWSTR* value) = 0;
    virtual HRESULT put_ChannelImage(LPCWSTR value) = 0;
    virtual HRESULT get_ChannelImage(LPWSTR* value) = 0;
    virtual HRESULT put_SongCount(ULONG value) = 0;  // 0xFFFFFFFF when new
    virtual HRESULT get_SongCount(ULONG* value) = 0;
    virtual HRESULT put_SongPn(ULONG value) = 0;  // number of batches; 1 when new
    virtual HRESULT get_SongPn(ULONG* value) = 0;
    virtual HRESULT put_CurRequestOffset(ULONG value) = 0;  // next batch; 0xFFFFFFFF (= 1) when new
    virtual HRESULT get_CurRequestOffset(ULONG* value) = 0;
    virtual HRESULT put_CurRequestCount(ULONG value) = 0;  // batch size; 1 when new
    virtual HRESULT get_CurRequestCount(ULONG* value) = 0;
};

// One online favourite list.
struct IQuilFavoriteInfo : IUnknown {
    virtual HRESULT put_FavoriteId(LPCWSTR value) = 0;
    virtual HRESULT get_FavoriteId(LPWSTR* value) = 0;
    virtual HRESULT put_FavoriteName(LPCWSTR value) = 0;
    virtual HRESULT get_FavoriteName(LPWSTR* value) = 0;
    virtual HRESULT put_SongCount(ULONG value) = 0;  // 0xFFFFFFFF when new
    virtual HRESULT get_SongCount(ULONG* value) = 0;
};

// The list of radio channels. Ready state 4 also follows OnError after a failed exchange.
struct IChannelListRequest : IUnknown {
    virtual HRESULT RequestChannelList() = 0;
    virtual HRESULT GetResponseChannelCount(ULONG* count) = 0;  // E_POINTER for null
    // E_FAIL for an index not below the count; S_OK without output for a null out-parameter.
    virtual HRESULT GetResponseChannel(ULONG index, IQuilChannelInfo** channelInfo) = 0;
};
struct IChannelListRequestEvents : IUnknown {
    virtual HRESULT OnReadyStateChange(LONG state) = 0;
    virtual HRESULT OnError() = 0;
};

// The next batch of songs of a channel; the channel object keeps the position.
struct IChannelInfoRequest : IUnknown {
    // size 0xFFFFFFFF asks for 20 songs.
    virtual HRESULT RequestChannelInfo(IQuilChannelInfo* channelInfo, ULONG size) = 0;
    // With the batch size stored in the channel.
    virtual HRESULT RefreshChannelSong(IQuilChannelInfo* channelInfo) = 0;
    virtual HRESULT GetCurChannelInfo(IQuilChannelInfo** channelInfo) = 0;
    virtual HRESULT GetResponseSongCount(ULONG* count) = 0;
    virtual HRESULT GetChannelSongCount(ULONG* count) = 0;
    // A new array owned by the caller; null when the answer held no songs. E_FAIL for null.
    virtual HRESULT GetResponseSongs(SAFEARRAY** songInfos) = 0;
};
struct IChannelInfoRequestEvents : IUnknown {
    virtual HRESULT OnReadyStateChange(LONG state) = 0;
    virtual HRESULT OnError() = 0;
};

// What the last answer of a favourite request said about the listener's login.
struct IUserVerifyInfo : IUnknown {
    virtual HRESULT GetLastToken(LPWSTR* token) = 0;   // empty when the answer had none
    virtual HRESULT GetLoginStates(LONG* bLogin) = 0;  // 0 after an answer with status "-2"
};

// The favourite requests send only for a logged-in listener: when the login object reports nobody
// logged in, only ready state 1 fires. When no login object can be reached at all, the request ends
// as a failed exchange does (see each event interface).
struct IFavoriteListRequest : IUnknown {
    virtual HRESULT RequestFavoriteList() = 0;
    virtual HRESULT GetResponseFavoriteCount(ULONG* count) = 0;
    virtual HRESULT GetResponseFavorite(ULONG index, IQuilFavoriteInfo** favoriteInfo) = 0;
};
// Ready state 4 also follows OnError after a failed exchange.
struct IFavoriteListRequestEvents : IUnknown {
    virtual HRESULT OnReadyStateChange(LONG state) = 0;
    virtual HRESULT OnError() = 0;
};

struct IFavoriteInfoRequest : IUnknown {
    virtual HRESULT RequestFavoriteInfo(IQuilFavoriteInfo* favoriteInfo) = 0;
    virtual HRESULT GetCurFavoriteInfo(IQuilFavoriteInfo** favoriteInfo) = 0;
    virtual HRESULT GetResponseSongs(SAFEARRAY** songInfos) = 0;
};
struct IFavoriteInfoRequestEvents : IUnknown {
    virtual HRESULT OnReadyStateChange(LONG state) = 0;
    virtual HRESULT OnError() = 0;
};

// The five changing requests end with ready state 4 also after a failed exchange, their results then
// empty (success 0).
struct IFavoriteListAddRequest : IUnknown {
    virtual HRESULT RequestAddFavoriteList(LPWSTR name) = 0;
    // E_FAIL when no list was created.
    virtual HRESULT GetAddResponseFavorite(IQuilFavoriteInfo** favoriteInfo) = 0;
};
struct IFavoriteListAddEvents : IUnknown {
    virtual HRESULT OnListAddReadyStateChange(LONG state) = 0;
};

struct IFavoriteListDelRequest : IUnknown {
    virtual HRESULT RequestDelFavoriteList(LPWSTR listId) = 0;
    virtual HRESULT GetDelResponseFavorite(LPWSTR* listId, LONG* bSuc) = 0;
};
struct IFavoriteListDelEvents : IUnknown {
    virtual HRESULT OnListDelReadyStateChange(LONG state) = 0;
};

struct IFavoriteListRenameRequest : IUnknown {
    virtual HRESULT RequestRenameFavoriteList(LPWSTR listId, LPWSTR name) = 0;
    virtual HRESULT GetRenameResponseFavorite(LPWSTR* listId, LPWSTR* listName, LONG* bSuc) = 0;
};
struct IFavoriteListRenameEvents : IUnknown {
    virtual HRESULT OnListRenameReadyStateChange(LONG state) = 0;
};

struct IFavoriteInfoAddRequest : IUnknown {
    // Every element a song record.
    virtual HRESULT RequestAddFavoriteInfo(LPWSTR listId, SAFEARRAY* infos) = 0;
    virtual HRESULT GetAddResponse(LONG* bSuc) = 0;
};
struct IFavoriteInfoAddEvents : IUnknown {
    virtual HRESULT OnInfoAddReadyStateChange(LONG state) = 0;
};

struct IFavoriteInfoDelRequest : IUnknown {
    virtual HRESULT RequestDelFavoriteInfo(LPWSTR listId, SAFEARRAY* infos) = 0;
    virtual HRESULT GetDelResponse(LONG* bSuc) = 0;
};
struct IFavoriteInfoDelEvents : IUnknown {
    virtual HRESULT OnInfoDelReadyStateChange(LONG state) = 0;
};

// Downloads a lyric from a given address; the answer, whatever it is, becomes the lyric.
struct ILyricRequest : IUnknown {
    virtual HRESULT RequestLyric(LPWSTR lyricUrl) = 0;
    virtual HRESULT GetResponseLyric(LPWSTR* lyric) = 0;
    virtual HRESULT ClearLastRequest() = 0;
    virtual HRESULT GetResponseStream(IUnknown** pUnknown) = 0;  // E_FAIL without one
};
struct ILyricRequestEvents : IUnknown {
    virtual HRESULT OnRequestReadyStateChange(LONG state) = 0;
    virtual HRESULT OnRequestError() = 0;
};

// Finds a lyric beside a song file, or asks the service for the address of one. Ready state 4 also
// follows OnSearchError after a failed exchange; an answer without a lyric gives state 4 and an
// empty address.
struct ILyricSearch : IUnknown {
    // Synchronous: S_OK with the first existing lyric file, E_FAIL when there is none.
    virtual HRESULT SearchLyricLocalFile(LPWSTR artist, LPWSTR title, LPWSTR album, LPWSTR fullFileName,
                                         LPWSTR* lyricFile) = 0;
    virtual HRESULT SearchLyricUrl(LPWSTR artist, LPWSTR title, LPWSTR album) = 0;
    virtual HRESULT GetResponseUrl(LPWSTR* url) = 0;
    virtual HRESULT ClearLastSearch() = 0;
};
struct ILyricSearchEvents : IUnknown {
    virtual HRESULT OnSearchReadyStateChange(LONG state) = 0;
    virtual HRESULT OnSearchError() = 0;
};

// The current advertisement of one kind: 0 text, any other value image.
struct IAdInfoRequest : IUnknown {
    virtual HRESULT RequestAdInfo(ULONG type) = 0;
    virtual HRESULT GetText(LPWSTR* text) = 0;
    virtual HRESULT GetImageUrl(LPWSTR* iUrl) = 0;
    virtual HRESULT GetClickUrl(LPWSTR* cUrl) = 0;
    virtual HRESULT ClearLastRequest() = 0;
    virtual HRESULT GetResponseStream(IUnknown** pUnknown) = 0;  // E_FAIL without one
};
struct IAdInfoRequestEvents : IUnknown {
    virtual HRESULT OnRequestReadyStateChange(LONG state, ULONG type) = 0;
    virtual HRESULT OnRequestError(ULONG type) = 0;
};

struct ISongLinkRequest : IUnknown {
    // Starts an asynchronous request for the song and returns at once; always S_OK.
    virtual HRESULT RequestSongUrl(ISongInfo* songInfo) = 0;
};

// States 1 (started), 2 (sent), 3 (answered) and 4 (the record holds the new details), or the error
// event instead; every failure ends in the error event.
struct ISongLinkRequestEvents : IUnknown {
    virtual HRESULT OnRequestSongUrlChange(LONG state) = 0;
    virtual HRESULT OnRequestSongUrlError() = 0;
};

VIREOLA_DEFINE_UUID(IQuilChannelInfo, "020602da-0131-4862-9dd0-ab9ece022349");
VIREOLA_DEFINE_UUID(IChannelListRequest, "4e8f161d-89e0-4432-97c3-9d3cc79475a3");
VIREOLA_DEFINE_UUID(IQuilFavoriteInfo, "bcbb8ebb-9a52-4de2-8e54-4f0fdf80f70d");
VIREOLA_DEFINE_UUID(IFavoriteListRequest, "0a5484d2-13f5-4ce8-8bf7-4441a5190449");
VIREOLA_DEFINE_UUID(IFavoriteInfoRequest, "3bd0810f-cea5-4867-83e4-49f9d5636aab");
VIREOLA_DEFINE_UUID(ILyricRequest, "07f5aaf2-45db-4b94-88bb-0d98bdd4881b");
VIREOLA_DEFINE_UUID(ILyricSearch, "3542cdcb-8a7f-4852-8bd8-a740ae28e8b2");
VIREOLA_DEFINE_UUID(IChannelInfoRequest, "7c6e4c7c-1791-4982-b157-ba1798e14406");
VIREOLA_DEFINE_UUID(IChannelListRequestEvents, "02ff6c22-9ddd-49f4-b253-3abcdc6050c7");
VIREOLA_DEFINE_UUID(IUserVerifyInfo, "1b5ffc36-b357-42cf-8995-b6b7ccf6ce4e");
VIREOLA_DEFINE_UUID(IFavoriteListAddRequest, "352fdfde-8aed-431e-a107-3f19b8969080");
VIREOLA_DEFINE_UUID(IFavoriteListAddEvents, "ba10bd3e-d48a-4437-855e-3f7971dbd72c");
VIREOLA_DEFINE_UUID(IFavoriteListDelRequest, "9dd5d07e-ac81-45c4-b1c4-bb315997fd38");
VIREOLA_DEFINE_UUID(IFavoriteListDelEvents, "06fb1fe7-754b-4469-8d79-84b06f480b7a");
VIREOLA_DEFINE_UUID(IFavoriteListRenameRequest, "e6e3d66c-f6c1-42a5-9a15-8a300485848e");
VIREOLA_DEFINE_UUID(IFavoriteListRenameEvents, "58d8f1c2-885f-44b2-b3f2-8754eba04c23");
VIREOLA_DEFINE_UUID(ISongLinkRequest, "0de2bc61-f655-4a42-aad0-93b72d550b7b");
VIREOLA_DEFINE_UUID(ISongLinkRequestEvents, "7fda0716-6f6d-4a87-902c-34fe723fa4c1");
VIREOLA_DEFINE_UUID(IChannelInfoRequestEvents, "a6b0596a-a0d9-42cf-bd2a-4cb73144f119");
VIREOLA_DEFINE_UUID(IFavoriteListRequestEvents, "69ecd8cb-be9a-44cb-a6d9-f958b6a4f726");
VIREOLA_DEFINE_UUID(IFavoriteInfoRequestEvents, "6c2c378b-5e85-4f14-9a80-113b0ccf12c7");
VIREOLA_DEFINE_UUID(IFavoriteInfoAddRequest, "3774f59d-1ed6-436f-9c6f-b73b698c28c4");
VIREOLA_DEFINE_UUID(IFavoriteInfoAddEvents, "538bb7c5-db20-4257-ad00-d240589c358b");
VIREOLA_DEFINE_UUID(IFavoriteInfoDelRequest, "72ee3ed0-2c51-4134-8883-4021e4fcb7e7");
VIREOLA_DEFINE_UUID(IFavoriteInfoDelEvents, "2e8374f9-ac62-43d9-bcb6-8549acb5e9f5");
VIREOLA_DEFINE_UUID(ILyricRequestEvents, "28157e1a-f953-4d6d-b630-90ca43105691");
VIREOLA_DEFINE_UUID(ILyricSearchEvents, "6cafd645-f181-4e18-b469-cf48f35fb7fd");
VIREOLA_DEFINE_UUID(IAdInfoRequest, "38bdc773-e853-4258-828c-01f795434f6a");
VIREOLA_DEFINE_UUID(IAdInfoRequestEvents, "53fd364f-b740-42ff-addf-554af8c44f86");

struct QuilChannelInfo;
struct ChannelListRequest;
struct ChannelInfoRequest;
struct FavoriteListRequest;
struct FavoriteInfoRequest;
struct FavoriteListAddRequest;
struct FavoriteListDelRequest;
struct FavoriteListRenameRequest;
struct FavoriteInfoAddRequest;
struct FavoriteInfoDelRequest;
struct QuilFavoriteInfo;
struct LyricRequest;
struct LyricSearch;
struct AdInfoRequest;
struct SongLinkRequest;
VIREOLA_DEFINE_UUID(SongLinkRequest, "06ca0d68-6592-46ac-8b87-c80e50fa1da5");

VIREOLA_GUID_CONST(LIBID_QuilCasualLib, "e5b1920e-79f7-4fa5-9961-b6d5462f982e");
VIREOLA_GUID_CONST(CLSID_QuilChannelInfo, "cb04ca8b-791f-4a2a-880c-daf759018c5a");
VIREOLA_GUID_CONST(CLSID_ChannelListRequest, "5d5d4d4a-70a5-4022-9617-cffa2cda0102");
VIREOLA_GUID_CONST(CLSID_FavoriteListAddRequest, "8845e06b-e2a6-4d03-a09b-31bdbd7da1fd");
VIREOLA_GUID_CONST(CLSID_FavoriteListDelRequest, "d742dd5d-da98-403a-abf2-3f4cab2f2b8d");
VIREOLA_GUID_CONST(CLSID_FavoriteListRenameRequest, "8b282094-3448-4543-a7f0-2ff99dfb7827");
VIREOLA_GUID_CONST(CLSID_SongLinkRequest, "06ca0d68-6592-46ac-8b87-c80e50fa1da5");
VIREOLA_GUID_CONST(CLSID_ChannelInfoRequest, "6266ce64-de0a-4cae-ae89-e71201bd93cc");
VIREOLA_GUID_CONST(CLSID_FavoriteListRequest, "1b66175e-a493-48ab-a06c-4685d2c34409");
VIREOLA_GUID_CONST(CLSID_FavoriteInfoRequest, "86ab18f6-778d-45df-96eb-464ce0662197");
VIREOLA_GUID_CONST(CLSID_FavoriteInfoAddRequest, "50c54c93-ee67-4186-bcb8-2c6b3673a370");
VIREOLA_GUID_CONST(CLSID_FavoriteInfoDelRequest, "3d475267-4c90-420c-a2e1-859c97fe3fb9");
VIREOLA_GUID_CONST(CLSID_QuilFavoriteInfo, "7cf3523b-10c8-4a27-b26c-3ac6d48ed508");
VIREOLA_GUID_CONST(CLSID_LyricRequest, "313252e6-0d6b-43b5-bbb4-0c72f5d4b2c3");
VIREOLA_GUID_CONST(CLSID_LyricSearch, "d2248d18-8b87-4e28-a7c4-6a178493c3f3");
VIREOLA_GUID_CONST(CLSID_AdInfoRequest, "ea99bfb2-1fdd-4735-b9ae-140ff478c075");
