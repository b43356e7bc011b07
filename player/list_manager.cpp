/*
 * Keeps the named song lists and remembers which song of which list is playing. lists_ finds a
 * list by name and order_ holds the names in index order, so the two have to change together.
 * Changes to the playing entry go through SetPlaying, which saves the former entry so that next
 * and previous can continue after the key was cleared to -1. The choice of the next or previous
 * song is left to the list, given the play mode and a reference key. Event sinks are called with
 * the object lock held.
 */
#include "player/list_manager.h"

#include <algorithm>

#include "player/com_text.h"
#include "player/song_list.h"

namespace vireola::player {
namespace {

std::u16string Text(LPCWSTR s) {
    return s ? std::u16string(s) : std::u16string();
}

}  // namespace

// The pointer is borrowed from the map with no reference added, so it holds only while the caller
// keeps the lock and the list stays in the map.
ISongList* CListManager::Find(const std::u16string& name) const {
    auto found = lists_.find(name);
    return found == lists_.end() ? nullptr : found->second->list.p;
}

void CListManager::SetPlaying(const std::u16string& name, LONG key, LONG index, bool notify) {
    // Every call shifts the current entry into the previous one, even when nothing changes. After
    // key 7, a clear to -1 leaves prevKey_ at 7; a second clear makes it -1 too.
    prevKey_ = playingKey_;
    prevName_ = playingName_;
    // Callers such as RemoveList pass playingName_ itself as name, so it must not be emptied
    // before this assignment.
    playingName_ = name;
    playingKey_ = key;
    playingIndex_ = index;
    if (notify) {
        FireEach<IListManagerEvents>(
            [&](IListManagerEvents* sink) { sink->OnPlayingSoundChange(playingName_.c_str(), key, index); });
    }
}

void CListManager::FireListChange() {
    FireEach<IListManagerEvents>([](IListManagerEvents* sink) { sink->OnListChange(); });
}

HRESULT CListManager::Init() {
    // The settings are fetched before the lock is taken, so other callers are not held up while
    // the object is created.
    CComPtr<IAppSettings> settings;
    CComPtr<IUserStateSettings> userState;
    if (SUCCEEDED(CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER, IID_IAppSettings,
                                   reinterpret_cast<void**>(&settings))))
        settings->GetUserStateSettings(&userState);
    LONG mode = PLAYLIST_MODE_CIRCLE;
    ObjectLock lock(this);
    // Set before SetPlayMode runs, which writes through it: a stored mode that differs from the
    // initial one is saved back once. Without settings Init still succeeds.
    userState_ = userState;
    // A failed read keeps the initial mode.
    if (userState_ && SUCCEEDED(userState_->get_PlayMode(&mode)))
        SetPlayMode(static_cast<PlayMode>(mode));
    return S_OK;
}

HRESULT CListManager::Uninit() {
    ObjectLock lock(this);
    // From here on SetPlayMode still changes the mode and tells the sinks but no longer stores it.
    userState_.Release();
    return S_OK;
}

// Valid means not yet taken: 1 when no list has this name. A null name is looked up as the empty
// one.
HRESULT CListManager::IsValidName(LPCWSTR name, LONG* bValid) {
    ObjectLock lock(this);
    if (!bValid)
        return E_POINTER;
    *bValid = Find(Text(name)) ? 0 : 1;
    return S_OK;
}

HRESULT CListManager::CreateSongList(LPCWSTR name, ISongList** newSongList) {
    ObjectLock lock(this);
    if (Find(Text(name)))
        return E_INVALIDARG;
    CComPtr<ISongList> list;
    // The key has to be set before AddSongList, which asks the list for its key and files it under
    // that name.
    if (FAILED(CreateAloneSongList(&list)) || FAILED(list->_InitListKey(name)) || FAILED(AddSongList(list)))
        return E_FAIL;
    if (!newSongList)
        return E_POINTER;
    *newSongList = list.Detach();
    return S_OK;
}

// Makes a list that is not entered in lists_ or order_; AddSongList does that.
HRESULT CListManager::CreateAloneSongList(ISongList** newSongList) {
    if (!newSongList)
        return E_POINTER;
    *newSongList = nullptr;
    CComObject<CSongList>* object = nullptr;
    HRESULT hr = CComObject<CSongList>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    // CreateInstance returns an object with a count of zero, so the reference added here is the
    // first one and belongs to the caller.
    return object->QueryInterface(IID_PPV_ARGS(newSongList));
}

