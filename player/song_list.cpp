/*
 * Keeps an ordered list of songs in two containers: order_ holds the keys in playing order and
 * table_ maps each key to the song. Both must hold the same keys, so additions and removals change
 * the two together under the object lock, while moves touch order_ alone. Additions pass through
 * Insert and Place, which store a clone under a key from the process-wide pool; removals give the
 * key back. Listeners are called with the lock still held. Stepping to a neighbour turns the
 * current key into an index, asks CPlayMode for the target and looks that up.
 */
#include "player/song_list.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "player/com_text.h"
#include "player/key_runs.h"
#include "player/play_mode.h"

namespace vireola::player {
namespace {

// Song keys are unique among the songs alive in the process. Addresses do not fit in 32 bits here,
// so keys come from a counter that skips 0, -1 and keys still in use.
class KeyPool {
public:
    // Keys run from 1 to 0x7FFFFFFF and then start again at 1. If 1 to 500 are still in use after
    // the wrap, RunEnd reports 500, next_ jumps there and the following round tries 501. The loop
    // ends only when a free key has been added to live_.
    LONG Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (;;) {
            next_ = next_ == 0x7FFFFFFF ? 1 : next_ + 1;
            // After the counter wraps, a run of keys still in use is stepped over whole.
            if (LONG last; live_.RunEnd(next_, &last))
                next_ = last;
            else if (live_.Add(next_))
                return next_;
        }
    }
    void Give(LONG key) {
        std::lock_guard<std::mutex> lock(mutex_);
        live_.Remove(key, key);
    }
    // Gives many keys back at once: in order, as the runs they form (a whole list's keys are one or
    // a few), instead of splitting a run at each.
    void Give(std::vector<LONG> keys) {
        // Sorted before the lock is taken, so other lists wait only for the removal of the runs.
        std::sort(keys.begin(), keys.end());
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < keys.size();) {
            size_t j = i + 1;
            // Accepts the next number and also a repeated one: 3, 4, 4, 5, 9 becomes Remove(3, 5)
            // and Remove(9, 9). The 64-bit subtraction keeps the smallest LONG from overflowing.
            while (j < keys.size() && int64_t(keys[j]) - 1 <= keys[j - 1])
                ++j;
            live_.Remove(keys[i], keys[j - 1]);
            i = j;
        }
    }

private:
    std::mutex mutex_;
    LONG next_ = 0;
    KeyRuns live_;
};

// The keys of every song in `table`.
template <class Table>
std::vector<LONG> KeysOf(const Table& table) {
    std::vector<LONG> keys;
    keys.reserve(table.size());
    for (const auto& entry : table)
        keys.push_back(entry.first);
    return keys;
}

KeyPool& Keys() {
    static KeyPool* pool = new KeyPool;  // outlives every list, also at process exit
    return *pool;
}

// Songs from different sources never match. Local files are compared by path and HTTP songs by
// SongID; with another source the answer is false even for a song and itself, so duplicate checks
// let such songs through.
bool IsSameSong(ISongInfo* a, ISongInfo* b) {
    SongFileSourceEnum sa = FILE_SOURCE_UNKNOWN, sb = FILE_SOURCE_UNKNOWN;
    a->get_SongFileSource(&sa);
    b->get_SongFileSource(&sb);
    if (sa != sb)
        return false;
    LPWSTR ta = nullptr, tb = nullptr;
    if (sa == FILE_SOURCE_LOCAL) {
        a->get_LocalFilePath(&ta);
        b->get_LocalFilePath(&tb);
    } else if (sa == FILE_SOURCE_HTTP) {
        a->get_SongID(&ta);
        b->get_SongID(&tb);
    } else {
        return false;
    }
    return TakeTaskText(ta) == TakeTaskText(tb);
}

}  // namespace

// The pool outlives the list, so keys not given back here would stay taken until the process ends.
CSongList::~CSongList() {
    Keys().Give(KeysOf(table_));
}

void CSongList::FireCountChange(LISTACTIOMTYPE action) {
    FireEach<ISongListEvents>([action](ISongListEvents* sink) { sink->OnSongCountChange(action); });
}

