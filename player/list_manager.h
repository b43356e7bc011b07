// CListManager: the process-wide keeper of the named play lists, the playing entry and the play mode.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "common/com_class_factory_singleton_new.h"
#include "interfaces/app_settings.h"
#include "interfaces/player.h"
#include "platform/atl/atlcom.h"

namespace vireola::player {

// The name of the list every client creates first; the playing entry starts on it.
inline constexpr char16_t kDefaultListName[] = u"3C37D126-2F68-4C6D-9135-CF65A837CAFC";

// Callers of GetNextSong and GetPrevSong pass no position, so a step starts from the playing entry
// kept here. CPlayManager therefore calls _SetPlayingSongByKey before it creates a task, and a
// song that fails to open is still the one stepped on from.
class ATL_NO_VTABLE CListManager : public CComObjectRootEx<CComMultiThreadModel>,
                                   public CComCoClass<CListManager, &CLSID_ListManager>,
                                   public IListManager,
                                   public IConnectionPointContainerImpl<CListManager>,
                                   public IConnectionPointImpl<CListManager, &__uuidof(IListManagerEvents)> {
public:
    // Clients use plain CoCreateInstance, as CPlayManager::Init does, so sharing one object among
    // them rests on the class factory declared here.
    DECLARE_CLASSFACTORY_SINGLETON_NEW(CListManager)

    BEGIN_COM_MAP(CListManager)
    COM_INTERFACE_ENTRY(IListManager)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CListManager)
    CONNECTION_POINT_ENTRY(__uuidof(IListManagerEvents))
    END_CONNECTION_POINT_MAP()

    HRESULT Init() override;
    HRESULT Uninit() override;
    HRESULT IsValidName(LPCWSTR name, LONG* bValid) override;
    HRESULT CreateSongList(LPCWSTR name, ISongList** newSongList) override;
    HRESULT CreateAloneSongList(ISongList** newSongList) override;
    HRESULT AddSongList(ISongList* newSongList) override;
    HRESULT RemoveList(LPCWSTR name) override;
    HRESULT RemoveAll() override;
    HRESULT ReNameList(LPCWSTR oldName, LPCWSTR newName) override;
    HRESULT GetSongList(LPCWSTR name, ISongList** outSongList) override;
    HRESULT GetSongListByIndex(LONG index, LPWSTR* name, ISongList** outSongList) override;
    HRESULT GetCount(LONG* count) override;
    // CPlayManager also passes the key 0, meaning that no song plays while the list name stays
    // chosen.
    HRESULT _SetPlayingSongByKey(LPCWSTR name, LONG songKey) override;
    // The name comes back as task memory that the caller frees. CPlayManager passes a null songKey
    // when it wants the name alone.
    HRESULT GetPlayingSongKey(LPWSTR* name, LONG* songKey) override;
    HRESULT GetPlayingSongIndex(LPWSTR* name, LONG* songIndex) override;
    HRESULT SetPlayMode(PlayMode mode) override;
    HRESULT GetPlayMode(PlayMode* mode) override;
    // CPlayManager passes bAuto as 1 after a finished or failed song and as 0 for a step a client
    // asked for.
    HRESULT GetNextSong(LONG bAuto, LPWSTR* listName, LONG* songKey, ISongInfo** outSong) override;
    HRESULT GetPrevSong(LONG bAuto, LPWSTR* listName, LONG* songKey, ISongInfo** outSong) override;
    // CPlayManager passes a null outSong to test whether a key is still in its list.
    HRESULT GetSpecSong(LPCWSTR listName, LONG songKey, ISongInfo** outSong) override;
    HRESULT GetSpecSongByIndex(LPCWSTR listName, LONG songIndex, LONG* songKey, ISongInfo** outSong) override;
    HRESULT GetDefaultSong(LPWSTR* listName, LONG* songKey, ISongInfo** outSong) override;
    HRESULT _GetCurSong(LPWSTR* listName, LONG* songKey, ISongInfo** outSong) override;
    HRESULT _UpdataKeyAndIndex(LPCWSTR name) override;
    HRESULT _OnUpdataSong() override;

private:
    struct ListNode {
        std::u16string name;
        CComPtr<ISongList> list;
    };

    ISongList* Find(const std::u16string& name) const;
    void SetPlaying(const std::u16string& name, LONG key, LONG index, bool notify);
    void FireListChange();

    // The names are kept apart from the map because an unordered_map has no stable sequence to
    // index by. Code that adds, removes or renames a list has to keep order_ and lists_ in step.
    std::list<std::u16string> order_;
    std::unordered_map<std::u16string, std::shared_ptr<ListNode>> lists_;
    std::u16string playingName_ = kDefaultListName;
    // Until a song is chosen, key and index are both -1 while the name already points at the
    // default list.
    LONG playingKey_ = -1;
    LONG playingIndex_ = -1;
    std::u16string prevName_ = kDefaultListName;
    LONG prevKey_ = -1;
    PlayMode mode_ = PLAYLIST_MODE_CIRCLE;
    CComPtr<IUserStateSettings> userState_;
};

}  // namespace vireola::player