HRESULT CListManager::AddSongList(ISongList* newSongList) {
    ObjectLock lock(this);
    if (!newSongList)
        return E_INVALIDARG;
    LPWSTR key = nullptr;
    newSongList->GetListKey(&key);
    // A list that gives no key is filed under the empty name.
    std::u16string name = TakeTaskText(key);
    if (Find(name))
        return E_FAIL;
    lists_[name] = std::make_shared<ListNode>(ListNode{name, newSongList});
    order_.push_back(name);
    FireListChange();
    return S_OK;
}

HRESULT CListManager::RemoveList(LPCWSTR name) {
    ObjectLock lock(this);
    std::u16string key = Text(name);
    if (!Find(key))
        return E_INVALIDARG;
    lists_.erase(key);
    order_.remove(key);
    // The playing name stays and the old key moves to prevKey_, so GetNextSong can go on from it
    // if the playing list is still there. The sinks hear only of the list change.
    SetPlaying(playingName_, -1, -1, false);
    FireListChange();
    return S_OK;
}

HRESULT CListManager::RemoveAll() {
    ObjectLock lock(this);
    // Cleared first, so the sinks are told while the lists still exist. OnListChange is not fired
    // here.
    SetPlaying(u"", -1, -1, true);
    lists_.clear();
    order_.clear();
    return S_OK;
}

HRESULT CListManager::ReNameList(LPCWSTR oldName, LPCWSTR newName) {
    ObjectLock lock(this);
    std::u16string from = Text(oldName), to = Text(newName);
    // Renaming a list to its own name is refused as well, since that name is taken.
    if (!Find(from) || Find(to))
        return E_INVALIDARG;
    // This shared pointer keeps the node, and with it the list, alive between the erase and the
    // insertion under the new name.
    std::shared_ptr<ListNode> node = lists_[from];
    lists_.erase(from);
    node->name = to;
    // Replaced in place, so the list keeps its index.
    std::replace(order_.begin(), order_.end(), from, to);
    node->list->_InitListKey(to.c_str());
    lists_[to] = node;
    if (playingName_ == from)
        SetPlaying(to, playingKey_, playingIndex_, true);
    FireListChange();
    return S_OK;
}

// The temporary pointer adds a reference and Detach passes it to the caller, who has to release
// it.
HRESULT CListManager::GetSongList(LPCWSTR name, ISongList** outSongList) {
    ObjectLock lock(this);
    ISongList* list = Find(Text(name));
    if (!list || !outSongList)
        return E_INVALIDARG;
    *outSongList = CComPtr<ISongList>(list).Detach();
    return S_OK;
}

HRESULT CListManager::GetSongListByIndex(LONG index, LPWSTR* name, ISongList** outSongList) {
    ObjectLock lock(this);
    if (index < 0 || index >= static_cast<LONG>(order_.size()))
        return E_FAIL;
    // Walks from the front, so the cost grows with the index. Either output may be null when the
    // caller wants only the other.
    const std::u16string& listName = *std::next(order_.begin(), index);
    PutTaskCopy(name, listName);
    return outSongList ? GetSongList(listName.c_str(), outSongList) : S_OK;
}

HRESULT CListManager::GetCount(LONG* count) {
    ObjectLock lock(this);
    if (!count)
        return E_POINTER;
    *count = static_cast<LONG>(order_.size());
    return S_OK;
}

HRESULT CListManager::_SetPlayingSongByKey(LPCWSTR name, LONG songKey) {
    ObjectLock lock(this);
    std::u16string listName = Text(name);
    ISongList* list = Find(listName);
    LONG index = -1;
    // An unknown list falls back to the default name with no song, and an unknown key keeps the
    // named list with no song. The sinks are told in all three cases and the result is S_OK.
    if (!list)
        SetPlaying(kDefaultListName, -1, -1, true);
    else if (SUCCEEDED(list->GetSongByKey(songKey, &index, nullptr)))
        SetPlaying(listName, songKey, index, true);
    else
        SetPlaying(listName, -1, -1, true);
    return S_OK;
}

HRESULT CListManager::GetPlayingSongKey(LPWSTR* name, LONG* songKey) {
    ObjectLock lock(this);
    PutTaskCopy(name, playingName_);
    if (songKey)
        *songKey = playingKey_;
    return S_OK;
}

HRESULT CListManager::GetPlayingSongIndex(LPWSTR* name, LONG* songIndex) {
    ObjectLock lock(this);
    PutTaskCopy(name, playingName_);
    if (songIndex)
        *songIndex = playingIndex_;
    return S_OK;
}

HRESULT CListManager::SetPlayMode(PlayMode mode) {
    ObjectLock lock(this);
    // Setting the same mode again neither fires an event nor writes the settings.
    if (mode == mode_)
        return S_OK;
    mode_ = mode;
    FireEach<IListManagerEvents>([mode](IListManagerEvents* sink) { sink->OnPlayModeChange(mode); });
    if (userState_)
        userState_->put_PlayMode(mode);
    return S_OK;
}