// Takes an index from 0 to the count, where the count gives end(); callers check the range. With
// 1000 songs and the last place found at 600, index 610 is 610 steps from the start, 390 from the
// end and 10 from the last place, so it walks those 10. Reading a list front to back by index thus
// costs one step per song.
CSongList::Order::iterator CSongList::At(LONG index) {
    const LONG count = static_cast<LONG>(order_.size());
    // From the nearest of the start, the end and the last place found.
    LONG from = 0;
    Order::iterator at = order_.begin();
    if (count - index < index) {
        from = count;
        at = order_.end();
    }
    // A negative foundIndex_ means that no place is remembered and found_ must not be used.
    if (foundIndex_ >= 0 && std::abs(index - foundIndex_) < std::abs(index - from)) {
        from = foundIndex_;
        at = found_;
    }
    std::advance(at, index - from);
    foundIndex_ = index;
    found_ = at;
    return at;
}

LONG CSongList::IndexOf(LONG key) const {
    LONG index = 0;
    for (LONG k : order_) {
        if (k == key)
            return index;
        ++index;
    }
    return -1;
}

// Walks table_ and not the order, so among several equal songs the key returned need not be the
// first in the list.
LONG CSongList::FindSameSong(ISongInfo* song) const {
    for (const auto& entry : table_)
        if (IsSameSong(song, entry.second))
            return entry.first;
    return -1;
}

// Gives false for a null song, an index outside 0 to the count, a failed clone, or a duplicate
// under Dup::Skip. The list and the out-parameters are then unchanged. The caller must hold the
// lock.
bool CSongList::Insert(ISongInfo* song, LONG index, Dup dup, Event event, LONG* songKey,
                       ISongInfo** outSong) {
    if (dup == Dup::Skip && song && FindSameSong(song) != -1)
        return false;
    LONG count = static_cast<LONG>(order_.size());
    if (!song || index < 0 || index > count)
        return false;
    CComPtr<ISongInfo> copy;
    if (FAILED(song->GetClone(&copy)) || !copy)
        return false;
    Place(copy, index, event, songKey, outSong);
    return true;
}

// The index must already be checked and the copy must not be null. The key is taken from the pool
// here and stays in use until the song is removed or the list is destroyed.
void CSongList::Place(CComPtr<ISongInfo> copy, LONG index, Event event, LONG* songKey, ISongInfo** outSong) {
    const LONG count = static_cast<LONG>(order_.size());
    LONG key = Keys().Take();
    // The first song of an empty list is reported as LIST_ADD_NOTTAIL_ACTION, because index 0 does
    // not count as the tail.
    bool tail = index == count && index != 0;
    // The new song's place is the one found last: songs put in one after another take one step each.
    found_ = order_.insert(index == count ? order_.end() : At(index), key);
    foundIndex_ = index;
    // Detach hands the caller a reference of its own, to be released by the caller. This has to
    // come before the move into table_, which empties copy.
    if (outSong)
        *outSong = CComPtr<ISongInfo>(copy).Detach();
    table_[key] = std::move(copy);
    if (songKey)
        *songKey = key;
    if (event == Event::Fire)
        FireCountChange(tail ? LIST_ADD_TAIL_ACTION : LIST_ADD_NOTTAIL_ACTION);
}

// Raises no event, so a caller can erase several songs and report them once. The remembered place
// is dealt with first, since it may be the very node that order_.remove destroys.
void CSongList::Erase(LONG key) {
    OrderChanged();
    order_.remove(key);
    table_.erase(key);
    Keys().Give(key);
}

HRESULT CSongList::_InitListKey(LPCWSTR listKey) {
    ObjectLock lock(this);
    key_ = listKey ? listKey : u"";
    return S_OK;
}

HRESULT CSongList::GetListKey(LPWSTR* listKey) {
    ObjectLock lock(this);
    if (!listKey)
        return E_POINTER;
    *listKey = TaskCopy(key_);
    return S_OK;
}

HRESULT CSongList::AddSong(ISongInfo* newSong, LONG* songKey, ISongInfo** outNewSong) {
    ObjectLock lock(this);
    return Insert(newSong, static_cast<LONG>(order_.size()), Dup::Allow, Event::Fire, songKey, outNewSong)
               ? S_OK
               : E_FAIL;
}

HRESULT CSongList::AddSongToIndex(ISongInfo* newSong, LONG indexDes, LONG* songKey, ISongInfo** outNewSong) {
    ObjectLock lock(this);
    return Insert(newSong, indexDes, Dup::Allow, Event::Fire, songKey, outNewSong) ? S_OK : E_FAIL;
}

