// The favourite module: the main window's keeper of the listener's online favourite lists. It asks
// the online service (the favourite requests of Casual) for the lists and for the songs of one list,
// and forwards the listener's changes (create, rename and delete a list; add and remove songs). Each
// favourite list is mirrored by a local play list of the list manager, from which its songs are shown
// and played; the first list the service names is the default favourite list, and the song ids of
// its mirror tell whether a song is a favourite.
//
// A mirror's key is the list's name behind a prefix (FavoriteMirrorKey), so that no name the service
// gives can empty, fill or remove a play list that is no mirror (the default play list, a radio list).
//
// User-interface thread. The requests' answers are posted to the event window
// (UM_FAVORITE_MODULE_EVENT: kind 7 with 1 lists, 2 created, 3 deleted, 4 renamed; kind 8 with 1
// songs, or the number of the song change answered; kind 11 the default mirror's count changed) and handled from
// its message loop, where the signals are raised. After each answer the login object renews the
// token, or tries the automatic login when the service said nobody is logged in.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "interfaces/casual.h"
#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/com/oleauto.h"
#include "platform/sigslot/sigslot.h"
#include "vireola/accounts/module_events.h"

class IUserModuleHelper;

struct FavoriteListEntry {
    std::u16string id;  // given by the service; empty for a list the service has not confirmed
    std::u16string name;
};

// The key of the local play list that mirrors the favourite list `name`.
std::u16string FavoriteMirrorKey(const std::u16string& name);
// The favourite list a mirror key stands for; false for the key of any other play list.
bool FavoriteNameOfMirrorKey(const std::u16string& key, std::u16string* name);

class IFavoriteModuleHelper : public IEventAgent {
public:
    using TextSignal2 = sigslot::signal3<int, std::u16string, std::u16string>;
    using TextSignal3 = sigslot::signal4<int, std::u16string, std::u16string, std::u16string>;

    virtual ~IFavoriteModuleHelper() = default;
    // ListsLoaded (1): the lists of an answer were taken over.
    virtual sigslot::signal1<int>& GetListsLoadedSignal() = 0;
    // SongsLoaded (1): a song answer was handled.
    virtual sigslot::signal1<int>& GetSongsLoadedSignal() = 0;
    // ListAdded (ok, id, name) after a create answer; empty texts when ok is 0.
    virtual TextSignal2& GetListAddedSignal() = 0;
    // ListDeleted (1, "", "") after a delete answer.
    virtual TextSignal2& GetListDeletedSignal() = 0;
    // ListRenamed (ok, id, new name, old name) after a rename answer; empty texts when ok is 0.
    virtual TextSignal3& GetListRenamedSignal() = 0;
    // FavoriteSongsChanged (1): the favourite-song set was rebuilt.
    virtual sigslot::signal1<int>& GetFavoriteSongsChangedSignal() = 0;

    virtual BOOL Init() = 0;
    virtual BOOL Uninit() = 0;
    // Whether the listener is logged in; when not, the login window opens. 0 without the main
    // window's login module.
    virtual LONG CheckLogin() = 0;
    // *isLocal: the song is a local file. Whether the song is in the default favourite list.
    virtual bool QueryFavoriteState(ISongInfo* song, bool* isLocal) = 0;
    virtual bool IsFavoriteSong(ISongInfo* song) = 0;
    virtual bool IsFavoriteSongId(const std::u16string& id) = 0;
    // Empties the lists (the favourite-song set and the mirrors stay).
    virtual void ClearFavoriteLists() = 0;
    virtual void RequestFavoriteLists() = 0;
    virtual std::vector<FavoriteListEntry> GetFavoriteLists() = 0;
    virtual void RequestFavoriteSongs(const std::u16string& id, const std::u16string& name) = 0;
    // The list whose songs the last song answer put into its mirror.
    virtual std::u16string GetCurrentListName() = 0;
    virtual void AddFavoriteList(const std::u16string& name) = 0;
    // Removes the first list of that name at once, then asks the service; nothing for an unknown name.
    virtual void DeleteFavoriteList(const std::u16string& name) = 0;
    // The list keeps its name until the service answers; nothing for an unknown name.
    virtual void RenameFavoriteList(const std::u16string& name, const std::u16string& newName) = 0;
    // False for an empty name.
    virtual bool IsDefaultFavoriteList(const std::u16string& name) = 0;
    virtual std::u16string GetDefaultFavoriteListName() = 0;
    // Songs (an array of song records, which stays the caller's) to or from the online list of that
    // name; nothing for an unknown name or no songs.
    virtual void AddFavoriteSongs(const std::u16string& name, SAFEARRAY* songs) = 0;
    virtual void RemoveFavoriteSongs(const std::u16string& name, SAFEARRAY* songs) = 0;
};

class CFavoriteModuleHelper final : public CModuleAgent<IFavoriteModuleHelper, UM_FAVORITE_MODULE_EVENT> {
public:
    enum { kEventLists = 7, kEventSongs = 8, kEventMirror = 11 };
    enum { kListsAnswered = 1, kListAdded = 2, kListDeleted = 3, kListRenamed = 4 };
    // Kind 8 values from kFirstSongChange on: the answer to that song change (its number).
    enum : LPARAM { kSongsAnswered = 1, kFirstSongChange = 16 };