HRESULT CListManager::GetPlayMode(PlayMode* mode) {
    ObjectLock lock(this);
    if (!mode)
        return E_POINTER;
    *mode = mode_;
    return S_OK;
}

HRESULT CListManager::GetNextSong(LONG bAuto, LPWSTR* listName, LONG* songKey, ISongInfo** outSong) {
    ObjectLock lock(this);
    // Written before the lookup, so the caller has a name to free even when the call fails;
    // GetPrevSong writes it only on success. Neither call changes the playing entry.
    PutTaskCopy(listName, playingName_);
    ISongList* list = Find(playingName_);
    if (!list)
        return E_FAIL;
    // After the entry was cleared, continue from the song that played before.
    LONG reference = playingKey_ != -1 ? playingKey_ : prevKey_;
    return SUCCEEDED(list->GetNextSong(bAuto, mode_, reference, songKey, outSong)) ? S_OK : E_FAIL;
}

HRESULT CListManager::GetPrevSong(LONG bAuto, LPWSTR* listName, LONG* songKey, ISongInfo** outSong) {
    ObjectLock lock(this);
    ISongList* list = Find(playingName_);
    if (!list)
        return E_FAIL;
    // Same fallback as in GetNextSong: with the key at -1 and prevKey_ at 7, the list steps back
    // from 7.
    LONG reference = playingKey_ != -1 ? playingKey_ : prevKey_;
    if (FAILED(list->GetPrevSong(bAuto, mode_, reference, songKey, outSong)))
        return E_FAIL;
    PutTaskCopy(listName, playingName_);
    return S_OK;
}

HRESULT CListManager::GetSpecSong(LPCWSTR listName, LONG songKey, ISongInfo** outSong) {
    ObjectLock lock(this);
    ISongList* list = Find(Text(listName));
    LONG index = -1;
    return list && SUCCEEDED(list->GetSongByKey(songKey, &index, outSong)) ? S_OK : E_FAIL;
}

HRESULT CListManager::GetSpecSongByIndex(LPCWSTR listName, LONG songIndex, LONG* songKey,
                                         ISongInfo** outSong) {
    ObjectLock lock(this);
    ISongList* list = Find(Text(listName));
    return list && SUCCEEDED(list->GetSongByIndex(songIndex, songKey, outSong)) ? S_OK : E_FAIL;
}

HRESULT CListManager::GetDefaultSong(LPWSTR* listName, LONG* songKey, ISongInfo** outSong) {
    ObjectLock lock(this);
    ISongList* list = Find(playingName_);
    LONG count = 0;
    if (!list || FAILED(list->GetCount(&count)) || count == 0)
        return E_FAIL;
    // An index outside the list falls back to the first song: both -1 and 12 in a list of 10 give
    // 0.
    LONG index = playingIndex_ < 0 || playingIndex_ >= count ? 0 : playingIndex_;
    if (FAILED(list->GetSongByIndex(index, songKey, outSong)))
        return E_FAIL;
    PutTaskCopy(listName, playingName_);
    return S_OK;
}

HRESULT CListManager::_GetCurSong(LPWSTR* listName, LONG* songKey, ISongInfo** outSong) {
    ObjectLock lock(this);
    PutTaskCopy(listName, playingName_);
    if (songKey)
        *songKey = playingKey_;
    ISongList* list = Find(playingName_);
    LONG index = -1;
    // S_FALSE is a success code, so callers have to compare with S_OK to know that a song was
    // found. The name and key are written either way.
    return list && SUCCEEDED(list->GetSongByKey(playingKey_, &index, outSong)) ? S_OK : S_FALSE;
}

HRESULT CListManager::_UpdataKeyAndIndex(LPCWSTR name) {
    ObjectLock lock(this);
    ISongList* list = Find(playingName_);
    // Only the playing list matters. The key stays and its index is looked up again, as it may
    // have shifted; -1 means the song is no longer in the list.
    if (list && Text(name) == playingName_) {
        LONG index = -1;
        if (FAILED(list->GetSongByKey(playingKey_, &index, nullptr)))
            index = -1;
        SetPlaying(playingName_, playingKey_, index, true);
    }
    return E_FAIL;  // callers ignore the result
}

HRESULT CListManager::_OnUpdataSong() {
    ObjectLock lock(this);
    if (ISongList* list = Find(playingName_))
        list->_OnUpdataSong(playingKey_);
    return S_OK;
}

OBJECT_ENTRY_AUTO(CLSID_ListManager, CListManager)

}  // namespace vireola::player