// Shared by the four array forms; indexDes is ignored when atEnd is set. songKey receives the key
// of the first item, or -1 if that one was not inserted, and is not written for an empty array.
// Refused items do not change the S_OK result.
HRESULT CSongList::InsertArray(SAFEARRAY* infos, LONG indexDes, bool atEnd, Dup dup, LONG* songKey) {
    std::vector<CComPtr<IUnknown>> items;
    if (!ReadUnknowns(infos, &items))
        return E_INVALIDARG;
    ObjectLock lock(this);
    LONG countBefore = static_cast<LONG>(order_.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // An item that does not offer ISongInfo becomes null here, and Insert refuses it.
        CComQIPtr<ISongInfo> song(items[i]);
        bool last = i + 1 == items.size();
        // The no-duplicate tail form raises one event for the whole call, after it.
        Event event = last && !(dup == Dup::Skip && atEnd) ? Event::Fire : Event::Quiet;
        LONG index = atEnd ? static_cast<LONG>(order_.size()) : indexDes + static_cast<LONG>(i);
        LONG key = -1;
        bool inserted = Insert(song, index, dup, event, &key, nullptr);
        if (i == 0 && songKey)
            *songKey = inserted ? key : -1;
    }
    if (dup == Dup::Skip && atEnd && static_cast<LONG>(order_.size()) != countBefore)
        FireCountChange(LIST_ADD_TAIL_ACTION);
    return S_OK;
}

HRESULT CSongList::AddSongs(SAFEARRAY* infos, LONG* songKey) {
    return InsertArray(infos, 0, true, Dup::Allow, songKey);
}

HRESULT CSongList::AddSongsToIndex(SAFEARRAY* infos, LONG indexDes, LONG* songKey) {
    return InsertArray(infos, indexDes, false, Dup::Allow, songKey);
}

HRESULT CSongList::AddNoDuplicateSongs(SAFEARRAY* infos, LONG* songKey) {
    return InsertArray(infos, 0, true, Dup::Skip, songKey);
}

HRESULT CSongList::AddNoDuplicateSongsToIndex(SAFEARRAY* infos, LONG indexDes, LONG* songKey) {
    return InsertArray(infos, indexDes, false, Dup::Skip, songKey);
}

HRESULT CSongList::RemoveSongByKey(LONG songKey, ISongInfo** outOldSong) {
    ObjectLock lock(this);
    auto found = table_.find(songKey);
    if (found == table_.end())
        return E_INVALIDARG;
    // The caller's reference is taken before Erase drops the one held by table_.
    if (outOldSong)
        *outOldSong = CComPtr<ISongInfo>(found->second).Detach();
    Erase(songKey);
    FireCountChange(LIST_REMOVE_ACTION);
    return S_OK;
}

HRESULT CSongList::RemoveSongByIndex(LONG songIndex, ISongInfo** outOldSong) {
    ObjectLock lock(this);
    if (songIndex < 0 || songIndex >= static_cast<LONG>(order_.size()))
        return E_INVALIDARG;
    // RemoveSongByKey takes the object lock again, so that lock must allow the same thread in
    // twice.
    return RemoveSongByKey(*At(songIndex), outOldSong);
}

HRESULT CSongList::RemoveSongsByKey(SAFEARRAY* songKeys) {
    std::vector<LONG> keys;
    if (!ReadLongs(songKeys, &keys))
        return E_INVALIDARG;
    ObjectLock lock(this);
    // One pass over the order, however many keys: a removal can take every song of a long list.
    std::unordered_set<LONG> gone;
    // Only keys really erased are collected, so unknown and repeated ones drop out: with 7 in the
    // list, the array 7, 7, 99 leaves just 7. An empty set means nothing changed, and no event is
    // raised.
    for (LONG key : keys) {
        if (table_.erase(key))
            gone.insert(key);
    }
    if (gone.empty())
        return S_OK;
    Keys().Give(std::vector<LONG>(gone.begin(), gone.end()));
    OrderChanged();
    order_.remove_if([&gone](LONG key) { return gone.count(key) != 0; });
    FireCountChange(LIST_REMOVE_ACTION);
    return S_OK;
}

HRESULT CSongList::RemoveAll() {
    ObjectLock lock(this);
    Keys().Give(KeysOf(table_));
    table_.clear();
    OrderChanged();
    order_.clear();
    // Raised even if the list was already empty.
    FireCountChange(LIST_REMOVE_ACTION);
    return S_OK;
}