    CFavoriteModuleHelper();
    ~CFavoriteModuleHelper() override;
    CFavoriteModuleHelper(const CFavoriteModuleHelper&) = delete;
    CFavoriteModuleHelper& operator=(const CFavoriteModuleHelper&) = delete;

    // Runs the handler of the event; unknown kinds and values do nothing. TRUE.
    BOOL HandleEvent(WPARAM kind, LPARAM value) override;

    sigslot::signal1<int>& GetListsLoadedSignal() override { return m_listsLoaded; }
    sigslot::signal1<int>& GetSongsLoadedSignal() override { return m_songsLoaded; }
    TextSignal2& GetListAddedSignal() override { return m_listAdded; }
    TextSignal2& GetListDeletedSignal() override { return m_listDeleted; }
    TextSignal3& GetListRenamedSignal() override { return m_listRenamed; }
    sigslot::signal1<int>& GetFavoriteSongsChangedSignal() override { return m_favoriteSongsChanged; }

    BOOL Init() override;
    BOOL Uninit() override;
    LONG CheckLogin() override;
    bool QueryFavoriteState(ISongInfo* song, bool* isLocal) override;
    bool IsFavoriteSong(ISongInfo* song) override;
    bool IsFavoriteSongId(const std::u16string& id) override { return m_favoriteSongs.count(id) != 0; }
    void ClearFavoriteLists() override;
    void RequestFavoriteLists() override;
    std::vector<FavoriteListEntry> GetFavoriteLists() override { return m_entries; }
    void RequestFavoriteSongs(const std::u16string& id, const std::u16string& name) override;
    std::u16string GetCurrentListName() override { return m_currentListName; }
    void AddFavoriteList(const std::u16string& name) override;
    void DeleteFavoriteList(const std::u16string& name) override;
    void RenameFavoriteList(const std::u16string& name, const std::u16string& newName) override;
    bool IsDefaultFavoriteList(const std::u16string& name) override;
    std::u16string GetDefaultFavoriteListName() override;
    void AddFavoriteSongs(const std::u16string& name, SAFEARRAY* songs) override;
    void RemoveFavoriteSongs(const std::u16string& name, SAFEARRAY* songs) override;

private:
    void OnListsArrived();
    void OnListAddAnswered();
    void OnListDeleteAnswered();
    void OnListRenameAnswered();
    void OnSongsArrived();
    void OnMirrorCountChanged();
    void LoadFavoriteLists();
    void LoadFavoriteSongs();
    void AttachDefaultMirror();
    void DetachDefaultMirror();
    std::u16string FindListIdByName(const std::u16string& name) const;
    // A new request of the class, listened to, as `request` (the interface of the class); null when
    // it cannot be made.
    IUnknown* StartSongChange(const CLSID& clsid, const IID& events, void** request);
    void OnSongChangeAnswered(LPARAM number);
    // Lets the login object renew the token, or log in again, after an answer.
    static void VerifyUserAfterRequest(IUnknown* request);

    sigslot::signal1<int> m_listsLoaded;
    sigslot::signal1<int> m_songsLoaded;
    TextSignal2 m_listAdded;
    TextSignal2 m_listDeleted;
    TextSignal3 m_listRenamed;
    sigslot::signal1<int> m_favoriteSongsChanged;

    CComPtr<IFavoriteListRequest> m_listRequest;
    CComPtr<IFavoriteInfoRequest> m_songRequest;
    CComPtr<IQuilFavoriteInfo> m_requestParameter;
    CComPtr<IFavoriteListAddRequest> m_addListRequest;
    CComPtr<IFavoriteListDelRequest> m_deleteListRequest;
    CComPtr<IFavoriteListRenameRequest> m_renameListRequest;
    // The request (as IUnknown), the event interface, its sink and the connection's cookie.
    struct Advised {
        CComPtr<IUnknown> source;
        IID iid;
        CComPtr<IUnknown> sink;
        DWORD cookie = 0;
    };
    std::vector<Advised> m_advised;
    // The song changes under way, by number.
    std::map<LPARAM, Advised> m_songChanges;
    LPARAM m_nextSongChange = kFirstSongChange;

    std::vector<FavoriteListEntry> m_entries;
    std::set<std::u16string> m_favoriteSongs;
    std::u16string m_currentListName;
    CComPtr<ISongList> m_defaultMirror;
    std::u16string m_defaultMirrorKey;
    CComPtr<ISongListEvents> m_mirrorSink;
    DWORD m_mirrorCookie = 0;
    bool m_uninitialised = false;
};

// The main window's login and favourite modules while it holds them (user-interface thread): the
// favourite module asks the login module about the listener; the song operations and the pages reach
// the favourite module. Null before the main window makes them and after it lets them go.
IUserModuleHelper* MainUserModule();
IFavoriteModuleHelper* MainFavoriteModule();
void SetMainModules(IUserModuleHelper* user, IFavoriteModuleHelper* favorites);