HRESULT CSongList::RemoveErrorSongs() {
    ObjectLock lock(this);
    // The keys are collected first because Erase removes nodes from order_, which would invalidate
    // the loop walking it.
    std::vector<LONG> bad;
    for (LONG key : order_) {
        SongFileStatusEnum status = FILE_STATUS_OK;
        table_[key]->get_SongFileStatus(&status);
        if (status != FILE_STATUS_OK)
            bad.push_back(key);
    }
    for (LONG key : bad)
        Erase(key);
    if (!bad.empty())
        FireCountChange(LIST_REMOVE_ACTION);
    return S_OK;
}

HRESULT CSongList::RemoveDuplicateSongs() {
    ObjectLock lock(this);
    // Keeps the first of each group in list order.
    std::vector<LONG> kept, doomed;
    // Each song is compared with those kept so far, so the cost grows with the square of the
    // number of different songs. For A, B, A the second A is doomed, and it is erased only after
    // the walk is over.
    for (LONG key : order_) {
        bool dup = false;
        for (LONG k : kept)
            if (IsSameSong(table_[key], table_[k])) {
                dup = true;
                break;
            }
        (dup ? doomed : kept).push_back(key);
    }
    for (LONG key : doomed)
        Erase(key);
    if (!doomed.empty())
        FireCountChange(LIST_REMOVE_ACTION);
    return S_OK;
}

HRESULT CSongList::GetCount(LONG* count) {
    ObjectLock lock(this);
    // Fails rather than giving a number when the order and the table disagree in size.
    if (!count || order_.size() != table_.size())
        return E_FAIL;
    *count = static_cast<LONG>(order_.size());
    return S_OK;
}

HRESULT CSongList::GetSongByKey(LONG songKey, LONG* songIndex, ISongInfo** outSong) {
    ObjectLock lock(this);
    auto found = table_.find(songKey);
    if (found == table_.end() || !songIndex)
        return E_INVALIDARG;
    *songIndex = IndexOf(songKey);
    if (outSong)
        *outSong = CComPtr<ISongInfo>(found->second).Detach();
    return S_OK;
}

HRESULT CSongList::GetSongByIndex(LONG songIndex, LONG* songKey, ISongInfo** outSong) {
    ObjectLock lock(this);
    if (songIndex < 0 || songIndex >= static_cast<LONG>(order_.size()))
        return E_INVALIDARG;
    LONG key = *At(songIndex);
    if (songKey)
        *songKey = key;
    if (outSong)
        *outSong = CComPtr<ISongInfo>(table_[key]).Detach();
    return S_OK;
}

HRESULT CSongList::GetAllSongs(SAFEARRAY** songInfos, SAFEARRAY** keys) {
    ObjectLock lock(this);
    // Null arrays for an empty list, so callers never read unwritten out-parameters.
    if (songInfos)
        *songInfos = nullptr;
    if (keys)
        *keys = nullptr;
    if (order_.empty())
        return S_OK;
    // Both arrays are built even if the caller wants one; the unwanted one is destroyed at the
    // end. A returned array belongs to the caller, and position i in both refers to the same song.
    SAFEARRAY* songs = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(order_.size()));
    SAFEARRAY* keyArray = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(order_.size()));
    if (!songs || !keyArray) {
        SafeArrayDestroy(songs);
        SafeArrayDestroy(keyArray);
        return E_OUTOFMEMORY;
    }
    LONG i = 0;
    for (LONG key : order_) {
        IUnknown* unk = table_[key];
        // For VT_UNKNOWN the interface pointer itself is passed and the array adds its own
        // reference; for VT_I4 it is the address of the value.
        SafeArrayPutElement(songs, &i, unk);
        SafeArrayPutElement(keyArray, &i, &key);
        ++i;
    }
    if (songInfos)
        *songInfos = songs;
    else
        SafeArrayDestroy(songs);
    if (keys)
        *keys = keyArray;
    else
        SafeArrayDestroy(keyArray);
    return S_OK;
}

HRESULT CSongList::MoveSong(LONG keySrc, LONG keyDes, bool after) {
    ObjectLock lock(this);
    // Equal keys must be refused: removing the source would take the anchor away too. Knowing that
    // keyDes is in the list also ensures that the find below succeeds.
    if (keySrc == keyDes || !table_.count(keySrc) || !table_.count(keyDes))
        return E_INVALIDARG;
    OrderChanged();
    // With order 1, 2, 3, 4, moving 1 after 3 first leaves 2, 3, 4 and then gives 2, 3, 1, 4.
    order_.remove(keySrc);
    auto anchor = std::find(order_.begin(), order_.end(), keyDes);
    order_.insert(after ? std::next(anchor) : anchor, keySrc);
    FireCountChange(LIST_SWAP_ACTION);
    return S_OK;
}

HRESULT CSongList::MoveSongToAfterKey(LONG keySrc, LONG keyDes) {
    return MoveSong(keySrc, keyDes, true);
}

HRESULT CSongList::MoveSongToBeforeKey(LONG keySrc, LONG keyDes) {
    return MoveSong(keySrc, keyDes, false);
}

HRESULT CSongList::MoveSongs(SAFEARRAY* songKeys, LONG keyDes, bool after) {
    std::vector<LONG> keys;
    if (!ReadLongs(songKeys, &keys))
        return E_INVALIDARG;
    ObjectLock lock(this);
    if (!table_.count(keyDes))
        return E_INVALIDARG;
    // Reversed so that the block keeps the order given. Moving 4, 5 before 2 in 1, 2, 3, 4, 5 puts
    // 5 before 2, then 4 before 5, giving 1, 4, 5, 2, 3.
    if (!after)
        std::reverse(keys.begin(), keys.end());
    // Each key is moved next to the one moved before it; the places are looked up once, and a
    // splice keeps them valid, so moving every song of a long list is one pass.
    OrderChanged();
    std::unordered_map<LONG, Order::iterator> place;
    place.reserve(order_.size());
    for (auto it = order_.begin(); it != order_.end(); ++it)
        place.emplace(*it, it);
    LONG anchorKey = keyDes;
    bool moved = false;
    for (LONG key : keys) {
        // A key that is the anchor itself or is not in the list is passed over, and the anchor
        // stays where it was.
        if (key == anchorKey || !table_.count(key))
            continue;
        const auto anchor = place.at(anchorKey);
        order_.splice(after ? std::next(anchor) : anchor, order_, place.at(key));
        anchorKey = key;
        moved = true;
    }
    if (moved)
        FireCountChange(LIST_SWAP_ACTION);
    return S_OK;
}

HRESULT CSongList::MoveSongsToAfterKey(SAFEARRAY* songKeys, LONG keyDes) {
    return MoveSongs(songKeys, keyDes, true);
}

HRESULT CSongList::MoveSongsToBeforeKey(SAFEARRAY* songKeys, LONG keyDes) {
    return MoveSongs(songKeys, keyDes, false);
}

// The lock is held from finding the index to fetching the target, so the index cannot go stale in
// between. E_FAIL means either that songKey is not in the list or that the mode has no song to
// offer, as when the last song ends by itself in PLAYLIST_MODE_NEXT. bAuto has no effect on a step
// back.
HRESULT CSongList::Step(LONG bAuto, PlayMode mode, LONG songKey, bool next, LONG* outSongKey,
                        ISongInfo** outSong) {
    ObjectLock lock(this);
    LONG index = IndexOf(songKey);
    if (index < 0)
        return E_FAIL;
    CPlayMode rule(index, static_cast<LONG>(order_.size()), mode);
    LONG target = next ? rule.Next(bAuto) : rule.Prev();
    if (target < 0)
        return E_FAIL;
    return GetSongByIndex(target, outSongKey, outSong);
}

HRESULT CSongList::GetNextSong(LONG bAuto, PlayMode mode, LONG songKey, LONG* outSongKey,
                               ISongInfo** outSong) {
    return Step(bAuto, mode, songKey, true, outSongKey, outSong);
}

HRESULT CSongList::GetPrevSong(LONG bAuto, PlayMode mode, LONG songKey, LONG* outSongKey,
                               ISongInfo** outSong) {
    return Step(bAuto, mode, songKey, false, outSongKey, outSong);
}

HRESULT CSongList::IsSongExsit(ISongInfo* song, LONG* outSongKey, LONG* bExsit) {
    ObjectLock lock(this);
    if (!bExsit)
        return E_FAIL;
    // A null song is not an error: it is reported as absent, with key -1 and S_OK.
    LONG key = song ? FindSameSong(song) : -1;
    *bExsit = key != -1 ? 1 : 0;
    if (outSongKey)
        *outSongKey = key;
    return S_OK;
}

// Only passes the notice on: the key is not looked up, so listeners may receive one that the list
// does not hold.
HRESULT CSongList::_OnUpdataSong(LONG songKey) {
    ObjectLock lock(this);
    FireEach<ISongListEvents>([songKey](ISongListEvents* sink) { sink->OnSongChange(songKey); });
    return S_OK;
}

OBJECT_ENTRY_AUTO(CLSID_SongList, CSongList)

}  // namespace vireola::player
